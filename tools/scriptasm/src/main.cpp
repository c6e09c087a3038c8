// scriptasm: assembles a level-script text into a compiled script file, optionally damaged.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scriptasm/script_asm.h"
#include "toolargs/tool_args.h"

namespace {

// Turns one script source into a compiled file from the command line. The source is read whole,
// assembled in memory, then changed by each damage option in turn, and the output is written only
// at the very end, so a failure on the way leaves an existing output file untouched.
const char *const Usage = "usage: scriptasm SOURCE OUTPUT [--cut N] [--patch32 OFFSET VALUE]...\n"
                          "  --cut N               keep only the first N bytes\n"
                          "  --patch32 OFFSET V    overwrite the 32-bit little-endian word at OFFSET\n"
                          "  the damages apply in the order given\n";

bool parse(const char *text, unsigned long long &out) {
  try {
    std::size_t used = 0;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16.
    out = std::stoull(text, &used, 0);
    // Requires the whole text to be consumed, so "12x" fails. stoull throws when there is no
    // number or it is too large.
    return text[used] == 0;
  } catch (...) {
    return false;
  }
}

} // namespace

int main(int argc, char **argv) {
  toolargs::Line line;
  // A result of 0 or more is the exit status to end with; a negative one means carry on.
  if (const int end = toolargs::parse(argc, argv, Usage, {{"--cut", 1}, {"--patch32", 2}}, line); end >= 0)
    return end;
  if (line.positional.size() != 2)
    return toolargs::refuse("scriptasm", Usage, "expected SOURCE and OUTPUT");
  const std::string &sourceName = line.positional[0];
  const std::string &outputName = line.positional[1];
  std::ifstream in(sourceName, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scriptasm: cannot read %s\n", sourceName.c_str());
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  std::string error;
  scriptasm::Bytes file = scriptasm::assembleText(source.str(), error);
  // Tested before the options, because --cut 0 may empty the file on purpose.
  if (file.empty()) {
    std::fprintf(stderr, "scriptasm: %s: %s\n", sourceName.c_str(), error.c_str());
    return 1;
  }
  // Order matters: after --cut 8, a patch at offset 8 no longer fits and changes nothing.
  for (const toolargs::Given &option : line.options) {
    unsigned long long a = 0, b = 0;
    if (option.name == "--cut" && parse(option.values[0].c_str(), a)) {
      file = scriptasm::cut(file, a);
    } else if (option.name == "--patch32" && parse(option.values[0].c_str(), a) && parse(option.values[1].c_str(), b)) {
      file = scriptasm::patch32(file, a, static_cast<std::uint32_t>(b));
    } else {
      return toolargs::refuse("scriptasm", Usage, "not a number after " + option.name);
    }
  }
  if (!scriptasm::saveFile(outputName, file)) {
    std::fprintf(stderr, "scriptasm: cannot write %s\n", outputName.c_str());
    return 1;
  }
  return 0;
}
