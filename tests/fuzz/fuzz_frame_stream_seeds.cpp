// Writes the seed files of the frame-stream fuzz target into the folder given as argument: frame
// items of frame sets as the image writer lays them out, each after two placement bytes.
#include <optional>
#include <string>

#include "reswriter/res_writer.h"
#include "vidwriter/frame_set_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::Bytes;

namespace {

bool seed(const std::string &folder, const char *name, std::int8_t x0, std::int8_t y0,
          const vidwriter::FrameSetFrame &frame) {
  Bytes data = {std::uint8_t(x0), std::uint8_t(y0)};
  const Bytes item = vidwriter::frameSetItem(frame, false);
  data.insert(data.end(), item.begin(), item.end());
  return reswriter::saveFile(folder + "/" + name, data);
}

vidwriter::FrameSetFrame frame(int w, int h, bool mesh) {
  vidwriter::FrameSetFrame f;
  f.sizeX = std::int16_t(w), f.sizeY = std::int16_t(h);
  std::vector<std::optional<Bytes>> px;
  for (int k = 0; k < w * h; ++k)
    px.push_back(k % 7 == 3 ? std::nullopt : std::optional<Bytes>(Bytes{std::uint8_t(k)}));
  f.pixels = vidwriter::runStream(px, 1);
  if (mesh) {
    f.indices = {0, 1, 2, 0, 2, 3};
    f.points = {vidwriter::meshPoint(0, 0, 40), vidwriter::meshPoint(unsigned(w), 0, 60),
                vidwriter::meshPoint(unsigned(w), unsigned(h), 80), vidwriter::meshPoint(0, unsigned(h), 50, 1)};
  }
  return f;
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= seed(folder, "flat_inside", 4, 4, frame(8, 6, false));
  ok &= seed(folder, "flat_clipped", -3, -2, frame(12, 10, false));
  ok &= seed(folder, "mesh", 2, 1, frame(10, 10, true));
  ok &= seed(folder, "wide_runs", 0, 0, frame(40, 20, false));
  return ok;
}
