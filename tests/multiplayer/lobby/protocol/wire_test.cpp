// The lobby messages on the wire: packing into Any, the byte-exact encodings both ways, values at
// the edges of their types, unknown fields and open enums, and strings that are not UTF-8.
#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/error.pb.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friend.subscription.pb.h"
#include "multiplayer/lobby/protocol/ice_server.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_answer.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/ready_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/runtime_log.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/self_status.pb.h"
#include "multiplayer/lobby/protocol/sequence.pb.h"
#include "multiplayer/lobby/protocol/start_room.pb.h"
#include "support/log_capture.h"

namespace {

namespace lp = multiplayer::lobby::protocol;
using google::protobuf::Any;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

// Each int is cut down to one char, so a list can mix numbers such as 0xFF with letters such as
// 'r'. Zero bytes stay in the string because nothing here goes through a C string, which matters
// as many encodings contain them.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list)
    out.push_back(static_cast<char>(b));
  return out;
}

// Gives upper-case pairs with single spaces, so bytes 0x2A 0x01 become "2A 01", and a failed
// comparison prints something readable. Empty data gives an empty string.
std::string hex(const std::string &data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: as a signed char, 0xFF would be negative and the shift below would
  // index outside the digits.
  for (unsigned char c : data) {
    if (!out.empty())
      out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// M cannot be deduced from a lambda, so callers name it. The filler sees the concrete type, while
// the result is held through the base class so that one table can mix message types.
template <class M>
std::unique_ptr<Message> make(const std::function<void(M &)> &fill) {
  auto m = std::make_unique<M>();
  fill(*m);
  return m;
}

class LobbyWire : public ::testing::Test {
protected:
  // Runs once before the suite's first test. The tests that look for protobuf's UTF-8 errors in
  // the captured log depend on this routing.
  static void SetUpTestSuite() { lp::routeRuntimeLog(); }
  // GoogleTest builds a new fixture for each test, so records from one test do not count in the
  // next.
  test::LogCapture log;
};

TEST_F(LobbyWire, MessagesPackUnderTheStandardPrefixAndEmptyOnesCarryOnlyTheUrl) {
  Any room;
  room.PackFrom(lp::Room());
  EXPECT_EQ(room.type_url(), "type.googleapis.com/multiplayer.lobby.protocol.Room");

  lp::SelfStatus idle;
  // Idle is the zero value, which proto3 does not write, so even after this explicit set the
  // message takes no bytes and belongs with the empty ones below.
  idle.set_value(lp::SelfStatus::Idle);
  struct Empty {
    const Message *message;
    const char *url;
  };
  // The table holds only pointers, so these must be named objects that outlive the loop.
  const lp::ReadyRoom ready;
  const lp::StartRoom start;
  for (const Empty &e : {Empty{&ready, "type.googleapis.com/multiplayer.lobby.protocol.ReadyRoom"},
                         Empty{&start, "type.googleapis.com/multiplayer.lobby.protocol.StartRoom"},
                         Empty{&idle, "type.googleapis.com/multiplayer.lobby.protocol.SelfStatus"}}) {
    SCOPED_TRACE(e.url);
    EXPECT_EQ(e.message->ByteSizeLong(), 0u);
    Any any;
    any.PackFrom(*e.message);
    EXPECT_EQ(any.type_url(), e.url);
    EXPECT_TRUE(any.value().empty());
    // Field 1 only: key, length, URL.
    EXPECT_EQ(any.SerializeAsString(), bytes({0x0A, static_cast<int>(std::string(e.url).size())}) + e.url);
  }
}

// A message built in code and its bytes; `writes` is false for an input that only reads as the
// message (another spelling of the same content).
struct WireCase {
  const char *name;
  std::function<std::unique_ptr<Message>()> build;
  std::string wire;
  bool writes = true;
};

// Keys are the field number times 8 plus the wire type. Zero values are absent, so the Sdp offer
// encodes to nothing. Negative numbers depend on the field's type: lastJoined is zigzag coded, so
// -1, 1 and -2 become 1, 2 and 3, while -1 in Sequence is sign-extended to 64 bits and fills ten
// bytes.
std::vector<WireCase> wireCases() {
  // Three spellings of the same list share this filler. The cases capture it by copy because their
  // build functions run after this function has returned.
  auto indexes = [](lp::Room &r) {
    r.add_indexes(0);
    r.add_indexes(1);
    r.add_indexes(2);
  };
  return {
      {"room keys 1 to 12",
       [] {
         return make<lp::Room>([](lp::Room &r) {
           r.set_maxplayers(1);
           r.set_timeout(2);
           // An added or merely touched submessage counts as present even when empty, so it still
           // writes its key and a zero length: 0x1A 0 here, 0x32 0 for the payload and 0x5A 0 for
           // the session data.
           r.add_users();
           r.add_ise_servers();
           r.set_roomid("r");
           r.mutable_payload();
           r.add_indexes(1);
           r.set_originatorid("o");
           r.set_hostindex(1);
           r.set_minplayers(2);
           r.mutable_sessiondata();
           r.set_lastjoined(-1);
         });
       },
       bytes({0x08, 1, 0x10, 2, 0x1A, 0,    0x22, 0,    0x2A, 1,    'r', 0x32, 0, 0x3A,
              1,    1, 0x42, 1, 'o',  0x48, 1,    0x50, 2,    0x5A, 0,   0x60, 1})},
      {"room indexes packed", [=] { return make<lp::Room>(indexes); }, bytes({0x3A, 3, 0, 1, 2})},
      {"room indexes one by one", [=] { return make<lp::Room>(indexes); }, bytes({0x38, 0, 0x38, 1, 0x38, 2}), false},
      {"room indexes in two packed records", [=] { return make<lp::Room>(indexes); },
       bytes({0x3A, 1, 0, 0x3A, 2, 1, 2}), false},
      {"room empty indexes", [] { return make<lp::Room>([](lp::Room &) {}); }, ""},
      {"lastJoined -1", [] { return make<lp::Room>([](lp::Room &r) { r.set_lastjoined(-1); }); }, bytes({0x60, 1})},
      {"lastJoined 1", [] { return make<lp::Room>([](lp::Room &r) { r.set_lastjoined(1); }); }, bytes({0x60, 2})},
      {"lastJoined -2", [] { return make<lp::Room>([](lp::Room &r) { r.set_lastjoined(-2); }); }, bytes({0x60, 3})},
      {"sdp offer", [] { return make<lp::Sdp>([](lp::Sdp &s) { s.set_type(lp::Sdp::Offer); }); }, ""},
      {"sdp answer", [] { return make<lp::Sdp>([](lp::Sdp &s) { s.set_type(lp::Sdp::Answer); }); }, bytes({0x08, 1})},
      {"sdp candidate", [] { return make<lp::Sdp>([](lp::Sdp &s) { s.set_type(lp::Sdp::Candidate); }); },
       bytes({0x08, 2})},
      {"invite answer rejext",
       [] {
         return make<lp::InviteFriendAnswer>([](lp::InviteFriendAnswer &a) {
           // Rejext is the zero value, so only the user id reaches the wire; a reader sees a
           // missing decision as Rejext.
           a.set_decision(lp::InviteFriendAnswer::Rejext);
           a.set_userid("abc");
         });
       },
       bytes({0x12, 3, 'a', 'b', 'c'})},
      {"invite answer accept",
       [] {
         return make<lp::InviteFriendAnswer>([](lp::InviteFriendAnswer &a) {
           a.set_decision(lp::InviteFriendAnswer::Accept);
           a.set_userid("abc");
         });
       },
       bytes({0x08, 1, 0x12, 3, 'a', 'b', 'c'})},
      {"self status busy",
       [] { return make<lp::SelfStatus>([](lp::SelfStatus &s) { s.set_value(lp::SelfStatus::Busy); }); },
       bytes({0x08, 1})},
      {"sequence -1", [] { return make<lp::Sequence>([](lp::Sequence &s) { s.set_value(-1); }); },
       bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"query sequences a b",
       [] {
         return make<lp::QuerySequences>([](lp::QuerySequences &q) {
           // Repeated strings cannot be packed like the room's indexes: every entry repeats the
           // key 0x0A with its own length.
           q.add_name("a");
           q.add_name("b");
         });
       },
       bytes({0x0A, 1, 'a', 0x0A, 1, 'b'})},
      {"join room empty payload", [] { return make<lp::JoinRoom>([](lp::JoinRoom &j) { j.mutable_payload(); }); },
       bytes({0x22, 0})},
      {"find one player",
       [] {
         return make<lp::FindPlayers>([](lp::FindPlayers &f) {
           f.set_searchtext("x");
           f.set_matchexactly(true);
         });
       },
       bytes({0x0A, 1, 'x', 0x10, 1})},
      {"create room without players or timeout",
       [] {
         // The fields left unset add no bytes, so only keys 0x08 and 0x20 appear.
         return make<lp::CreateRoom>([](lp::CreateRoom &c) {
           c.set_maxplayers(4);
           c.set_minplayers(2);
         });
       },
       bytes({0x08, 4, 0x20, 2})},
  };
}

TEST_F(LobbyWire, TableOfEncodingsHoldsBothWays) {
  for (const WireCase &c : wireCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> built = c.build();
    // An alternative spelling is skipped here because the serialiser picks its own form: indexes
    // sent one by one would be written back packed.
    if (c.writes) {
      EXPECT_EQ(hex(built->SerializeAsString()), hex(c.wire));
    }
    // New() gives an empty message of the same concrete type, so the loop needs no knowledge of
    // which message a case holds.
    std::unique_ptr<Message> read(built->New());
    ASSERT_TRUE(read->ParseFromString(c.wire));
    EXPECT_TRUE(MessageDifferencer::Equals(*built, *read)) << read->DebugString();
  }
  // Checked once after the loop, so a record logged by any case fails the test.
  EXPECT_EQ(log.records().size(), 0u) << log.text();
}

TEST_F(LobbyWire, WideNumbersOpenEnumsAndLooseBoolsSurvive) {
  lp::Error error;
  // A value above 32 bits: if the field were narrower, this would come back as 0.
  error.set_error(std::uint64_t{1} << 40);
  lp::Error errorBack;
  ASSERT_TRUE(errorBack.ParseFromString(error.SerializeAsString()));
  EXPECT_EQ(errorBack.error(), std::uint64_t{1} << 40);

  lp::IceServer ice;
  // Only the top bit is set, which is beyond the largest signed 64-bit number.
  ice.set_ttl(std::uint64_t{1} << 63);
  lp::IceServer iceBack;
  ASSERT_TRUE(iceBack.ParseFromString(ice.SerializeAsString()));
  EXPECT_EQ(iceBack.ttl(), std::uint64_t{1} << 63);

  lp::Sdp sdp;
  // Field 1 holds 7, a number beyond the offer, answer and candidate values. It must stay in the
  // field and be written back unchanged rather than fall back to zero.
  ASSERT_TRUE(sdp.ParseFromString(bytes({0x08, 7})));
  EXPECT_EQ(static_cast<int>(sdp.type()), 7);
  EXPECT_EQ(hex(sdp.SerializeAsString()), "08 07");

  lp::SelfStatus status;
  ASSERT_TRUE(status.ParseFromString(bytes({0x08, 7})));
  EXPECT_EQ(static_cast<int>(status.value()), 7);

  lp::FriendsSubscription sub;
  // A bool travels as a varint, and any nonzero value reads as true, so 2 is accepted for field 3.
  ASSERT_TRUE(sub.ParseFromString(bytes({0x18, 2})));
  EXPECT_TRUE(sub.online());
}

TEST_F(LobbyWire, UnknownFieldsAreKeptAndWrittenBackAfterTheKnownOnes) {
  struct Case {
    const char *name;
    std::unique_ptr<Message> message;
    std::string in;
    std::string out;
  };
  // Filled by push_back because the cases own their messages through unique_ptr, which an
  // initializer list could not move from.
  std::vector<Case> cases;
  // Key 0x68 is field 13 as a varint. It arrives before roomId but is written after it, so the
  // output order differs from the input.
  cases.push_back(
      {"room field 13", std::make_unique<lp::Room>(), bytes({0x68, 5, 0x2A, 1, 'r'}), bytes({0x2A, 1, 'r', 0x68, 5})});
  // Fields 2, 4 and 5 sit between the known 1, 3 and 7 on input; on output the known ones come
  // first and the unknown ones follow in their arrival order.
  cases.push_back({"subscription fields 2 4 5", std::make_unique<lp::FriendsSubscription>(),
                   bytes({0x0A, 1, 'u', 0x12, 1, 'x', 0x18, 1, 0x20, 9, 0x2A, 1, 'y', 0x3A, 1, 's'}),
                   bytes({0x0A, 1, 'u', 0x18, 1, 0x3A, 1, 's', 0x12, 1, 'x', 0x20, 9, 0x2A, 1, 'y'})});
  // Key 0x0A is field 1 as length-delimited, whereas the type is a varint under 0x08. The mismatch
  // is treated as an unknown field, not an error.
  cases.push_back({"known number with another wire type", std::make_unique<lp::Sdp>(), bytes({0x0A, 1, 'z'}),
                   bytes({0x0A, 1, 'z'})});
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.message->ParseFromString(c.in));
    EXPECT_EQ(hex(c.message->SerializeAsString()), hex(c.out));
  }
  lp::FriendsSubscription sub;
  // Reuses the subscription case by position, so a case inserted before it would break the checks
  // below.
  ASSERT_TRUE(sub.ParseFromString(cases[1].in));
  EXPECT_EQ(sub.uid(), "u");
  EXPECT_EQ(sub.squad(), "s");
  EXPECT_EQ(sub.GetReflection()->GetUnknownFields(sub).field_count(), 3);
}

TEST_F(LobbyWire, MalformedInputFailsTheWholeParse) {
  struct Case {
    const char *name;
    std::string wire;
  };
  // A zero key has no valid field number, even between good fields. A varint may take at most ten
  // bytes, and 0x80 promises another byte that never comes. In the last case the user message is 2
  // bytes long, used up by the inner key and length, yet the inner string claims 5.
  const Case cases[] = {
      {"truncated length", bytes({0x2A, 5, 'a'})},
      {"key of zero", bytes({0x08, 1, 0x00, 0x08, 1})},
      {"varint of eleven bytes", bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"ends inside a varint", bytes({0x08, 0x80})},
      {"embedded length past its parent", bytes({0x1A, 2, 0x0A, 5, 'a', 'b'})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    lp::Room room;
    EXPECT_FALSE(room.ParseFromString(c.wire));
  }
}

TEST_F(LobbyWire, InvalidUtf8FailsTheParseWithALogThatNamesTheField) {
  lp::Room room;
  // The player count and the user before it are valid; the single byte 0xFF, which never occurs in
  // UTF-8, is enough to refuse the message.
  EXPECT_FALSE(room.ParseFromString(bytes({0x08, 4, 0x1A, 3, 0x0A, 1, 'u', 0x2A, 1, 0xFF})));
  EXPECT_TRUE(log.has("multiplayer.lobby.protocol.Room.roomId", core::LOG_ERROR)) << log.text();

  // One bad nickname among the results refuses the whole search reply.
  log.clear();
  const std::string good = bytes({0x0A, 1, 'a', 0x12, 1, 'A'});
  // 0xC3 opens a two-byte character, but 0x28 is not a continuation byte.
  const std::string bad = bytes({0x0A, 1, 'b', 0x12, 2, 0xC3, 0x28});
  lp::FindPlayers found;
  // Each result is wrapped as field 4 with its own length, 6 bytes for the good one and 7 for the
  // bad.
  EXPECT_FALSE(found.ParseFromString(bytes({0x22, static_cast<int>(good.size())}) + good +
                                     bytes({0x22, static_cast<int>(bad.size())}) + bad));
  // The log carries the field name exactly as the schema spells it, so this text must match that
  // spelling.
  EXPECT_TRUE(log.has("multiplayer.lobby.protocol.Player.ninckName", core::LOG_ERROR)) << log.text();

  // Unpacking from Any refuses it the same way.
  log.clear();
  Any any;
  // The URL must name Room, or UnpackTo would return false without parsing; the log check below
  // shows that the string caused the refusal.
  any.set_type_url("type.googleapis.com/multiplayer.lobby.protocol.Room");
  any.set_value(bytes({0x2A, 1, 0xFF}));
  lp::Room unpacked;
  EXPECT_FALSE(any.UnpackTo(&unpacked));
  EXPECT_TRUE(log.has("multiplayer.lobby.protocol.Room.roomId")) << log.text();
}

TEST_F(LobbyWire, SerialisingInvalidUtf8LogsAndStillWritesTheBytes) {
  lp::Room room;
  // The setter accepts any bytes; the check comes only on serialising, and there it logs without
  // failing. The result is the same field that the parsing test above refuses, so such a message
  // can be sent but not read back.
  room.set_roomid(bytes({0xFF}));
  EXPECT_EQ(hex(room.SerializeAsString()), "2A 01 FF");
  EXPECT_TRUE(log.has("multiplayer.lobby.protocol.Room.roomId", core::LOG_ERROR)) << log.text();
}

} // namespace
