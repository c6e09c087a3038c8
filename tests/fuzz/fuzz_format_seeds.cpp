// Writes the seed files of the format fuzz target into the folder given as argument.
#include <cstdint>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::ByteBuilder;

namespace {

// The target splits the rest at the first byte 1, so the format itself must not hold one; the
// value may.
std::vector<std::uint8_t> seed(bool text, std::uint32_t number, const std::string &format, const std::string &value) {
  return ByteBuilder().u8(text ? 1 : 0).u32(number).text(format).u8(1).text(value).take();
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= reswriter::saveFile(folder + "/padded", seed(false, 42, "%05d", ""));
  ok &= reswriter::saveFile(folder + "/text", seed(true, 0, "name: %-10.3s|", "abcdef"));
  ok &= reswriter::saveFile(folder + "/hex", seed(false, 0xFFFFFFFFu, "%#X %%", ""));
  // A star takes its width from another argument, so the target aborts if the formatter accepts
  // it; the next two are likewise forbidden.
  ok &= reswriter::saveFile(folder + "/star", seed(false, 3, "%*d", ""));
  ok &= reswriter::saveFile(folder + "/write_back", seed(false, 3, "%n", ""));
  ok &= reswriter::saveFile(folder + "/two", seed(true, 3, "%s%s", "x"));
  // Gives 4095 characters, the longest output the target allows.
  ok &= reswriter::saveFile(folder + "/wide", seed(false, 7, "%4095d", ""));
  return ok;
}
