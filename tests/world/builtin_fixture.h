// A map whose level script is assembled from text, with a pointer storage and a log that keeps debug records.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/pointer_storage.h"
#include "map.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace world_test {

class BuiltinTest : public ::testing::Test {
protected:
  // Assembles the text and loads it as the map's level script.
  bool loadText(const std::string &source, const std::string &name = "level.lgd") {
    std::string error;
    const scriptasm::Bytes bytes = scriptasm::assembleText(source, error);
    EXPECT_TRUE(error.empty()) << error;
    const auto path = folder.write(name, std::string(bytes.begin(), bytes.end()));
    return script().Load(STRING(path.string().c_str()));
  }
  int call(const char *name, const script::StackObject &a = script::StackObject(),
           const script::StackObject &b = script::StackObject(), const script::StackObject &c = script::StackObject()) {
    return script().callFunction(script().getFunctionIndex(name, true), a, b, c, nullptr);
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
