// Writes the seed files of the group-section fuzz target into the folder given as argument.
#include <string>

#include "reswriter/res_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::ResWriter;

bool writeSeeds(const std::string &folder) {
  bool ok = reswriter::saveFile(
      folder + "/two_groups", ResWriter::res("MAP ").chunk("GROU", reswriter::groupData({{1, 2, 3}, {3, 9}})).bytes());
  ok &= reswriter::saveFile(folder + "/unknown_ids",
                            ResWriter::res("MAP ").chunk("GROU", reswriter::groupData({{7}})).bytes());
  reswriter::ByteBuilder cut;
  cut.u32(1).u32(2);
  ok &= reswriter::saveFile(folder + "/cut", ResWriter::res("MAP ").chunk("GROU", cut.take()).bytes());
  return ok;
}
