// libFuzzer target: any bytes loaded as a compiled level script, then "main" run for three tacts with
// a 1 ms limit and no-op built-ins, and variables read and written by name and number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/pointer_storage.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static core::PointerStorage storage;
  static NoBuiltins builtins;
  static const std::string path = "/tmp/fuzz_script_" + std::to_string(::getpid()) + ".lgd";
  if (FILE *file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }

  SCRIPT script;
  script.setDispatcher(&builtins);
  script.setTimeLimit(1);
  if (!script.Load(STRING(path.c_str())))
    return 0;
  // Only "main" has a time budget, so only it runs: a fuzzed loop elsewhere would never end.
  for (int tact = 0; tact < 3; ++tact)
    script.Tact();
  script.GetVariableStr("x[1]");
  script.SetVariableActionInt(1, 5);
  script.GetVariableActionInt(2);
  return 0;
}
