/*
 * Sorts a command line into positional arguments and options with their values, in a single pass
 * from left to right. The first --help or refused option ends the pass, so `line` may then be
 * partly filled; a tool should use it only after -1.
 */
#include "toolargs/tool_args.h"

#include <cstdio>

namespace toolargs {
namespace {

std::string programName(int argc, const char *const *argv) {
  if (argc < 1 || !argv[0])
    return "tool";
  const std::string path = argv[0];
  // "/usr/bin/tool" gives "tool"; a path without a slash is used whole.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int refuse(const char *program, const std::string &usage, const std::string &why) {
  std::fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage.c_str());
  return 2;
}

int parse(int argc, const char *const *argv, const std::string &usage, const std::vector<Option> &known, Line &line) {
  const std::string program = programName(argc, argv);
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is a name (standard input, by custom), not an option.
    if (!options || arg.size() < 2 || arg[0] != '-') {
      line.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    // Tested before the known options, so a tool cannot give these two names another meaning.
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage.c_str(), stdout);
      return 0;
    }
    const Option *option = nullptr;
    for (const Option &o : known)
      if (o.name == arg)
        option = &o;
    if (!option)
      return refuse(program.c_str(), usage, "unknown option " + arg);
    // argc - 1 - i is the number of arguments left after the option: with argc 3 and the option at
    // index 2, none are left.
    if (argc - 1 - i < option->values)
      return refuse(program.c_str(), usage,
                    "option " + arg + " needs " + std::to_string(option->values) +
                        (option->values == 1 ? " value" : " values"));
    Given given{arg, {}};
    // Values are taken as they stand, even "--" or "--help", and advancing `i` keeps the outer
    // loop from reading them again.
    for (int v = 0; v < option->values; ++v)
      given.values.emplace_back(argv[++i]);
    line.options.push_back(std::move(given));
  }
  return -1;
}

} // namespace toolargs
