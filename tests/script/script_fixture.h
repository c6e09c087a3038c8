// Test helpers for the script machine: assembled scripts loaded from a temporary folder, a
// dispatcher that records built-in ids, and short ways to read the operand stack.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytestring.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "script/script_format.h"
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

// One compiled script loaded twice, once run through the fused instruction runs and once
// instruction by instruction, and every call made on both: the two must give the same results,
// leave the same operand stack, call the same built-ins and write the same log records.
class Differential {
public:
  // False when the bytes do not load (then they load on neither side).
  bool load(const scriptasm::Bytes &bytes, const std::string &name = "differential.lgd") {
    const auto path = folder.write(name, std::string(bytes.begin(), bytes.end()));
    fused.script.setInstructionRuns(true);
    generic.script.setInstructionRuns(false);
    const bool a = fused.script.Load(STRING(path.string().c_str()));
    const bool b = generic.script.Load(STRING(path.string().c_str()));
    EXPECT_EQ(a, b) << "the two loads disagree";
    return a && b;
  }

  // Calls the function on both sides; empty when they agree, else what differs.
  std::string call(const std::string &function, int a = 0, int b = 0, int c = 0) {
    const Outcome x = run(fused, function, a, b, c);
    const Outcome y = run(generic, function, a, b, c);
    std::ostringstream out;
    if (x.result != y.result)
      out << "results " << x.result << " and " << y.result << "; ";
    if (x.returned != y.returned)
      out << "returned values " << x.returned << " and " << y.returned << "; ";
    if (x.stack != y.stack)
      out << "stacks\n" << x.stack << "\nand\n" << y.stack << "\n";
    if (x.builtins != y.builtins)
      out << "built-ins " << x.builtins << " and " << y.builtins << "; ";
    if (x.log != y.log)
      out << "log records\n" << x.log << "and\n" << y.log;
    const std::string difference = out.str();
    return difference.empty() ? difference
                              : function + "(" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                                    std::to_string(c) + "): " + difference;
  }

  // Every defined function of the script with each argument triple, in symbol order.
  std::string callEveryFunction(const std::vector<std::vector<int>> &arguments) {
    std::string differences;
    const auto &symbols = fused.script.symbols();
    for (int i = 0; i < symbols.size(); ++i) {
      if (symbols[i].item.kind != script::format::FUNCTION || symbols[i].item.address < 0)
        continue;
      for (const std::vector<int> &args : arguments)
        differences += call(symbols[i].name.c_str(), args[0], args[1], args[2]);
    }
    return differences;
  }

  SCRIPT &translated() { return fused.script; }

private:
  struct Side {
    Side() { script.setDispatcher(&dispatcher); }
    RecordingDispatcher dispatcher;
    SCRIPT script;
  };
  struct Outcome {
    int result = 0;
    std::string returned;
    std::string stack;
    std::string builtins;
    std::string log;
  };

  static std::string describe(const script::StackObject &value) {
    std::ostringstream out;
    out << int(value.type) << ":" << value.value << ":" << value.noVar << ":" << value.string.c_str();
    return out.str();
  }

  static Outcome run(Side &side, const std::string &function, int a, int b, int c) {
    Outcome outcome;
    script::StackObject returned;
    {
      test::LogCapture log;
      const int index = side.script.getFunctionIndex(function.c_str(), false);
      outcome.result = side.script.callFunction(index, script::StackObject(a), script::StackObject(b),
                                                script::StackObject(c), &returned);
      for (const std::string &line : log.lines())
        outcome.log += line + "\n";
    }
    outcome.returned = describe(returned);
    script::OperandStack &stack = side.script.operandStack();
    std::ostringstream slots;
    slots << "size " << stack.size() << ":";
    for (int i = 0; i < stack.size(); ++i)
      slots << " " << describe(stack[i]);
    outcome.stack = slots.str();
    std::ostringstream ids;
    for (int id : side.dispatcher.calls())
      ids << id << " ";
    outcome.builtins = ids.str();
    return outcome;
  }

  test::TempDir folder;
  Side fused;
  Side generic;
};

// A SCRIPT with a recording dispatcher and a folder for its files. Every script a test loads is
// loaded again twice for each call the test makes, and the call made on both first (see
// Differential).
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
    loaded = bytes;
    const auto path = folder.write(name, std::string(bytes.begin(), bytes.end()));
    return script.Load(STRING(path.string().c_str()));
  }
  // Calls a function by name with integer arguments.
  int call(const char *name, int a = 0, int b = 0, int c = 0, script::StackObject *holder = nullptr) {
    if (!loaded.empty() && copies) {
      // The test's own log sees only its own call; the two copies are gone before it, with the
      // references they held.
      log.detach();
      std::string difference;
      {
        Differential twice;
        if (twice.load(loaded))
          difference = twice.call(name, a, b, c);
      }
      log.attach();
      EXPECT_EQ(difference, "");
    }
    const int index = script.getFunctionIndex(name, true);
    return script.callFunction(index, script::StackObject(a), script::StackObject(b), script::StackObject(c), holder);
  }
  int stackPointer() { return script.operandStack().size(); }
  script::StackObject &slot(int n) { return script.operandStack()[n]; }

  // The script last loaded: every call the test makes is made on two fresh copies of it too,
  // unless turned off (references are counted process-wide: a copy's end gives a handle's use
  // back that the test's own script still needs).
  scriptasm::Bytes loaded;
  bool copies = true;
  test::LogCapture log;
  test::TempDir folder;
  RecordingDispatcher dispatcher;
  SCRIPT script;
};

} // namespace script_test
