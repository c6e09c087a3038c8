// Writes the seed files of the hardware-image fuzz target into the folder given as argument: 16-bit,
// four-bit, paletted, DXT1 and DXT3 textures, with depth pictures, range-coded, in both record forms.
#include <string>

#include "reswriter/res_writer.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/hardware_writer.h"
#include "fuzz/fuzz_seed_main.h"

using namespace vidwriter;

namespace {

// Builds small hardware-image files that differ in texel format, coding, depth pictures and record
// form. This helper makes the 16-bit textures, while the paletted and DXT ones are filled in by
// hand. All of them pass through save, which adds the same three piece records and encodes with
// new coders, so no coder state passes between files.
SurfTexture texture(std::int16_t w, std::int16_t h, bool depth) {
  std::vector<std::uint16_t> texels(std::size_t(w) * std::size_t(h));
  // The step 0x0841 changes several colour fields at once. From texel 32 on the product exceeds 16
  // bits and the cast keeps the low word: 32 × 0x0841 is 0x10820, stored as 0x0820.
  for (std::size_t i = 0; i < texels.size(); ++i)
    texels[i] = std::uint16_t(i * 0x0841u);
  SurfTexture t = SurfTexture::words(w, h, texels);
  if (depth)
    t.depth = t.data;
  return t;
}

// Pieces of texture 0 must fit the narrowest one, 4 × 4: the first fills it, and the last starts
// at 1 and is 3 wide.
std::vector<PieceRecord> pieces() {
  std::vector<PieceRecord> r(3);
  r[0].width = 4;
  r[0].height = 4;
  r[0].next = 2;
  r[1].texture = 1;
  r[1].width = 2;
  r[1].height = 2;
  r[2].srcX = 1;
  r[2].width = 3;
  r[2].height = 1;
  r[2].dx = 5;
  return r;
}

// The file is taken by value, so adding records leaves the caller's object unchanged. If encoding
// yields nothing, no file is written and the result is false.
bool save(const std::string &folder, const char *name, HardwareFile file) {
  EngineCoder colour((file.flags & Dxt) != 0 ? 1 : 2);
  EngineCoder depth(2);
  file.records = pieces();
  const auto bytes = file.bytes(&colour, &depth);
  return bytes && reswriter::saveFile(folder + "/" + name, *bytes);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  HardwareFile plain;
  plain.textures = {texture(8, 8, false), texture(4, 2, false)};
  ok &= save(folder, "r5g6b5.vid", plain);
  HardwareFile fourBit = plain;
  fourBit.flags = FourBitColour | MemoryRecords;
  ok &= save(folder, "a4r4g4b4_memory_records.vid", fourBit);
  HardwareFile depth;
  depth.flags = std::uint16_t(DepthPictures | Coded);
  depth.textures = {texture(8, 4, true), texture(2, 2, true)};
  ok &= save(folder, "depth_coded.vid", depth);
  HardwareFile paletted;
  paletted.flags = Paletted;
  SurfTexture p;
  p.width = 4;
  p.height = 4;
  // 768 bytes are 256 entries of three; the 16 data bytes below are one index per pixel of the 4 ×
  // 4 picture.
  p.palette.assign(768, 0x40);
  p.data.assign(16, 3);
  paletted.textures = {p};
  ok &= save(folder, "paletted.vid", paletted);
  for (const bool dxt3 : {false, true}) {
    HardwareFile dxt;
    dxt.flags = std::uint16_t(Dxt | Coded | (dxt3 ? FourBitColour : 0));
    SurfTexture t;
    t.width = 8;
    t.height = 4;
    // DXT stores blocks of 4 × 4 pixels, in 8 bytes for DXT1 and 16 for DXT3. An 8 × 4 picture has
    // two blocks, hence 16 or 32 bytes.
    t.data.assign(dxt3 ? 32 : 16, 0x5A);
    dxt.textures = {t};
    ok &= save(folder, dxt3 ? "dxt3_coded.vid" : "dxt1_coded.vid", dxt);
  }
  return ok;
}
