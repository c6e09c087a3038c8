// Tests of asynchronous script calls on a pool worker: suspension of main, -3 for other calls, refusals
// inside the worker, stopping by unload, and built-ins that never overlap the world's tact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread_pool.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "script/script_format.h"
#include "script/world_lock.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fmt = script::format;
using script::StackObject;

namespace {

enum Builtin : std::uint8_t {
  WAIT_FOR_GATE = 120, // blocks until the test opens the gate
  TOUCH_WORLD = 121,   // reads and writes the stand-in world
};

// The stand-in world: plain fields that only the holder of the world lock may touch.
struct World {
  bool inTact = false;
  int tacts = 0;
  int touches = 0;
  int overlaps = 0;
};

class AsyncDispatcher : public script::BuiltinDispatcher {
public:
  void execFunc(SCRIPT &script, int id) override {
    switch (id) {
    case fmt::ASYNC_CALL_BUILTIN: script.asyncCall(); break;
    case WAIT_FOR_GATE:
      while (!gate.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      break;
    case TOUCH_WORLD:
      if (world.inTact)
        ++world.overlaps;
      ++world.touches;
      break;
    default: break;
    }
  }

  std::atomic<bool> gate{false};
  World world;
};

class AsyncCall : public ::testing::Test {
protected:
  AsyncCall() {
    script.setDispatcher(&dispatcher);
    script.setThreadPool(&pool);
  }

  // main starts "job" asynchronously and counts how often it went on behind built-in 249.
  void loadScript(const std::function<void(scriptasm::Assembler &)> &job) {
    scriptasm::Assembler as;
    as.intVariable("resumed");
    as.intVariable("jobDone");
    as.intVariable("other");
    as.function("job", {"a", "b", "c"});
    job(as);
    as.pushInt(1).slotOp(fmt::STORE, "jobDone").statementEnd();
    as.slotOp(fmt::LOAD, "a").slotOp(fmt::LOAD, "b").op(8).slotOp(fmt::LOAD, "c").op(8).ret();
    as.function("main");
    as.pushText("job").pushInt(1).pushInt(2).pushInt(3).builtin(fmt::ASYNC_CALL_BUILTIN);
    as.slotOp(fmt::PRE_INCREMENT, "resumed").statementEnd().ret();
    as.function("quick");
    as.pushInt(5).ret();
    const scriptasm::Bytes bytes = as.bytes();
    ASSERT_TRUE(as.error().empty()) << as.error();
    const auto path = folder.write("async.lgd", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(script.Load(STRING(path.string().c_str())));
  }
  int callQuick() {
    return script.callFunction(script.getFunctionIndex("quick", true), StackObject::empty(), StackObject::empty(),
                               StackObject::empty(), nullptr);
  }
  // One frame of the stand-in map: the world lock held around the whole tact, the script's run inside.
  void tact() {
    std::lock_guard<script::WorldLock> lock(script::worldLock());
    dispatcher.world.inTact = true;
    ++dispatcher.world.tacts;
    script.Tact();
    dispatcher.world.inTact = false;
  }
  int variable(int slot) { return script.operandStack()[slot].value; }
  // main went on behind its call; the stack is read only once no worker uses it.
  bool resumed() { return !script.hasAsyncRunner() && variable(0) != 0; }

  test::LogCapture log;
  test::TempDir folder;
  core::ThreadPool pool{2};
  AsyncDispatcher dispatcher;
  SCRIPT script;
};

TEST_F(AsyncCall, RunsOnAWorkerWhileOtherCallsGetMinusThreeThenMainResumes) {
  loadScript([](scriptasm::Assembler &as) {
    as.builtin(WAIT_FOR_GATE);
    // Both are refused off the game-loop thread.
    as.label("again");
    as.pushInt(0).await("again").statementEnd();
    as.pushText("quick").pushInt(0).pushInt(0).pushInt(0).builtin(fmt::ASYNC_CALL_BUILTIN).statementEnd();
  });
  script.Tact();
  EXPECT_TRUE(log.has("SCRIPT: Async call prepared."));
  EXPECT_FALSE(log.waitFor("Async run in thread.").empty());
  EXPECT_TRUE(script.hasStoredContext());
  EXPECT_EQ(variable(0), 0);
  for (int i = 0; i < 3; ++i) {
    script.Tact();
    EXPECT_EQ(callQuick(), -3);
  }
  EXPECT_TRUE(log.has("SCRIPT: Call when waiting for async call."));
  EXPECT_EQ(variable(0), 0);

  dispatcher.gate.store(true);
  for (int i = 0; i < 500 && !resumed(); ++i)
    script.Tact();
  EXPECT_EQ(variable(0), 1);
  EXPECT_EQ(variable(1), 1);
  EXPECT_TRUE(log.has("SCRIPT: Async run finished"));
  EXPECT_TRUE(log.has("SCRIPT: await not supported outside main loop!"));
  EXPECT_TRUE(log.has("SCRIPT: asyncCall() should be called onaly from main loop!"));
  EXPECT_EQ(callQuick(), 5);
  EXPECT_FALSE(script.hasAsyncRunner());
  // The stack is back to the variables and the job's parameters.
  EXPECT_EQ(script.operandStack().size(), 6);
}

TEST_F(AsyncCall, EndlessCallKeepsFramesComingAndUnloadEndsIt) {
  loadScript([](scriptasm::Assembler &as) {
    as.label("forever");
    as.builtin(TOUCH_WORLD);
    as.jumpOp(fmt::JUMP, "forever");
  });
  for (int i = 0; i < 20; ++i)
    tact();
  EXPECT_EQ(dispatcher.world.tacts, 20);
  EXPECT_TRUE(script.hasAsyncRunner());
  // The map releases its level inside its tact, holding the world lock.
  {
    std::lock_guard<script::WorldLock> lock(script::worldLock());
    script.Unload();
  }
  EXPECT_EQ(script.mainIndex(), -1);
  EXPECT_FALSE(script.hasStoredContext());
  EXPECT_EQ(dispatcher.world.overlaps, 0);
  EXPECT_GT(dispatcher.world.touches, 0);
}

TEST_F(AsyncCall, LoadingAnotherScriptStopsTheCallAndStartsClean) {
  loadScript([](scriptasm::Assembler &as) {
    as.label("forever");
    as.builtin(TOUCH_WORLD);
    as.jumpOp(fmt::JUMP, "forever");
  });
  tact();
  ASSERT_FALSE(log.waitFor("Async run in thread.").empty());
  loadScript([](scriptasm::Assembler &) {});
  EXPECT_FALSE(script.hasStoredContext());
  // The new script's own call runs to its end and its main goes on behind it.
  for (int i = 0; i < 500 && !resumed(); ++i)
    tact();
  EXPECT_EQ(variable(0), 1);
  EXPECT_EQ(variable(1), 1);
  EXPECT_EQ(callQuick(), 5);
}

TEST_F(AsyncCall, BuiltinsFromTheWorkerNeverOverlapATact) {
  loadScript([](scriptasm::Assembler &as) {
    as.intVariable("n", 300);
    as.label("loop");
    as.builtin(TOUCH_WORLD);
    as.slotOp(fmt::PRE_DECREMENT, "n").jumpOp(fmt::IF, "done");
    as.jumpOp(fmt::JUMP, "loop");
    as.label("done");
  });
  for (int i = 0; i < 5000 && !resumed(); ++i)
    tact();
  EXPECT_EQ(variable(0), 1);
  EXPECT_EQ(dispatcher.world.touches, 300);
  EXPECT_EQ(dispatcher.world.overlaps, 0);
  EXPECT_GT(dispatcher.world.tacts, 1);
}

} // namespace
