// The layer's log reaches the callback given to rtc::InitLogger with levels 1 to 6, filtered.
#include <gtest/gtest.h>

#include <set>

#include "rtc_test_util.hpp"

using namespace rtctest;

namespace {

struct Capture {
  std::mutex mutex;
  std::vector<std::pair<rtc::LogLevel, std::string>> lines;
  rtc::LogCallback callback() {
    return [this](rtc::LogLevel level, std::string line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(level, std::move(line));
    };
  }
  std::set<int> levels() {
    std::lock_guard lock(mutex);
    std::set<int> out;
    for (auto &[level, line] : lines)
      out.insert(static_cast<int>(level));
    return out;
  }
  bool has(rtc::LogLevel level, const std::string &text) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const auto &entry) {
      return entry.first == level && entry.second.find(text) != std::string::npos;
    });
  }
};

// One connection with a second STUN server (a warning) whose channel opens, then one whose
// fingerprint is wrong (errors).
void exercise() {
  {
    rtc::Configuration config = loopbackConfig();
    config.iceServers.emplace_back("stun:127.0.0.1:9");
    config.iceServers.emplace_back("stun:127.0.0.1:10");
    Peer offerer(config), answerer;
    link(offerer, answerer);
    offerer.watch(offerer.pc->createDataChannel("reliable_data"));
    offerer.pc->setLocalDescription(rtc::Description::Type::Offer);
    ASSERT_TRUE(answerer.waitOpen("reliable_data"));
    ASSERT_TRUE(offerer.waitOpen("reliable_data"));
  }
  {
    Peer offerer, answerer;
    link(offerer, answerer, [](std::string sdp, rtc::Description::Type type) {
      return type == rtc::Description::Type::Answer ? withWrongFingerprint(std::move(sdp)) : sdp;
    });
    offerer.watch(offerer.pc->createDataChannel("reliable_data"));
    offerer.pc->setLocalDescription(rtc::Description::Type::Offer);
    // The handshake starts only once ICE has connected, which takes seconds on a loaded machine under
    // ThreadSanitizer; the failure is bounded by that and the 15 s handshake deadline.
    ASSERT_TRUE(offerer.board.waitFor([&] { return offerer.hasState(rtc::PeerConnection::State::Failed); }, 60s));
  }
  rtc::Cleanup().wait();
}

TEST(RtcLog, VerboseDeliversEveryLevelTheLayerWrites) {
  Capture capture;
  rtc::InitLogger(rtc::LogLevel::Verbose, capture.callback());
  exercise();
  rtc::InitLogger(rtc::LogLevel::None);
  EXPECT_EQ(capture.levels(), (std::set<int>{2, 3, 4, 5, 6}));
  EXPECT_TRUE(capture.has(rtc::LogLevel::Verbose, "Local candidate a=candidate:"));
  EXPECT_TRUE(capture.has(rtc::LogLevel::Debug, "Data channel \"reliable_data\" open"));
  EXPECT_TRUE(capture.has(rtc::LogLevel::Info, "DTLS connected"));
  EXPECT_TRUE(capture.has(rtc::LogLevel::Warning, "Only one STUN server is used"));
  EXPECT_TRUE(capture.has(rtc::LogLevel::Error, "DTLS fingerprint mismatch"));
}

TEST(RtcLog, LinesAboveTheLevelAreNotDelivered) {
  struct Case {
    rtc::LogLevel level;
    std::set<int> expected;
  } cases[] = {
      {rtc::LogLevel::Warning, {2, 3}},
      {rtc::LogLevel::Error, {2}},
      {rtc::LogLevel::None, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Capture capture;
    rtc::InitLogger(c.level, capture.callback());
    exercise();
    rtc::InitLogger(rtc::LogLevel::None);
    EXPECT_EQ(capture.levels(), c.expected);
  }
}

} // namespace
