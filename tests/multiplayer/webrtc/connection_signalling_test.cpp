// Signalling of one peer connection: the candidate text both ways, candidates queued until the
// remote description, answers without an offer, ICE servers from the room and the log bridge.
#include <algorithm>
#include <regex>
#include <thread>

#include "multiplayer/webrtc/webrtc_fixture.h"
#include "sdpwriter/sdp_writer.h"

namespace webrtc_test {
namespace {

using sdpwriter::CandidateJson;

// Only the port differs from call to call, so each number gives a distinct line; it is the bare
// candidate text and still needs candidateJson around it.
std::string madeUpCandidate(std::uint16_t port) {
  sdpwriter::Candidate candidate;
  candidate.address = "127.0.0.1";
  candidate.port = port;
  return sdpwriter::candidateLine(candidate, true);
}

// An offer of one connection and the answer of another to it, without linking them further.
struct Exchange {
  Exchange() {
    offerer = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &offererObserver);
    answerer = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &answererObserver);
  }
  // createOffer only starts the work and the description arrives through the observer, hence the
  // wait. The EXPECT macros are used because the ASSERT ones need a function returning void.
  std::string offer() {
    EXPECT_TRUE(offerer->createOffer());
    EXPECT_TRUE(offererObserver.board.waitFor([&] { return !offererObserver.offers.empty(); }));
    return offererObserver.board.read([&] { return offererObserver.offers.front(); });
  }
  // The answer is returned but not passed to the offerer, which therefore stays without a remote
  // description until a test calls setRemoteAnswer itself.
  std::string answerTo(const std::string &offer) {
    EXPECT_TRUE(answerer->setRemoteOffer(offer));
    EXPECT_TRUE(answererObserver.board.waitFor([&] { return !answererObserver.answers.empty(); }));
    return answererObserver.board.read([&] { return answererObserver.answers.front(); });
  }

  // Members are destroyed in reverse order, so the connections go first, while the observers they
  // hold pointers to still exist. Keep this order.
  RecordingObserver offererObserver, answererObserver;
  std::unique_ptr<webrtc::WebRTCConnection> offerer, answerer;
};

using SignallingTest = WebRTCTest;

TEST_F(SignallingTest, LocalCandidatesTravelAsCompactJson) {
  Exchange exchange;
  exchange.offer();
  RecordingObserver &observer = exchange.offererObserver;
  // Only the first candidate is awaited; others may still be arriving, so the loop below checks
  // whatever has been recorded by the time of the read.
  ASSERT_TRUE(observer.board.waitFor([&] { return !observer.candidates.empty(); }));
  // regex_match has to cover the whole text, so a space between members, another member order or
  // an additional member fails the test.
  const std::regex compact(R"(\{"sdp":"a=candidate:[^"]+","sdp_mid":"0","sdp_mline_index":""\})");
  for (const std::string &candidate : observer.board.read([&] { return observer.candidates; }))
    EXPECT_TRUE(std::regex_match(candidate, compact)) << candidate;
  EXPECT_TRUE(log.has("WebRTC: got local offer"));
  EXPECT_EQ(log.count("a=ice-pwd"), 0) << "descriptions are never logged";
}

// The pair is connected first so that each text is parsed and handed on during the call. Before
// the remote description it would only be queued, and even an unparsable text would return true.
TEST_F(SignallingTest, CandidateTextsAreCheckedBeforeUse) {
  ConnectionPair pair;
  ASSERT_TRUE(pair.connect());
  const std::string line = madeUpCandidate(50000);
  struct Case {
    const char *name;
    std::string text;
    bool accepted;
    const char *error; // start of the error record, when refused
  };
  // The 4100 spaces alone exceed the limit of 4096, whatever the length of the line before them.
  // In the row expecting byte 12, seven characters precede the number and 1e999 takes five, so the
  // reported position is the end of the number: 7 + 5 = 12.
  const Case cases[] = {
      {"compact", sdpwriter::candidateJson(line, "0"), true, nullptr},
      {"reordered", sdpwriter::candidateJson(line, "0", CandidateJson::Reordered), true, nullptr},
      {"extra member", sdpwriter::candidateJson(line, "0", CandidateJson::ExtraMember), true, nullptr},
      {"no sdp_mid", sdpwriter::candidateJson(line, "0", CandidateJson::NoMid), false, "WebRTC: candidate lacks"},
      {"not json", sdpwriter::candidateJson(line, "0", CandidateJson::NotJson), false,
       "WebRTC: Error parsing candidate: "},
      {"not an object", "[1,2]", false, "WebRTC: candidate is not a JSON object"},
      {"sdp not a string", R"({"sdp":5,"sdp_mid":"0"})", false, "WebRTC: candidate lacks"},
      {"refused by the layer", sdpwriter::candidateJson("a=candidate:garbage", "0"), false, "WebRTC: "},
      {"over 4096 bytes", sdpwriter::candidateJson(line + std::string(4100, ' '), "0"), false,
       "WebRTC: candidate refused, longer than 4096 bytes"},
      {"number beyond a double", R"({"sdp":1e999,"sdp_mid":"0"})", false,
       "WebRTC: Error parsing candidate: number out of range at byte 12"},
      {"bare number beyond a double", "1e999", false, "WebRTC: Error parsing candidate: number out of range"},
  };
  for (const Case &c : cases) {
    // Without this, an error record of an earlier row could satisfy or spoil the checks of the
    // current one.
    log.clear();
    EXPECT_EQ(pair.offerer->addRemoteCandidate(c.text), c.accepted) << c.name;
    if (c.error) {
      EXPECT_TRUE(log.hasPrefix(c.error, core::LOG_ERROR)) << c.name << "\n" << log.text();
      // Error records also carry the name of the source file, spelled exactly as here; the text in
      // the table is only compared with the start of the record.
      EXPECT_TRUE(log.has("webrtc_connectoion.cpp", core::LOG_ERROR)) << c.name << ": error tail";
      // The peer's addresses stay out of the log, whatever the fault.
      EXPECT_EQ(log.count("127.0.0.1", core::LOG_ERROR), 0) << c.name << "\n" << log.text();
      EXPECT_EQ(log.count("50000", core::LOG_ERROR), 0) << c.name << "\n" << log.text();
    } else {
      EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << c.name << "\n" << log.text();
    }
  }
}

// The layer refuses a candidate of another component at once, naming the component: the order of
// those refusals is the order in which the candidates reached it.
std::string componentCandidate(unsigned component) {
  // The port stays at its default because only the component matters here. The result is the
  // complete JSON text, ready for addRemoteCandidate.
  sdpwriter::Candidate candidate;
  candidate.address = "127.0.0.1";
  candidate.component = component;
  return sdpwriter::candidateJson(sdpwriter::candidateLine(candidate, true), "0");
}

// The prefix is 32 characters long, so the character at index 32 is the component number. Only one
// character is taken: components must stay below 10, since 12 would be read as "1". The order of
// the log lines is kept, and the tests compare it with the order of arrival.
std::vector<std::string> refusedComponents(const test::LogCapture &log) {
  std::vector<std::string> out;
  for (const std::string &line : log.lines())
    if (line.rfind("WebRTC: Candidate for component ", 0) == 0)
      out.push_back(line.substr(32, 1));
  return out;
}

TEST_F(SignallingTest, EarlyCandidatesWaitForTheAnswerInArrivalOrder) {
  Exchange exchange;
  const std::string answer = exchange.answerTo(exchange.offer());
  // The layer will refuse all three, yet each call returns true: for an early candidate the result
  // says only that it was queued.
  for (unsigned component : {2, 3, 4})
    EXPECT_TRUE(exchange.offerer->addRemoteCandidate(componentCandidate(component))) << "queued";
  EXPECT_EQ(log.count("WebRTC: Connection not ready. Queue candidate..."), 3);
  EXPECT_TRUE(refusedComponents(log).empty()) << "none reaches the layer before the answer";
  EXPECT_FALSE(exchange.offerer->isReady());
  ASSERT_TRUE(exchange.offerer->setRemoteAnswer(answer));
  EXPECT_TRUE(exchange.offerer->isReady());
  // There is no wait before this check, so setRemoteAnswer must have emptied the queue, in order,
  // by the time it returns.
  EXPECT_EQ(refusedComponents(log), (std::vector<std::string>{"2", "3", "4"}));
  // Now the result is the layer's own verdict. The queue message count staying at 3 and the "5" at
  // the end of the list show that this candidate skipped the queue.
  EXPECT_FALSE(exchange.offerer->addRemoteCandidate(componentCandidate(5))) << "the fourth goes at once";
  EXPECT_EQ(log.count("WebRTC: Connection not ready. Queue candidate..."), 3);
  EXPECT_EQ(refusedComponents(log), (std::vector<std::string>{"2", "3", "4", "5"}));
  // A good one is taken by the layer as well.
  EXPECT_TRUE(exchange.offerer->addRemoteCandidate(sdpwriter::candidateJson(madeUpCandidate(50004), "0")));
}

TEST_F(SignallingTest, AnUnparsableQueuedCandidateLeavesTheOthers) {
  Exchange exchange;
  const std::string answer = exchange.answerTo(exchange.offer());
  // The text cannot be parsed, but parsing happens only when the queue is emptied, so the call
  // succeeds and the error record appears during setRemoteAnswer.
  EXPECT_TRUE(exchange.offerer->addRemoteCandidate(R"({"sdp":1e999,"sdp_mid":"0"})"));
  EXPECT_TRUE(exchange.offerer->addRemoteCandidate(componentCandidate(2)));
  // A bad queued candidate does not turn the answer itself into a failure.
  EXPECT_TRUE(exchange.offerer->setRemoteAnswer(answer));
  EXPECT_TRUE(log.hasPrefix("WebRTC: Error parsing candidate: number out of range", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(refusedComponents(log), std::vector<std::string>{"2"}) << "the next one still reaches the layer";
}

TEST_F(SignallingTest, AnswererAddsEarlyCandidatesWithTheOffer) {
  Exchange exchange;
  const std::string offer = exchange.offer();
  // The answerer has no remote description yet, so this candidate is queued just as on the
  // offering side; for this side it is the offer that releases the queue.
  EXPECT_TRUE(exchange.answerer->addRemoteCandidate(componentCandidate(2)));
  EXPECT_TRUE(exchange.answerer->setRemoteOffer(offer));
  EXPECT_EQ(refusedComponents(log), std::vector<std::string>{"2"});
  EXPECT_TRUE(exchange.answerer->isReady());
  const auto lines = log.lines();
  // Both searches run over one copy of the log, so their positions can be compared. If no refusal
  // was logged, the first search yields the end, which is never less than the other position, and
  // the check fails.
  const auto refused = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string &l) { return l.rfind("WebRTC: Candidate for", 0) == 0; });
  const auto answered = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string &l) { return l.find("Local answer") != std::string::npos; });
  EXPECT_LT(refused - lines.begin(), answered - lines.begin()) << "added before the answer is asked for";
}

TEST_F(SignallingTest, NeitherCredentialsNorCandidatesReachTheLog) {
  // The space in the host name makes the URL unusable, which forces the error path. The password
  // stands both in the URL and in its own argument, so a record quoting either would be caught
  // below.
  webrtc::IceServer server("turn:name:topsecret@bad host:3478", "user", "topsecret");
  EXPECT_FALSE(server.server());
  // The library's own messages can contain addresses, so the bridge has to replace the candidate
  // text; the last check of this test expects the shortened record.
  webrtc::bridgeLibraryLog(rtc::LogLevel::Verbose,
                           "Local candidate a=candidate:1 1 UDP 2015364095 192.0.2.77 50000 typ host");
  RecordingObserver observer;
  webrtc::WebRTCConnection connection({}, &observer);
  // The result is ignored because only the log matters here: the error must not quote the rejected
  // text.
  connection.setRemoteOffer("v=0\r\nsecret-line-that-is-not-sdp");
  EXPECT_FALSE(log.has("topsecret")) << log.text();
  EXPECT_FALSE(log.has("192.0.2.77")) << log.text();
  EXPECT_FALSE(log.has("secret-line")) << log.text();
  EXPECT_TRUE(log.has("WebRTC: [Verbose]: Local candidate (not shown)"));
}

TEST_F(SignallingTest, AQueueOfSixtyFourIsTheLimit) {
  RecordingObserver observer;
  webrtc::WebRTCConnection connection({}, &observer);
  // With neither an offer nor an answer set, nothing leaves the queue. Ports 40000 to 40063 fill
  // the 64 places, and the next candidate is the 65th.
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(connection.addRemoteCandidate(sdpwriter::candidateJson(madeUpCandidate(40000 + i), "0")));
  EXPECT_FALSE(connection.addRemoteCandidate(sdpwriter::candidateJson(madeUpCandidate(41000), "0")));
  EXPECT_TRUE(log.hasPrefix("WebRTC: candidate refused, 64 already queued", core::LOG_ERROR));
}

TEST_F(SignallingTest, AnAnswerWithoutAnOfferIsRefused) {
  Exchange exchange;
  // This is a genuine answer from another exchange, so the refusal below comes from the missing
  // offer and not from faulty text.
  const std::string answer = exchange.answerTo(exchange.offer());
  RecordingObserver observer;
  webrtc::WebRTCConnection stranger({}, &observer);
  EXPECT_FALSE(stranger.setRemoteAnswer(answer));
  EXPECT_TRUE(log.hasPrefix("WebRTC: Try to set answer without offer", core::LOG_ERROR));
  EXPECT_FALSE(stranger.isReady());
}

TEST_F(SignallingTest, UnusableDescriptionsAreRefused) {
  // The last text begins as a proper description and breaks off inside its media line, so it tests
  // a truncated description and not just plain nonsense.
  for (const char *text : {"", "garbage", "v=0\r\no=- 1 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=applic"}) {
    RecordingObserver observer;
    // A new connection for each text keeps one refusal from influencing the next.
    webrtc::WebRTCConnection connection({}, &observer);
    log.clear();
    EXPECT_FALSE(connection.setRemoteOffer(text)) << text;
    EXPECT_TRUE(log.hasPrefix("WebRTC: ", core::LOG_ERROR)) << text;
    EXPECT_FALSE(connection.isReady());
  }
}

TEST_F(SignallingTest, RoomIceServersAreParsedOrLeftOut) {
  struct Case {
    const char *url;
    bool present;
  };
  const Case cases[] = {
      {"stun:127.0.0.1:3478", true},
      {"turn:127.0.0.1:3478?transport=udp", true},
      {"turns:example.invalid:5349", true},
      {"bogus", false},
      {"", false},
  };
  std::vector<webrtc::IceServer> servers;
  for (const Case &c : cases) {
    log.clear();
    servers.emplace_back(c.url, "user", "secret");
    // The constructor does not report a bad URL by throwing; the entry exists either way, and
    // server() is empty when the URL could not be used.
    EXPECT_EQ(servers.back().server().has_value(), c.present) << c.url;
    if (c.present) {
      EXPECT_EQ(servers.back().server()->username, "user");
      EXPECT_EQ(servers.back().server()->password, "secret");
    } else {
      EXPECT_TRUE(log.hasPrefix("WebRTC: ", core::LOG_ERROR)) << c.url;
      // These errors are raised while parsing the entry, so their tail names another source file
      // than the errors of the connection.
      EXPECT_TRUE(log.has("ice_server.cpp", core::LOG_ERROR)) << c.url;
    }
  }
  webrtc::IceServer credentialsInUrl("turn:name:word@127.0.0.1:3478", "", "");
  ASSERT_TRUE(credentialsInUrl.server());
  EXPECT_EQ(credentialsInUrl.server()->username, "") << "the room's (empty) credentials win";
  log.clear();
  RecordingObserver observer;
  webrtc::WebRTCConnection connection(servers, &observer);
  // The message is written once for each of the five list entries, including the two without a
  // usable server. The log was cleared just before, so nothing earlier is counted.
  EXPECT_EQ(log.count("WebRTC: add ice server to configuration"), 5);
}

TEST(WebRTCLogBridge, LibraryLevelsMapOntoEngineLevels) {
  test::LogCapture log{5};
  struct Case {
    rtc::LogLevel level;
    int engineLevel; // -1: not written
    const char *text;
  };
  // Fatal shares the engine's error level with Error and is told apart only by its text, as
  // Verbose is from Debug. None and the value 7, which names no level, must write nothing.
  const Case cases[] = {
      {rtc::LogLevel::Fatal, core::LOG_ERROR, "WebRTC: [fatal] - line"},
      {rtc::LogLevel::Error, core::LOG_ERROR, "WebRTC: line"},
      {rtc::LogLevel::Warning, core::LOG_WARNING, "WebRTC: line"},
      {rtc::LogLevel::Info, core::LOG_INFO, "WebRTC: line"},
      {rtc::LogLevel::Debug, core::LOG_DEBUG, "WebRTC: line"},
      {rtc::LogLevel::Verbose, core::LOG_DEBUG, "WebRTC: [Verbose]: line"},
      {rtc::LogLevel::None, -1, nullptr},
      {static_cast<rtc::LogLevel>(7), -1, nullptr},
  };
  for (const Case &c : cases) {
    log.clear();
    webrtc::bridgeLibraryLog(c.level, "line");
    const auto records = log.records();
    if (c.engineLevel < 0) {
      EXPECT_TRUE(records.empty()) << int(c.level);
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << int(c.level);
    EXPECT_EQ(records[0].first, c.engineLevel) << int(c.level);
    // Only the start is compared, because error records continue with the source file name after
    // the text.
    EXPECT_EQ(records[0].second.rfind(c.text, 0), 0u) << records[0].second;
    const bool tail = records[0].second.find("webrtc_connectoion.cpp") != std::string::npos;
    // The comparison works in both directions: the two rows at error level must have the tail, and
    // the other levels must not.
    EXPECT_EQ(tail, c.engineLevel == core::LOG_ERROR) << records[0].second;
  }
}

} // namespace
} // namespace webrtc_test
