// Writes the seed files of the sprite-image fuzz target into the folder given as argument: one file
// of each image class, raw and range-coded, with aliases, split 'DATA' and link points.
#include <string>

#include "reswriter/res_writer.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/vid_writer.h"
#include "fuzz/fuzz_seed_main.h"

using namespace vidwriter;

namespace {

// The seed value sets the first index of each row, which rises by one per row: six rows from 10
// give 10 to 15. The first argument of the leading span alternates between 0 and 1.
Frame indexFrame(int rows, std::uint8_t seed) {
  Frame f;
  f.records = {{1, 2, 3}};
  f.top = 1;
  for (int y = 0; y < rows; ++y)
    f.rows.push_back({Span::indexes(std::uint8_t(y % 2), {std::uint8_t(seed + y), 7, 9}), Span::indexes(1, {3})});
  return f;
}

// Each row pairs two depths with two indexes, so both lists must keep the same length.
Frame depthFrame(int rows) {
  Frame f;
  for (int y = 0; y < rows; ++y)
    f.rows.push_back({Span::depthIndexes(1, {1056, 1100}, {4, 5})});
  return f;
}

// The depth flag picks the span kind for the whole frame; the two kinds are not mixed within one.
Frame wordFrame(int rows, bool depth) {
  Frame f;
  for (int y = 0; y < rows; ++y)
    f.rows.push_back({depth ? Span::depthWords(0, {10, -20, 300}, {0x1234, 0xF00F, 0x0FF0})
                            : Span::words(2, {storedRGB565(0xF800), 0x07E0})});
  return f;
}

// Entry i has i in its top byte and a multiple of 0x010203 below: entry 2 is 0x02020406. At 255
// the product needs more than 24 bits, and the mask cuts it to 0x0100FD.
std::vector<std::uint32_t> palette() {
  std::vector<std::uint32_t> p(256);
  for (std::uint32_t i = 0; i < 256; ++i)
    p[i] = (i << 24) | (i * 0x010203u & 0xFFFFFF);
  return p;
}

// Each file gets a fresh coder. If bytes yields nothing, the && stops before it is dereferenced
// and the seed counts as failed.
bool save(const std::string &folder, const char *name, const VidFile &file) {
  EngineCoder coder;
  const auto bytes = file.bytes(&coder);
  return bytes && reswriter::saveFile(folder + "/" + name, *bytes);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;

  VidFile paletted;
  paletted.width = 12;
  paletted.height = 10;
  paletted.palette = palette();
  // The second item draws on frame 0 by alias and has no rows of its own.
  paletted.frames = {FrameItem::of(indexFrame(6, 10)).withLinkPoint(1, 2, 3), FrameItem::aliasOf(0),
                     FrameItem::of(indexFrame(3, 40))};
  ok &= save(folder, "paletted_raw", paletted);
  VidFile coded = paletted;
  coded.flags |= Coded;
  // Three frame items at two per chunk make a full chunk and a partly filled one.
  coded.framesPerChunk = 2;
  ok &= save(folder, "paletted_coded_split", coded);

  // Copied from paletted rather than coded, so the Coded flag is not carried over.
  VidFile alpha = paletted;
  alpha.flags |= Alpha | FourBytePalette;
  ok &= save(folder, "alpha_four_byte_palette", alpha);

  VidFile depth;
  // Assigned, not or-ed as above, so the flags a new VidFile starts with are dropped.
  depth.flags = DepthTested | Paletted | PixelDepth;
  depth.palette = palette();
  depth.frames = {FrameItem::of(depthFrame(5)), FrameItem::of(depthFrame(2))};
  ok &= save(folder, "pixel_depth", depth);

  VidFile colours;
  colours.flags = DepthTested;
  colours.frames = {FrameItem::of(wordFrame(4, false))};
  ok &= save(folder, "rgb565", colours);

  VidFile faded;
  faded.flags = DepthTested | Alpha | PixelDepth | Texture;
  faded.frames = {FrameItem::of(wordFrame(3, true)), FrameItem::of(wordFrame(1, true))};
  ok &= save(folder, "depth_faded", faded);

  // The light image is not a VidFile, so it skips save and its coder.
  ok &= reswriter::saveFile(folder + "/light", lightFile({0xFF000000u, 0x01000000u, 0xFF204060u}, 32, 16));
  return ok;
}
