// korvane-democontent FOLDER [section/key=value ...]: writes the demo data folder.
#include <cstdio>
#include <string>

#include "democontent/demo_content.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: korvane-democontent FOLDER [section/key=value ...]\n");
    return 2;
  }
  democontent::Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "korvane-democontent: expected section/key=value, got %s\n", argv[i]);
      return 2;
    }
    options.config[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  const std::string error = democontent::write(argv[1], options);
  if (!error.empty()) {
    std::fprintf(stderr, "korvane-democontent: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
