// ICE server URLs, candidate text and session descriptions: what is accepted, what throws.
#include <gtest/gtest.h>

#include "rtc_test_util.hpp"

using namespace rtctest;
using Type = rtc::IceServer::Type;
using Relay = rtc::IceServer::RelayType;

namespace {

// Feeds signalling text to the WebRTC layer and checks what comes out of it. Tables of server URLs
// and candidate lines go through the constructors, whose fields are compared or whose
// std::invalid_argument is expected. The description tests share one foreign offer and edit copies
// of it to drop, alter or add single lines. The fixture tests go on to a live peer connection,
// where the verdict also depends on the order of calls and on what the remote description
// contains.
struct UrlCase {
  const char *url;
  Type type;
  Relay relay;
  const char *host;
  uint16_t port;
  const char *user;
  const char *password;
};

// The rows fix the defaults and the decoding: no port means 3478 for stun and turn but 5349 for
// turns, the scheme may be upper case, brackets come off an IPv6 host, and a percent escape in the
// password is resolved, so "s%40cret" is read as "s@cret".
const UrlCase kGoodUrls[] = {
    {"stun:127.0.0.1:3478", Type::Stun, Relay::TurnUdp, "127.0.0.1", 3478, "", ""},
    {"stun:stun.example.org", Type::Stun, Relay::TurnUdp, "stun.example.org", 3478, "", ""},
    {"STUN:[::1]:19302", Type::Stun, Relay::TurnUdp, "::1", 19302, "", ""},
    {"turn:127.0.0.1:3478?transport=udp", Type::Turn, Relay::TurnUdp, "127.0.0.1", 3478, "", ""},
    {"turn:alice:s%40cret@127.0.0.1:3479", Type::Turn, Relay::TurnUdp, "127.0.0.1", 3479, "alice", "s@cret"},
    {"turn:relay.example.org?transport=tcp", Type::Turn, Relay::TurnTcp, "relay.example.org", 3478, "", ""},
    {"turns:example.invalid:5349", Type::Turn, Relay::TurnTls, "example.invalid", 5349, "", ""},
    {"turns:example.invalid", Type::Turn, Relay::TurnTls, "example.invalid", 5349, "", ""},
};

TEST(RtcIceServer, ParsesStunAndTurnUrls) {
  for (const auto &c : kGoodUrls) {
    SCOPED_TRACE(c.url);
    rtc::IceServer server(c.url);
    EXPECT_EQ(server.type, c.type);
    // A STUN server has no relay, so the TurnUdp in the Stun rows only fills the column and is not
    // compared.
    if (c.type == Type::Turn) {
      EXPECT_EQ(server.relayType, c.relay);
    }
    EXPECT_EQ(server.hostname, c.host);
    EXPECT_EQ(server.port, c.port);
    EXPECT_EQ(server.username, c.user);
    EXPECT_EQ(server.password, c.password);
  }
}

// Port 99999 does not fit in 16 bits and 0 is refused as well. The transport must suit the scheme:
// turns refuses udp and stun refuses tcp, although both words are known.
TEST(RtcIceServer, ThrowsOnOtherUrls) {
  for (const char *url :
       {"", "bogus", "http://127.0.0.1:3478", "stuns:127.0.0.1", "stun:", "stun::3478", "stun:127.0.0.1:99999",
        "stun:127.0.0.1:0", "stun:127.0.0.1:port", "turn:127.0.0.1?transport=sctp", "turns:127.0.0.1?transport=udp",
        "stun:127.0.0.1?transport=tcp", "turn:127.0.0.1?foo=bar", "stun:[::1"}) {
    SCOPED_TRACE(url);
    // The braces matter: with parentheses the statement would declare a variable called url
    // instead of constructing a server from the text.
    EXPECT_THROW(rtc::IceServer{url}, std::invalid_argument);
  }
}

TEST(RtcCandidate, ReadsTheAttributeWithOrWithoutPrefix) {
  struct Case {
    const char *text;
    rtc::Candidate::Type type;
    const char *address;
    uint16_t port;
  } cases[] = {
      {"a=candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host", rtc::Candidate::Type::Host, "127.0.0.1", 50000},
      {"candidate:2 1 udp 1686052607 203.0.113.5 40000 typ srflx raddr 127.0.0.1 rport 50000",
       rtc::Candidate::Type::ServerReflexive, "203.0.113.5", 40000},
      {"candidate:3 1 UDP 41885439 ::1 3478 typ relay raddr ::1 rport 9 generation 0\r\n",
       rtc::Candidate::Type::Relayed, "::1", 3478},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    rtc::Candidate candidate(c.text, "0");
    EXPECT_EQ(candidate.type(), c.type);
    EXPECT_EQ(candidate.address(), c.address);
    EXPECT_EQ(candidate.port(), c.port);
    // The mid comes from the constructor's second argument, since the candidate text does not hold
    // one.
    EXPECT_EQ(candidate.mid(), "0");
    std::string line = std::string(candidate);
    // The written form has the "a=" prefix even for the two inputs that lack it.
    EXPECT_EQ(line.rfind("a=candidate:", 0), 0u);
    // The third input ends in CRLF, which must not survive into the written line.
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

// Each text spoils one thing, among them a priority that is no number, port 70000, component 0, a
// missing "typ" keyword and a raddr without its value.
TEST(RtcCandidate, ThrowsOnMalformedText) {
  for (const char *text :
       {"", "garbage", "a=candidate:", "a=candidate:1 1 UDP", "candidate:1 1 UDP x 127.0.0.1 5 typ host",
        "candidate:1 1 SCTP 1 127.0.0.1 5 typ host", "candidate:1 1 UDP 1 127.0.0.1 70000 typ host",
        "candidate:1 0 UDP 1 127.0.0.1 5 typ host", "candidate:1 1 UDP 1 127.0.0.1 5 typ bogus",
        "candidate:1 1 UDP 1 127.0.0.1 5 host x", "candidate:1 1 UDP 1 127.0.0.1 5 typ host raddr"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(rtc::Candidate{text}, std::invalid_argument);
  }
}

// An offer in the form other WebRTC stacks write it.
const char *kForeignOffer =
    "v=0\r\n"
    "o=rtc 1445385414 0 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=msid-semantic:WMS *\r\n"
    "a=ice-options:ice2,trickle\r\n"
    "a=fingerprint:sha-256 "
    "d2:e5:e1:5e:aa:be:ae:2c:93:f3:4d:15:7e:60:a7:c7:c8:ff:44:1c:f4:4e:66:cc:37:db:09:1b:dc:e1:73:c7\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:0\r\n"
    "a=sendrecv\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n"
    "a=setup:actpass\r\n"
    "a=ice-ufrag:I91i\r\n"
    "a=ice-pwd:8XmL6c7LUcgcKgm+4by+oB\r\n"
    "a=candidate:1 1 UDP 2114977791 127.0.0.1 58036 typ host\r\n";

TEST(RtcDescription, ReadsAStandardDataChannelOffer) {
  rtc::Description offer(kForeignOffer, rtc::Description::Type::Offer);
  EXPECT_TRUE(offer.hasApplication());
  EXPECT_EQ(offer.iceUfrag(), "I91i");
  EXPECT_EQ(offer.icePwd(), "8XmL6c7LUcgcKgm+4by+oB");
  // The offer spells the fingerprint in lower case; the parser hands it back in upper case.
  EXPECT_EQ(offer.fingerprint(),
            "D2:E5:E1:5E:AA:BE:AE:2C:93:F3:4D:15:7E:60:A7:C7:C8:FF:44:1C:F4:4E:66:CC:37:DB:09:1B:DC:E1:73:C7");
  EXPECT_EQ(offer.role(), rtc::Description::Role::ActPass);
  EXPECT_EQ(offer.dataMid(), "0");
  EXPECT_EQ(offer.sctpPort(), 5000);
  EXPECT_EQ(offer.maxMessageSize(), 262144u);
  // An assertion, because the next line indexes the first element.
  ASSERT_EQ(offer.candidates().size(), 1u);
  EXPECT_EQ(offer.candidates()[0].mid(), "0");
  EXPECT_EQ(rtc::Description::typeToString(offer.type()), "offer");

  // Written out and read again, the description keeps what matters.
  rtc::Description again(std::string(offer), "offer");
  EXPECT_EQ(again.iceUfrag(), offer.iceUfrag());
  EXPECT_EQ(again.fingerprint(), offer.fingerprint());
  EXPECT_EQ(again.sctpPort(), offer.sctpPort());
  EXPECT_EQ(again.candidates().size(), 1u);
}

// The tests of a failed handshake rely on the tampered fingerprint differing for every certificate.
TEST(RtcDescription, AWrongFingerprintDiffersWhateverTheCertificate) {
  auto upper = [](std::string text) {
    for (char &c : text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // The leading digits cover both branches of withWrongFingerprint: "AA" and "a0" start with an A
  // in either case and get a B, while the others get an A, so "D2" becomes "A2".
  for (std::string first : {"00", "AA", "a0", "BF", "FF", "D2"}) {
    SCOPED_TRACE(first);
    std::string sdp = kForeignOffer;
    // 22 is the length of the searched text, so the replacement lands on the first two digits of
    // the fingerprint.
    sdp.replace(sdp.find("a=fingerprint:sha-256 ") + 22, 2, first);
    rtc::Description right(sdp, rtc::Description::Type::Offer);
    rtc::Description wrong(withWrongFingerprint(sdp), rtc::Description::Type::Offer);
    // Both fingerprints are optional values and are dereferenced below, so the test stops here if
    // either is absent.
    ASSERT_TRUE(right.fingerprint() && wrong.fingerprint());
    // Compared in one case, so that a mere change from "a" to "A" would not count as a difference.
    EXPECT_NE(upper(*wrong.fingerprint()), upper(*right.fingerprint()));
    EXPECT_EQ(wrong.fingerprint()->substr(2), right.fingerprint()->substr(2));
  }
}

TEST(RtcDescription, ThrowsOnTextThatIsNotSdp) {
  for (const char *text : {"", "garbage", "v=1\r\n", "v=0\r\nthis is not sdp\r\n", "v=0\r\nm=application\r\n",
                           "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=setup:sideways\r\n",
                           "v=0\r\na=ice-ufrag:bad ufrag\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(rtc::Description(text, rtc::Description::Type::Offer), std::invalid_argument);
  }
}

class RtcSignalling : public ::testing::Test {
protected:
  // The connections are locals of the test body and are gone by now; waiting for the cleanup keeps
  // one test's teardown from running into the next.
  void TearDown() override { rtc::Cleanup().wait(); }
};

TEST_F(RtcSignalling, SetRemoteDescriptionThrowsOnUnusableDescriptions) {
  std::string offer = kForeignOffer;
  // Copies the offer minus the lines that start with the prefix. getline cuts at the newline and
  // leaves the carriage return on the line, so adding "\n" restores the CRLF ending.
  auto without = [&](const std::string &prefix) {
    std::string out;
    std::istringstream in(offer);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) != 0)
        out += line + "\n";
    return out;
  };
  // The truncated case ends before a=setup and so loses the ICE credentials too, but keeps the
  // session-level fingerprint. The short fingerprint has two bytes where sha-256 gives 32.
  struct Case {
    std::string name, sdp;
  } cases[] = {
      {"truncated", offer.substr(0, offer.find("a=setup"))},
      {"no ice-pwd", without("a=ice-pwd")},
      {"no fingerprint", without("a=fingerprint")},
      {"short fingerprint", without("a=fingerprint") + "a=fingerprint:sha-256 D2:E5\r\n"},
      {"no data channel", "v=0\r\no=- 1 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, so that no state left by a refused description affects the
    // next.
    rtc::PeerConnection pc(loopbackConfig());
    // Parsing and applying both happen inside the expectation, so the exception may come from
    // either step.
    EXPECT_THROW(pc.setRemoteDescription(rtc::Description(c.sdp, rtc::Description::Type::Offer)),
                 std::invalid_argument);
  }
  // An answer needs our offer first.
  rtc::PeerConnection pc(loopbackConfig());
  EXPECT_THROW(pc.setRemoteDescription(rtc::Description(offer, rtc::Description::Type::Answer)), std::logic_error);
}

TEST_F(RtcSignalling, AddRemoteCandidateThrowsOnUnusableCandidates) {
  rtc::PeerConnection pc(loopbackConfig());
  rtc::Candidate good("a=candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host", "0");
  EXPECT_THROW(pc.addRemoteCandidate(good), std::logic_error); // before the remote description
  pc.setRemoteDescription(rtc::Description(kForeignOffer, rtc::Description::Type::Offer));
  // The same candidate that was refused above; only the remote description has been added in
  // between.
  EXPECT_NO_THROW(pc.addRemoteCandidate(good));
  // Three candidates refused for their content: a host name in place of an IP address, a mid the
  // offer does not have (its only one is "0"), and component 2.
  EXPECT_THROW(pc.addRemoteCandidate(rtc::Candidate("candidate:1 1 UDP 1 peer.local 9 typ host", "0")),
               std::invalid_argument);
  EXPECT_THROW(pc.addRemoteCandidate(rtc::Candidate("candidate:1 1 UDP 1 127.0.0.1 9 typ host", "audio")),
               std::invalid_argument);
  EXPECT_THROW(pc.addRemoteCandidate(rtc::Candidate("candidate:1 2 UDP 1 127.0.0.1 9 typ host", "0")),
               std::invalid_argument);
}

TEST_F(RtcSignalling, AnswerRejectsMediaItDoesNotCarry) {
  std::string offer = kForeignOffer;
  // Putting the audio section in front of the data section makes the order of sections in the
  // answer observable.
  offer.insert(offer.find("m=application"),
               "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio\r\na=rtpmap:111 opus/48000/2\r\n");
  rtc::PeerConnection pc(loopbackConfig());
  std::promise<std::string> answer;
  pc.onLocalDescription([&](rtc::Description d) { answer.set_value(std::string(d)); });
  pc.setRemoteDescription(rtc::Description(offer, rtc::Description::Type::Offer));
  // loopbackConfig turns automatic negotiation off, so no answer is made until this call. The
  // callback has to be set before it.
  pc.setLocalDescription();
  auto future = answer.get_future();
  // Stops the test on a timeout, as get() on a promise that is never fulfilled would block for
  // good.
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  std::string sdp = future.get();
  auto audio = sdp.find("m=audio 0 UDP/TLS/RTP/SAVPF 111");
  auto data = sdp.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel");
  ASSERT_NE(audio, std::string::npos) << sdp;
  ASSERT_NE(data, std::string::npos) << sdp;
  // In an SDP answer the media sections match those of the offer by position, so the refused audio
  // keeps its place, marked by port 0.
  EXPECT_LT(audio, data);
  rtc::Description parsed(sdp, rtc::Description::Type::Answer);
  EXPECT_EQ(parsed.dataMid(), "0");
  // The offer's actpass leaves the choice of DTLS role to the answerer, which takes the active
  // one.
  EXPECT_EQ(parsed.role(), rtc::Description::Role::Active);
  EXPECT_TRUE(parsed.fingerprint().has_value());
  EXPECT_TRUE(parsed.iceUfrag().has_value());
}

} // namespace
