// Writes the seed files of the memory stream fuzz target into the folder given as argument; the
// first two bytes of each are the block size and the write piece size.
#include <string>

#include "reswriter/res_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::ByteBuilder;

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= reswriter::saveFile(folder + "/strings",
                            ByteBuilder().u8(16).u8(5).sizedText("first").sizedText("").sizedText("third one").take());
  ok &= reswriter::saveFile(folder + "/lines",
                            ByteBuilder().u8(7).u8(3).text("one\r\ntwo\n\nthree").u8(0).text("after zero").take());
  ok &= reswriter::saveFile(folder + "/long_line", ByteBuilder().u8(0).u8(63).text(std::string(600, 'x')).take());
  ok &=
      reswriter::saveFile(folder + "/length_too_long", ByteBuilder().u8(4).u8(1).u32(0xFFFFFFF0u).text("short").take());
  return ok;
}
