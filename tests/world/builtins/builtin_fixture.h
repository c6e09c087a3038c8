// A map whose level script is assembled from text, with a pointer storage and a log that keeps debug records.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace world_test {

// Writes the compiled script into the folder and loads it as the level script.
inline bool loadScriptBytes(SCRIPT &script, test::TempDir &folder, const scriptasm::Bytes &bytes,
                            const std::string &name = "level.lgd") {
  const auto path = folder.write(name, std::string(bytes.begin(), bytes.end()));
  return script.Load(STRING(path.string().c_str()));
}
// The same from assembler text; an assembly error fails the test.
inline bool loadScriptText(SCRIPT &script, test::TempDir &folder, const std::string &source,
                           const std::string &name = "level.lgd") {
  std::string error;
  const scriptasm::Bytes bytes = scriptasm::assembleText(source, error);
  EXPECT_TRUE(error.empty()) << error;
  return loadScriptBytes(script, folder, bytes, name);
}
inline int callScript(SCRIPT &script, const char *name, const script::StackObject &a = script::StackObject(),
                      const script::StackObject &b = script::StackObject(),
                      const script::StackObject &c = script::StackObject()) {
  return script.callFunction(script.getFunctionIndex(name, true), a, b, c, nullptr);
}

// Runs built-ins on the map's script and reads what they pushed; Base has the map and a data folder.
template <class Base>
class ScriptCalls : public Base {
protected:
  // Not script(): the slider fixture names its script double so.
  SCRIPT &machine() { return *this->map.script; }
  int stackSize() { return machine().operandStack().size(); }
  // Pushes the values in argument order (the last one is popped first) and runs the built-in.
  void run(int builtin, std::initializer_list<script::StackObject> arguments) {
    for (const script::StackObject &value : arguments)
      machine().push(value);
    this->map.ExecFunc(builtin);
  }
  static script::StackObject object(SPRITE *sprite) { return script::StackObject(sprite); }
  static script::StackObject number(int value) { return script::StackObject(value); }
  static script::StackObject text(const std::string &value) { return script::StackObject(STRING(value.c_str())); }
  int popInt() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return machine().popInt();
  }
  SPRITE *popSprite() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return machine().popObject();
  }
  std::string popText() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return machine().popString().c_str();
  }
  int call(const char *name) { return callScript(machine(), name); }
  bool loadText(const std::string &source) { return loadScriptText(machine(), this->folder, source); }
};

class BuiltinTest : public ::testing::Test {
protected:
  // Assembles the text and loads it as the map's level script.
  bool loadText(const std::string &source, const std::string &name = "level.lgd") {
    return loadScriptText(script(), folder, source, name);
  }
  int call(const char *name, const script::StackObject &a = script::StackObject(),
           const script::StackObject &b = script::StackObject(), const script::StackObject &c = script::StackObject()) {
    return callScript(script(), name, a, b, c);
  }
  static script::StackObject text(const char *value) { return script::StackObject(STRING(value)); }
  SCRIPT &script() { return *map.script; }
  int stackSize() { return script().operandStack().size(); }

  test::LogCapture log{core::LOG_DEBUG};
  test::TempDir folder;
  // Before the map: script values give their handles back while the storage still exists.
  core::PointerStorage storage;
  MAP map{nullptr};
};

} // namespace world_test
