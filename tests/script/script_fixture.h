// Test helpers for the script machine: assembled scripts loaded from a temporary folder, a
// dispatcher that records built-in ids, and short ways to read the operand stack.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/bytestring.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace script_test {

// Records every built-in id (as the map's ExecFunc logs it) and runs an optional action for it.
class RecordingDispatcher : public script::BuiltinDispatcher {
public:
  void execFunc(SCRIPT &script, int id) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ids.push_back(id);
    }
    if (action)
      action(script, id);
  }
  std::vector<int> calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ids;
  }

  std::function<void(SCRIPT &, int)> action;

private:
  mutable std::mutex mutex;
  std::vector<int> ids;
};

// A SCRIPT with a recording dispatcher and a folder for its files.
class ScriptTest : public ::testing::Test {
protected:
  ScriptTest() { script.setDispatcher(&dispatcher); }

  // Writes the assembled file and loads it; fails the test when assembling failed.
  bool load(scriptasm::Assembler &as, const std::string &name = "level.lgd") {
    const scriptasm::Bytes bytes = as.bytes();
    EXPECT_TRUE(as.error().empty()) << as.error();
    return loadBytes(bytes, name);
  }
  bool loadText(const std::string &source, const std::string &name = "level.lgd") {
    std::string error;
    const scriptasm::Bytes bytes = scriptasm::assembleText(source, error);
    EXPECT_TRUE(error.empty()) << error;
    return loadBytes(bytes, name);
  }
  bool loadBytes(const scriptasm::Bytes &bytes, const std::string &name) {
    const auto path = folder.write(name, std::string(bytes.begin(), bytes.end()));
    return script.Load(STRING(path.string().c_str()));
  }
  // Calls a function by name with integer arguments.
  int call(const char *name, int a = 0, int b = 0, int c = 0, script::StackObject *holder = nullptr) {
    const int index = script.getFunctionIndex(name, true);
    return script.callFunction(index, script::StackObject(a), script::StackObject(b), script::StackObject(c), holder);
  }
  int stackPointer() { return script.operandStack().size(); }
  script::StackObject &slot(int n) { return script.operandStack()[n]; }

  test::LogCapture log;
  test::TempDir folder;
  RecordingDispatcher dispatcher;
  SCRIPT script;
};

} // namespace script_test
