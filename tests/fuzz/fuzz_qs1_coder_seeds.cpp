// Writes the seed files of the range decoder fuzz target into the folder given as argument: coded
// frames of sprite images, as the image writer stores them.
#include <string>

#include "reswriter/res_writer.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/vid_writer.h"
#include "fuzz/fuzz_seed_main.h"

using vidwriter::Bytes;
using vidwriter::Frame;
using vidwriter::Span;

namespace {

// The fuzz target reads a stride byte and the 16-bit block size before the stream.
bool seed(const std::string &folder, const char *name, int stride, const Bytes &plain, int blocks = 1) {
  vidwriter::EngineCoder coder(stride);
  Bytes data = {std::uint8_t(stride - 1), std::uint8_t(plain.size()), std::uint8_t(plain.size() >> 8)};
  for (int i = 0; i < blocks; ++i) {
    const Bytes coded = coder.encode(plain);
    data.insert(data.end(), coded.begin(), coded.end());
  }
  return reswriter::saveFile(folder + "/" + name, data);
}

Frame frame(int rows, int width) {
  Frame f;
  f.top = 1;
  for (int y = 0; y < rows; ++y) {
    std::vector<std::uint8_t> indexes;
    for (int x = 0; x < width; ++x)
      indexes.push_back(std::uint8_t((x * y) % 7 + 16));
    f.rows.push_back({Span::indexes(std::uint8_t(y % 3), indexes)});
  }
  return f;
}

} // namespace

bool writeSeeds(const std::string &folder) {
  Bytes ramp;
  for (int i = 0; i < 600; ++i)
    ramp.push_back(std::uint8_t(i % 2 ? 200 + i % 3 : i % 5));
  bool ok = true;
  ok &= seed(folder, "small_frame", 1, frame(4, 4).bytes());
  ok &= seed(folder, "frames_in_sequence", 1, frame(16, 24).bytes(), 3);
  ok &= seed(folder, "words_stride2", 2, ramp);
  ok &= seed(folder, "ten_bytes", 1, Bytes(10, 0));
  ok &= seed(folder, "raw_nine", 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  return ok;
}
