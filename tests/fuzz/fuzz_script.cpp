// libFuzzer target: any bytes loaded as a compiled level script, then "main" run for three tacts with
// a 1 ms limit and no-op built-ins, and variables read and written by name and number. The same
// bytes run once through the interpreter's fused instruction runs and once instruction by
// instruction: where neither run was cut by the time limit, both must give the same operand
// stack and the same log records (else the target aborts).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"

// The machine's ties to the engine's settings and application: none here.
bool SCRIPT::runStartupHook() { return false; }
void SCRIPT::publishVersion() {}
core::ThreadPool *SCRIPT::defaultThreadPool() { return nullptr; }

namespace {

// Built-ins do nothing, as a world without sprites would.
class NoBuiltins : public script::BuiltinDispatcher {
public:
  void execFunc(SCRIPT &, int) override {}
};

// Every record written while it exists.
class Records : public core::ILogger {
public:
  Records() { core::LogDispatcher::addLogger(this); }
  ~Records() override { core::LogDispatcher::removeLogger(this); }
  void log(std::uint8_t, const char *text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

std::string stackOf(SCRIPT &script) {
  std::string out;
  script::OperandStack &stack = script.operandStack();
  for (int i = 0; i < stack.size(); ++i) {
    const script::StackObject &v = stack[i];
    out += std::to_string(v.type) + ":" + std::to_string(v.value) + ":" + std::to_string(v.noVar) + ":" +
           v.string.c_str() + " ";
  }
  return out;
}

struct Run {
  bool loaded = false;
  // A tact stopped at the time limit: where it stopped depends on the clock.
  bool cut = false;
  std::string stack;
  std::vector<std::string> records;
};

Run runOnce(const std::string &path, bool instructionRuns, NoBuiltins &builtins) {
  Run out;
  Records records;
  SCRIPT script;
  script.setInstructionRuns(instructionRuns);
  script.setDispatcher(&builtins);
  script.setTimeLimit(1);
  out.loaded = script.Load(STRING(path.c_str()));
  if (!out.loaded)
    return out;
  // Only "main" has a time budget, so only it runs: a fuzzed loop elsewhere would never end.
  for (int tact = 0; tact < 3; ++tact) {
    script.Tact();
    out.cut = out.cut || script.hasStoredContext();
  }
  script.GetVariableStr("x[1]");
  script.SetVariableActionInt(1, 5);
  script.GetVariableActionInt(2);
  out.stack = stackOf(script);
  out.records = records.lines;
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static core::PointerStorage storage;
  static NoBuiltins builtins;
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("fuzz_script_" + std::to_string(::getpid()) + ".lgd")).string();
  if (FILE *file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  const Run fused = runOnce(path, true, builtins);
  const Run single = runOnce(path, false, builtins);
  if (fused.loaded != single.loaded)
    std::abort();
  // A tact cut by the time limit stops where the clock says; a waiting script (await) also stores
  // its place and is left out with them.
  const bool timed = [&] {
    for (const Run *run : {&fused, &single})
      for (const std::string &line : run->records)
        if (line.find("execution time limit reached") != std::string::npos)
          return true;
    return false;
  }();
  if (!timed && !fused.cut && !single.cut && (fused.stack != single.stack || fused.records != single.records)) {
    std::fprintf(stderr, "fused runs: %s\n", fused.stack.c_str());
    for (const std::string &line : fused.records)
      std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "single instructions: %s\n", single.stack.c_str());
    for (const std::string &line : single.records)
      std::fprintf(stderr, "  %s\n", line.c_str());
    std::abort();
  }
  return 0;
}
