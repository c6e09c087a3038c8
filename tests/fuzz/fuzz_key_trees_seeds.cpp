// Writes the seed files of the key tree fuzz target into the folder given as argument.
#include <fstream>
#include <string>

#include "settingswriter/settings_writer.h"
#include "fuzz/fuzz_seed_main.h"

using settingswriter::Tree;

namespace {

// Saves key trees as text, covering integer and string values, several trees at once, characters
// that need escaping, and no trees at all.
bool save(const std::string &folder, const char *name, const std::string &text) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= save(folder, "one_tree", settingswriter::keyTrees({Tree{"r.", {{"n", 42LL}, {"t", std::string("hi")}}}}));
  // The text 007 serves as both name and value; read as a number it would lose its zeros.
  ok &= save(folder, "two_trees",
             settingswriter::keyTrees({Tree{"a.", {{"x", -7LL}}}, Tree{"b.c.", {{"007", std::string("007")}}}}));
  // A quote in the name and a line break and backslash in the value test escaping; the other
  // member holds a two-byte UTF-8 character.
  ok &= save(
      folder, "escapes",
      settingswriter::keyTrees({Tree{"r.", {{"q\"", std::string("line\nbreak\\")}, {"u", std::string("\xc3\xa9")}}}}));
  ok &= save(folder, "empty", settingswriter::keyTrees({}));
  return ok;
}
