// korvane-democontent FOLDER [section/key=value ...]: writes the demo data folder.
#include <cstdio>
#include <string>

#include "democontent/demo_content.h"
#include "toolargs/tool_args.h"

namespace {

const char *const Usage = "usage: korvane-democontent FOLDER [section/key=value ...]\n"
                          "  writes the demo's data folder; each section/key=value adds or replaces a value\n"
                          "  of its game.cfg\n";

} // namespace

int main(int argc, char **argv) {
  toolargs::Line line;
  // A negative result means the arguments were read and the run goes on. Zero or more is the exit
  // code to leave with at once.
  if (const int end = toolargs::parse(argc, argv, Usage, {}, line); end >= 0)
    return end;
  if (line.positional.empty())
    return toolargs::refuse("korvane-democontent", Usage, "no folder given");
  democontent::Options options;
  for (std::size_t i = 1; i < line.positional.size(); ++i) {
    const std::string &arg = line.positional[i];
    // Splits at the first '=', so the value may itself hold more of them: "a/b=c=d" sets "a/b" to
    // "c=d".
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "korvane-democontent: expected section/key=value, got %s\n", arg.c_str());
      // Every argument is checked before write is called, so a malformed one ends with code 2 and
      // no folder written; a failed write ends with 1.
      return 2;
    }
    options.config[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  const std::string error = democontent::write(line.positional[0], options);
  if (!error.empty()) {
    std::fprintf(stderr, "korvane-democontent: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
