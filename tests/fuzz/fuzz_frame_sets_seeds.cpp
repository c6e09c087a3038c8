// Writes the seed files of the frame-set fuzz target into the folder given as argument: paletted flat
// frames with an alias, A1R5G5B5 meshes, normals with material, depth, shadows, link points and DXT.
#include <string>

#include "reswriter/res_writer.h"
#include "vidwriter/frame_set_writer.h"
#include "fuzz/fuzz_seed_main.h"

using namespace vidwriter;

namespace {

// Every third pixel, starting with the second, is empty; the others repeat one byte, i * 7 + 1 cut
// to 8 bits. Pixels 0 to 3 give 1, empty, 15 and 22, so full and empty runs alternate.
std::vector<std::optional<reswriter::Bytes>> pixels(int n, int stride) {
  std::vector<std::optional<reswriter::Bytes>> out;
  for (int i = 0; i < n; ++i)
    out.push_back(
        i % 3 == 1 ? std::nullopt
                   : std::optional<reswriter::Bytes>(reswriter::Bytes(std::size_t(stride), std::uint8_t(i * 7 + 1))));
  return out;
}

FrameSetFrame frame(std::int16_t w, std::int16_t h, int stride, bool mesh) {
  FrameSetFrame f;
  f.sizeX = w;
  f.sizeY = h;
  f.begX = 1;
  f.begY = 2;
  // The stride is the number of bytes per pixel and must suit the file's format and flags.
  f.pixels = runStream(pixels(w * h, stride), stride);
  if (mesh) {
    // The corners start at 1, 2, the same as begX and begY. The indices split the four points into
    // two triangles that share the edge from 0 to 2.
    f.points = {meshPoint(1, 2, 40), meshPoint(1 + unsigned(w), 2, 40), meshPoint(1 + unsigned(w), 2 + unsigned(h), 60),
                meshPoint(1, 2 + unsigned(h), 33, 1)};
    f.indices = {0, 1, 2, 0, 2, 3};
  }
  return f;
}

bool save(const std::string &folder, const char *name, const FrameSetFile &file) {
  return reswriter::saveFile(folder + "/" + name, file.bytes());
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;

  FrameSetFile p8;
  p8.flags = 0x0040 | 0x0008;
  p8.format = 41;
  p8.fxType = 0;
  // The multiplication repeats i in all four bytes, and the OR then raises the top one: 5 gives
  // 0x85050505, 6 gives 0xFF060606.
  for (std::uint32_t i = 0; i < 256; ++i)
    p8.palette.push_back((i * 0x01010101u) | (i % 5 == 0 ? 0x80000000u : 0xFF000000u));
  p8.frames = {frame(5, 3, 1, false), frame(2, 2, 1, false)};
  FrameSetFrame alias;
  // The third frame has no pixels of its own and points to frame 0.
  alias.alias = 0;
  p8.frames.push_back(alias);
  ok &= save(folder, "p8_alias.vid", p8);

  FrameSetFile mesh;
  mesh.format = 25;
  mesh.meshType = 3;
  mesh.fxType = 2;
  mesh.extension = true;
  mesh.directions = 8;
  mesh.frames = {frame(4, 4, 2, true), frame(3, 5, 2, true)};
  ok &= save(folder, "argb1555_mesh.vid", mesh);

  // The copy keeps the palette and format; the flags and frames are replaced, which also drops the
  // alias.
  FrameSetFile normals = p8;
  normals.flags = 0x0040 | 0x0008 | 0x2000 | 0x8000 | 0x0004;
  normals.frames = {frame(4, 2, 1 + 1 + 1 + 2, false)};
  ok &= save(folder, "p8_normals_material_depth.vid", normals);

  FrameSetFile shadows = mesh;
  shadows.flags = 0x0040 | 0x0800 | 0x0200;
  shadows.frames = {frame(3, 3, 2, true)};
  shadows.frames[0].shadows = {1, 2};
  shadows.frames[0].linkPoint = std::array<float, 2>{3.0f, 4.0f};
  ok &= save(folder, "shadows_link_points.vid", shadows);

  FrameSetFile dxt;
  dxt.format = 0x31545844;
  FrameSetFrame block;
  block.sizeX = 4;
  block.sizeY = 4;
  // One DXT1 block: the colours 0xFFFF and 0, then two bits per pixel, all choosing the second. It
  // is already packed, so it skips runStream.
  block.pixels = {0xFF, 0xFF, 0, 0, 0x55, 0x55, 0x55, 0x55};
  dxt.frames = {block};
  ok &= save(folder, "dxt1.vid", dxt);

  FrameSetFile rgba;
  rgba.format = 21;
  rgba.frames = {frame(3, 2, 4, false)};
  ok &= save(folder, "rgba.vid", rgba);
  return ok;
}
