// Programs that end with the layer still running (no rtc::Cleanup): the process ends, with status 0.
// Each case runs as a child process (this program again, running one disabled test) several times.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "rtc_test_util.hpp"
#include "support/spawn_self.h"

using namespace rtctest;

namespace {

const char *kChannel = "reliable_data";

// Two linked peers of this process with the game's reliable channel open.
struct OpenPair {
  OpenPair() {
    link(offerer, answerer);
    offerer.watch(offerer.pc->createDataChannel(kChannel));
    offerer.pc->setLocalDescription(rtc::Description::Type::Offer);
  }
  bool open() { return offerer.waitOpen(kChannel) && answerer.waitOpen(kChannel); }
  Peer offerer, answerer;
};

// A pair that outlives main: destroyed by static destruction.
std::unique_ptr<OpenPair> gLeftOpen;

// Runs `test` of RtcEndsRunning in a child process; its exit status, or -1 when it had to be
// killed (it did not end within the bound, which is only there so a hang fails instead of waiting
// for ever).
int runChild(const std::string &test) {
  pid_t child = -1;
  if (test::spawnSelf(child, "RtcEndsRunning." + test) != 0)
    return -2;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child)
      break;
    if (done < 0)
      return -2;
    if (std::chrono::steady_clock::now() > limit) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

} // namespace

// The children: each returns from main with the layer running.
TEST(RtcEndsRunning, DISABLED_LayerStartedOnly) {
  rtc::Preload();
  EXPECT_GE(layerThreads(), 2);
}

TEST(RtcEndsRunning, DISABLED_ConnectedPairGoneBeforeTheEnd) {
  OpenPair pair;
  ASSERT_TRUE(pair.open());
}

TEST(RtcEndsRunning, DISABLED_ConnectedPairStillOpenAtTheEnd) {
  gLeftOpen = std::make_unique<OpenPair>();
  ASSERT_TRUE(gLeftOpen->open());
  // Traffic still on its way when the program ends.
  for (int i = 0; i < 50; ++i)
    gLeftOpen->offerer.channel(kChannel)->send(bytes({1, 2, 3, i}));
}

class RtcExit : public ::testing::TestWithParam<const char *> {};

TEST_P(RtcExit, TheProgramEndsWithStatusZeroEveryTime) {
  for (int run = 0; run < 4; ++run)
    ASSERT_EQ(runChild(GetParam()), 0) << GetParam() << ", run " << run << " (-1: it did not end)";
}

INSTANTIATE_TEST_SUITE_P(Cases, RtcExit,
                         ::testing::Values("DISABLED_LayerStartedOnly", "DISABLED_ConnectedPairGoneBeforeTheEnd",
                                           "DISABLED_ConnectedPairStillOpenAtTheEnd"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param).substr(std::strlen("DISABLED_"));
                         });
