// The tools' command line, read as Linux command-line tools read theirs: --help prints the usage and
// ends with 0; an option the tool does not know, or one without its values, is refused on stderr
// with exit code 2. "--" ends the options, so that a later argument may begin with "-".
#pragma once

#include <string>
#include <vector>

namespace toolargs {

struct Option {
  std::string name; // "--wait"
  int values = 0;   // how many arguments follow it
};

struct Given {
  std::string name;
  std::vector<std::string> values;
};

struct Line {
  std::vector<std::string> positional;
  std::vector<Given> options; // in the order given
};

// Reads argv[1..]. Returns -1 when the tool goes on with `line`, else the exit code it ends with:
// 0 after --help (usage on stdout), 2 after a refused option (message and usage on stderr).
// `usage` is the whole usage text, ending with a line feed.
int parse(int argc, const char *const *argv, const std::string &usage, const std::vector<Option> &known, Line &line);

// The usage on stderr for a wrong count of arguments; returns 2.
int refuse(const char *program, const std::string &usage, const std::string &why);

} // namespace toolargs
