// scriptasm: assembles a level-script text into a compiled script file, optionally damaged.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scriptasm/script_asm.h"

namespace {

int usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s SOURCE OUTPUT [--cut N] [--patch32 OFFSET VALUE]...\n"
               "  --cut N               keep only the first N bytes\n"
               "  --patch32 OFFSET V    overwrite the 32-bit little-endian word at OFFSET\n",
               program);
  return 2;
}

bool parse(const char *text, unsigned long long &out) {
  try {
    std::size_t used = 0;
    out = std::stoull(text, &used, 0);
    return text[used] == 0;
  } catch (...) {
    return false;
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return usage(argv[0]);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scriptasm: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  std::string error;
  scriptasm::Bytes file = scriptasm::assembleText(source.str(), error);
  if (file.empty()) {
    std::fprintf(stderr, "scriptasm: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    unsigned long long a = 0, b = 0;
    if (option == "--cut" && i + 1 < argc && parse(argv[i + 1], a)) {
      file = scriptasm::cut(file, a);
      i += 1;
    } else if (option == "--patch32" && i + 2 < argc && parse(argv[i + 1], a) && parse(argv[i + 2], b)) {
      file = scriptasm::patch32(file, a, static_cast<std::uint32_t>(b));
      i += 2;
    } else {
      return usage(argv[0]);
    }
  }
  if (!scriptasm::saveFile(argv[2], file)) {
    std::fprintf(stderr, "scriptasm: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
