// Software drawing throughput: paletted sprites (span runs and whole loaded images) and screen colour
// scaling through the pixel spans, each beside a pixel-by-pixel reference in the same run (Arg 0 =
// reference, Arg 1 = spans).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "images/spans.h"
#include "vid/software_frame.h"
#include "vid/vid_software.h"
#include "vidwriter/vid_writer.h"

namespace {

// Times software drawing of paletted sprites with a depth test and colour scaling of a whole
// screen. A Scene supplies the pixels, depths, palette and placements, and the benchmark argument
// chooses between the span functions and the reference loops over the same data. The image
// benchmark first writes a four-frame file in memory and loads it back, so that the image's own
// drawing and referenceBlit walk the same stored bytes. Sprite drawing changes the depth buffer,
// which is therefore cleared at the start of each iteration.
constexpr int Screen = 1024;
constexpr int Sprites = 1000;
constexpr int SpriteW = 64;
constexpr int SpriteH = 48;

struct Scene {
  std::vector<std::uint32_t> screen = std::vector<std::uint32_t>(std::size_t(Screen) * Screen, 0xFF202020u);
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(std::size_t(Screen) * Screen, 0);
  std::vector<std::uint8_t> indexes = std::vector<std::uint8_t>(std::size_t(SpriteW) * SpriteH);
  std::vector<std::uint32_t> palette = std::vector<std::uint32_t>(256);
  std::vector<std::array<int, 3>> placements; // x, y, depth

  Scene() {
    // The fixed seed gives each Scene the same indexes, palette and placements, so the reference
    // and span runs draw identical work.
    std::mt19937 rng(11);
    for (auto &i : indexes)
      i = std::uint8_t(rng());
    for (auto &p : palette)
      p = std::uint32_t(rng()) | 0xFF000000u;
    // The moduli keep each sprite wholly on the screen: x runs from 0 to 959 and ends at most at
    // column 1022, so the reference loops need no clipping.
    for (int s = 0; s < Sprites; ++s)
      placements.push_back({int(rng() % (Screen - SpriteW)), int(rng() % (Screen - SpriteH)), int(rng() % 4096)});
  }
};

// The rule written pixel by pixel, as a plain loop would draw it.
__attribute__((noinline)) void paletteSpanReference(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint8_t *idx,
                                                    int n, std::uint16_t z, const std::uint32_t *palette) {
  // Equal depth passes, so of two sprites at the same depth the later one covers the earlier. A
  // stored depth of 5 gives way to 5 or 6 but holds against 4.
  for (int i = 0; i < n; ++i)
    if (zbuf[i] <= z) {
      zbuf[i] = z;
      dst[i] = palette[idx[i]];
    }
}

__attribute__((noinline)) void modulateReference(std::uint32_t *dst, const std::uint32_t *src, int n,
                                                 const int factors[3]) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t out = 0xFF000000u;
    // Channel 0 is the lowest byte. A factor of 256 leaves a channel unchanged; with 300, 200
    // becomes 60000 >> 8 = 234, while 255 would become 298 and is capped at 255 so that it can't
    // spill into the next channel.
    for (int c = 0; c < 3; ++c)
      out |= std::min<std::uint32_t>(255, (((src[i] >> (8 * c)) & 0xFF) * std::uint32_t(factors[c])) >> 8) << (8 * c);
    dst[i] = out;
  }
}

__attribute__((noinline)) void shiftReference(std::uint32_t *dst, const std::uint32_t *src, int n,
                                              const int shifts[3]) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t out = 0xFF000000u;
    // The two low bits are dropped even for a shift of 0, so 255 gives 252, 126 and 63 for shifts
    // 0, 1 and 2. Each channel is isolated before shifting, which keeps its bits out of the
    // channel below.
    for (int c = 0; c < 3; ++c)
      out |= (((src[i] >> (8 * c)) & 0xFC) >> shifts[c]) << (8 * c);
    dst[i] = out;
  }
}

void setPixelRate(benchmark::State &state, std::int64_t pixelsPerIteration) {
  // This counter kind multiplies by the iteration count and divides by the time, so callers pass
  // the pixels of a single iteration.
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixelsPerIteration) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// 1,000 paletted 64 × 48 sprites per frame into a 1024 × 1024 screen, two spans a row.
void BM_PalettedSprites(benchmark::State &state) {
  Scene scene;
  const bool spans = state.range(0) != 0;
  for (auto _ : state) {
    // Without this reset the depths left by the previous iteration would reject pixels, and later
    // iterations would do less writing than the first.
    std::fill(scene.depth.begin(), scene.depth.end(), std::uint16_t(0));
    for (const auto &[x, y, z] : scene.placements) {
      for (int row = 0; row < SpriteH; ++row) {
        const std::size_t at = std::size_t(y + row) * Screen + std::size_t(x);
        const std::uint8_t *idx = scene.indexes.data() + std::size_t(row) * SpriteW;
        for (int part = 0; part < 2; ++part) {
          // Each half of the row loses its first row % 5 pixels. In row 3 the spans cover columns
          // 3 to 31 and 35 to 63, which gives them uneven starts and lengths of 28 to 32.
          const int from = part * SpriteW / 2 + (row % 5), n = SpriteW / 2 - (row % 5);
          if (spans)
            paletteSpan(scene.screen.data() + at + from, scene.depth.data() + at + from, idx + from, n,
                        std::uint16_t(z), scene.palette.data());
          else
            paletteSpanReference(scene.screen.data() + at + from, scene.depth.data() + at + from, idx + from, n,
                                 std::uint16_t(z), scene.palette.data());
        }
      }
    }
    benchmark::DoNotOptimize(scene.screen.data());
  }
  // Counts the pixels offered to the depth test, whether or not they pass: 48 rows of 64 less 186
  // skipped ones make 2886 per sprite.
  std::int64_t pixels = 0;
  for (int row = 0; row < SpriteH; ++row)
    pixels += 2 * (SpriteW / 2 - row % 5);
  setPixelRate(state, pixels * Sprites);
}
BENCHMARK(BM_PalettedSprites)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A loaded paletted image of four 64 × 48 frames, two spans a row, as the image writer stores them.
std::unique_ptr<VID_SOFTWARE> loadedImage(const Scene &scene) {
  vidwriter::VidFile file;
  file.width = SpriteW;
  file.height = SpriteH;
  file.palette = scene.palette;
  for (int f = 0; f < 4; ++f) {
    vidwriter::Frame frame;
    for (int row = 0; row < SpriteH; ++row) {
      const std::uint8_t *idx = scene.indexes.data() + std::size_t(row) * SpriteW;
      // The frame number shifts the pattern, so the four frames differ in their gaps. Row 2 of
      // frame 1 skips 3: the left span holds columns 3 to 31 and the right one 35 to 63, both
      // stored with skip 3.
      const int skip = (row + f) % 5, n = SpriteW / 2 - skip;
      std::vector<std::uint8_t> left(idx + skip, idx + skip + n), right(idx + SpriteW / 2 + skip, idx + SpriteW);
      frame.rows.push_back(
          {vidwriter::Span::indexes(std::uint8_t(skip), left), vidwriter::Span::indexes(std::uint8_t(skip), right)});
    }
    file.frames.push_back(vidwriter::FrameItem::of(frame));
  }
  const auto bytes = file.bytes().value();
  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(bytes.data(), std::uint32_t(bytes.size()));
  // Writing leaves the position at the end, so the stream must be rewound before the resource
  // opens it.
  stream->seek(0);
  auto image = std::make_unique<VID_SOFTWARE>();
  image->size = VECTOR{float(SpriteW), float(SpriteH), 0.0f};
  RESOURCE res;
  if (res.open(stream, RESOURCE::OPEN_READ, RESOURCE::tag("VID ")) && res.findFirstChunk(RESOURCE::tag("HEAD")) == 0) {
    // These steps share the resource's read position: the two bytes of flags come first, then the
    // frame header, then the load itself.
    std::uint16_t flags = 0;
    res.read(&flags, 2);
    image->imageFlags = flags;
    image->readFrameHeader(res);
    image->Load(&res);
  }
  return image;
}

// The same frame walked with the per-pixel rule.
void referenceBlit(const VID_SOFTWARE &image, int frame, int x, int y, std::uint16_t z, Scene &scene) {
  std::size_t size = 0;
  const std::uint8_t *bytes = image.frameBytes(*image.data, frame, size);
  software_frame::Header header;
  if (!bytes || !software_frame::readHeader(bytes, size, header))
    return;
  // The image's frame data begins with the palette, read here directly as 32-bit colours.
  const auto *palette = reinterpret_cast<const std::uint32_t *>(image.data->frameData.data());
  software_frame::forEachSpan(bytes, header, image.imageFlags, [&](int row, int column, int n, const std::uint8_t *px) {
    // Rows from the walk count from the frame's own top, so header.top is added to reach the
    // screen row.
    const std::size_t at = std::size_t(y + header.top + row) * Screen + std::size_t(x + column);
    paletteSpanReference(scene.screen.data() + at, scene.depth.data() + at, px, n, z, palette);
  });
}

// 1,000 sprites of a loaded image per frame into a 1024 × 1024 screen: the image's own drawing
// (palette choice, frame walk, row depths, spans) against the per-pixel walk of the same frames.
void BM_PalettedImageSprites(benchmark::State &state) {
  Scene scene;
  auto image = loadedImage(scene);
  const bool spans = state.range(0) != 0;
  // The target points into the scene's vectors, so they must not be resized while it is in use.
  SoftwareTarget target{scene.screen.data(), Screen, scene.depth.data(), Screen, 0, 0, Screen, Screen};
  std::int64_t pixels = 0;
  // Sums one drawing of each of the four frames. The loop below cycles through them, so 1000
  // sprites draw each frame 250 times, hence the Sprites / 4 in the rate.
  for (int f = 0; f < 4; ++f)
    for (int row = 0; row < SpriteH; ++row)
      pixels += 2 * (SpriteW / 2 - (row + f) % 5);
  for (auto _ : state) {
    std::fill(scene.depth.begin(), scene.depth.end(), std::uint16_t(0));
    int i = 0;
    for (const auto &[x, y, z] : scene.placements) {
      const int frame = i++ & 3;
      if (spans) {
        SpriteFacts sprite;
        // drawSprite takes the sprite's centre and a height, and adding the height to y makes up
        // for the upward shift it causes on screen. A placement at y 100 with depth 80 gets height
        // 10 and y 100 + 24 + 10 = 134.
        sprite.position = VECTOR{float(x + SpriteW / 2), float(y + SpriteH / 2), float(z) / 8.0f};
        sprite.position.y += sprite.position.z;
        sprite.frame = frame;
        image->drawSprite(sprite, VECTOR2{}, Gamma(), target, 0);
      } else {
        // The reference gets the depth in final units: eight per unit of height plus 0x400, so 80
        // becomes 1104. The largest placement gives 5119, well under the cap.
        referenceBlit(*image, frame, x, y, std::uint16_t(std::min(z + 0x400, 0x7FFF)), scene);
      }
    }
    benchmark::DoNotOptimize(scene.screen.data());
  }
  setPixelRate(state, pixels * Sprites / 4);
}
BENCHMARK(BM_PalettedImageSprites)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The screen colour scaling of a whole 1024 × 1024 screen, row by row.
void BM_ScreenModulate(benchmark::State &state) {
  Scene scene;
  std::vector<std::uint32_t> out(scene.screen.size());
  // Index 0 is the lowest byte, while modulateAddSpan takes the highest channel's factor first,
  // hence the reversed order in its call. The screen's grey of 32 becomes 25, 32 and 37.
  const int factors[3] = {200, 256, 300};
  const bool spans = state.range(0) != 0;
  for (auto _ : state) {
    for (int y = 0; y < Screen; ++y) {
      const std::size_t at = std::size_t(y) * Screen;
      if (spans)
        modulateAddSpan(out.data() + at, scene.screen.data() + at, Screen, 0, 0, 0, std::uint16_t(factors[2]),
                        std::uint16_t(factors[1]), std::uint16_t(factors[0]));
      else
        modulateReference(out.data() + at, scene.screen.data() + at, Screen, factors);
    }
    benchmark::DoNotOptimize(out.data());
  }
  setPixelRate(state, std::int64_t(Screen) * Screen);
}
BENCHMARK(BM_ScreenModulate)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScreenShift(benchmark::State &state) {
  Scene scene;
  std::vector<std::uint32_t> out(scene.screen.size());
  // Here the span function takes the shifts in the same order as the reference, lowest byte first.
  // The grey of 32 becomes 16, 32 and 8. Writing to a separate buffer keeps the source the same
  // for each pass.
  const int shifts[3] = {1, 0, 2};
  const bool spans = state.range(0) != 0;
  for (auto _ : state) {
    for (int y = 0; y < Screen; ++y) {
      const std::size_t at = std::size_t(y) * Screen;
      if (spans)
        shiftColorSpan(out.data() + at, scene.screen.data() + at, Screen, shifts[0], shifts[1], shifts[2]);
      else
        shiftReference(out.data() + at, scene.screen.data() + at, Screen, shifts);
    }
    benchmark::DoNotOptimize(out.data());
  }
  setPixelRate(state, std::int64_t(Screen) * Screen);
}
BENCHMARK(BM_ScreenShift)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
