// Writes the seed files of the container fuzz target into the folder given as argument.
#include <algorithm>
#include <string>

#include "reswriter/res_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::ByteBuilder;
using reswriter::Bytes;
using reswriter::ResWriter;

namespace {

// The fuzz target reads the first byte as the record size.
bool seed(const std::string &folder, const char *name, std::uint8_t recordSize, const Bytes &file) {
  Bytes data(file.size() + 1);
  data[0] = recordSize;
  std::copy(file.begin(), file.end(), data.begin() + 1);
  return reswriter::saveFile(folder + "/" + name, data);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  const Bytes item4 = {1, 2, 3, 4};
  bool ok = true;
  ok &= seed(folder, "two_chunks", 4,
             ResWriter::res("DATA").chunk("AAAA", ByteBuilder().u32(0).u8(7).take()).items("BBBB", {item4}).bytes());
  ok &= seed(folder, "long_header", 3,
             ResWriter::res("DATA").longItems("AAAA", -1, 7, {item4, {5, 6, 7}, {}}).items("AAAA", {item4}).bytes());
  ok &= seed(folder, "weapons", 8, ResWriter::res("DATA").items("WEAP", {Bytes(8, 1), Bytes(6, 2)}).bytes());
  ok &= seed(folder, "wave", 0, reswriter::wave({1, 8000, 8}, {1, 2, 3}));
  ok &= seed(folder, "huge_chunk", 1,
             ResWriter::res("MAP ").items("AAAA", {}).chunkWithSize("BBBB", 0xFFFFFFF7u, {}).bytes());
  return ok;
}
