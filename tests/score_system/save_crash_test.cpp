// Saves that end badly: a process killed while it saves, and a write the file-size limit refuses.
#include <csignal>
#include <functional>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "score_fixture.h"
#include "slotwriter/slot_writer.h"
#include "support/log_capture.h"

namespace score_test {
namespace {

class SaveCrash : public ScoreFixture {
protected:
  void SetUp() override {
    start();
    intCommand(1);
  }
  void saveNow(int totalTime) {
    setTotalTime(totalTime);
    ASSERT_EQ(intCommand(19), 1);
  }
  // The id and total time a fetch of the current slot reports.
  std::pair<std::string, int> fetch() {
    EXPECT_EQ(intCommand(21), 1);
    std::vector<Fired> fired = settle();
    const Fired *event = find(fired, "on_snapshot_fetched");
    if (!event)
      return {"<none>", -1};
    script::StackObject id = event->arguments[0];
    return {id.toString().c_str(), event->arguments[1].toInt()};
  }
};

// Saves one after another, acknowledging each finished save's total time on the pipe, until killed.
[[noreturn]] void saveForever(int writeFd, unsigned first, const std::function<void(int)> &save) {
  for (unsigned time = first;; ++time) {
    save(static_cast<int>(time));
    if (write(writeFd, &time, sizeof time) != sizeof time)
      _exit(3);
  }
}

TEST_F(SaveCrash, AProcessKilledWhileSavingLeavesTheOldOrTheNewSave) {
  saveNow(1);
  settle();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  unsigned saved = 1;
  test::LogCapture log(core::LOG_WARNING);
  for (int round = 0; round < 50; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      saveForever(fds[1], saved + 1, [this](int time) {
        setTotalTime(time);
        intCommand(19);
      });
    }
    close(fds[1]);
    const int wanted = std::uniform_int_distribution<int>(0, 2)(random);
    unsigned index = saved;
    for (int i = 0; i < wanted && read(fds[0], &index, sizeof index) == sizeof index; ++i)
      saved = index;
    // Somewhere inside the next save: its dump, its write, its sync or its rename.
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    while (read(fds[0], &index, sizeof index) == sizeof index)
      saved = index;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

    const auto [id, time] = fetch();
    ASSERT_TRUE(time == static_cast<int>(saved) || time == static_cast<int>(saved) + 1)
        << "round " << round << ": acknowledged " << saved << ", fetched " << time;
    EXPECT_EQ(id, slotwriter::deviceId(time)) << "round " << round;
    saved = static_cast<unsigned>(time);
  }
  EXPECT_FALSE(log.has("is damaged")) << "the slot file itself was never torn\n" << log.text();
}

TEST_F(SaveCrash, AWriteRefusedByTheFileSizeLimitKeepsTheOldSave) {
  saveNow(5);
  settle();
  const std::string before = readFile(folder() / "autosave.dat");
  // A dump far larger than the limit below.
  registry.setString("large.value", STRING(std::string(48 * 1024, 'x')));

  struct rlimit original {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  // The limit answers a write with EFBIG only while its signal is ignored.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limited = original;
  limited.rlim_cur = 24 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  test::LogCapture log(core::LOG_DEBUG);
  setTotalTime(6);
  const int result = intCommand(19);
  setrlimit(RLIMIT_FSIZE, &original);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(result, 1);
  std::vector<Fired> fired = settle();
  EXPECT_EQ(count(fired, "on_snapshot_saved"), 1);
  EXPECT_EQ(registry.getInt("temp.snapshot.saved.ok", -1), 0);
  EXPECT_TRUE(log.has("ScoreSystem: Local FileWriteAsync failed!", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(readFile(folder() / "autosave.dat"), before);
  EXPECT_FALSE(std::filesystem::exists(folder() / "autosave.dat.tmp"));
  EXPECT_EQ(fetch(), std::make_pair(std::string("device0:5"), 5));
}

} // namespace
} // namespace score_test
