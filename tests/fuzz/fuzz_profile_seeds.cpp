// Writes the seed files of the INI profile fuzz target into the folder given as argument.
#include <fstream>
#include <string>

#include "iniwriter/ini_writer.h"
#include "fuzz/fuzz_seed_main.h"

using iniwriter::IniWriter;

namespace {

// Stores three INI texts, composed with a chained writer, as fuzz seeds. They range from plain
// settings, through several sections with CR LF line ends and a UTF-8 value, to lines that are not
// proper key and value pairs. A failed save makes the result false, but the other files are still
// written.
bool save(const std::string &folder, const char *name, const IniWriter &ini) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << ini.text();
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= save(folder, "common",
             IniWriter()
                 .comment("settings")
                 .section("common")
                 .key("RegPath", "SOFTWARE\\Q\\K")
                 .key("Width", "1280")
                 .key("win.Width", "1920")
                 .key("Scale", "1.5")
                 .key("Sound", "yes"));
  ok &= save(folder, "sections",
             IniWriter()
                 .lineEnd("\r\n")
                 .section("video")
                 .key("Depth", "-24")
                 .section("win")
                 .key("Full", "0")
                 .section("common")
                 .key("Name", "\xc3\xa9t\xc3\xa9"));
  // The section header follows a UTF-8 byte order mark, and Big, near 1e14, exceeds a 32-bit
  // integer but fits in 64 bits.
  ok &= save(folder, "odd_lines",
             IniWriter()
                 .line("\xef\xbb\xbf[common]")
                 .line("  Spaced  =  value  ")
                 .line("NoEquals")
                 .line("=NoKey")
                 .line("[unclosed")
                 .key("Big", "99999999999999"));
  return ok;
}
