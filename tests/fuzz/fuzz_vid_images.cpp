// libFuzzer target: any bytes as a sprite-image file; the head flags pick the image class as the map
// does. Every frame is drawn at clipped and unclipped places, army palettes and recolouring run, the
// data is released and taken back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"
#include "vid/vid_light.h"
#include "vid/vid_software.h"
#include "support/vid_version_world.h"

namespace {

constexpr int Side = 48;

void drawSoftware(VID_SOFTWARE &image) {
  std::vector<std::uint32_t> pixels(Side * Side);
  std::vector<std::uint16_t> depth(Side * Side);
  SoftwareTarget target{pixels.data(), Side, depth.data(), Side, 4, 4, Side - 4, Side - 4};
  // Frames past the end all draw the last one; a few of them are enough.
  const int frames = std::min<int>(image.noCadr, 64);
  for (int f = -1; f <= frames; ++f) {
    SpriteFacts sprite;
    sprite.frame = f;
    sprite.army = f & 7;
    sprite.position = VECTOR{float(f * 7 % 60), float(f * 5 % 60), float(f & 3)};
    if (f & 1)
      sprite.ownGamma = sprite.gamma = Gamma(0, 10, -10, 5);
    image.drawSprite(sprite, VECTOR2{}, Gamma(0, 0, 0, (f & 2) ? 9 : 0), target, std::uint32_t(f) * 97);
  }
  if (image.getType() == VID::TYPE_HARDWARE_Z && image.frameBox[0] > 0 && image.frameBox[1] > 0 &&
      image.frameBox[0] <= 512 && image.frameBox[1] <= 512) {
    std::vector<std::uint16_t> texels(std::size_t(image.frameBox[0]) * std::size_t(image.frameBox[1]));
    for (int f = 0; f < frames; ++f)
      static_cast<VID_HARDWARE_Z &>(image).fillDepthFaded(f, -3, 5, 40, depth.data(), Side, Side, Side, texels.data(),
                                                          image.frameBox[0]);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 18)
    return 0;
  static const bool quiet = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    return true;
  }();
  (void)quiet;
  // The newest engine version, so that link points are read too.
  const test::VidVersionWorld world(20);

  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(data, std::uint32_t(size));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, RESOURCE::tag("VID ")) || res.findFirstChunk(RESOURCE::tag("HEAD")) != 0)
    return 0;
  std::uint16_t flags = 0;
  res.read(&flags, 2);

  std::unique_ptr<VID> image;
  if (flags & 0x80)
    image = std::make_unique<VID_LIGHT>();
  else if ((flags & 0x26) == 0x26)
    image = std::make_unique<VID_HARDWARE_Z>();
  else if (size & 1)
    image = std::make_unique<VID_SOFTWARE16>();
  else
    image = std::make_unique<VID_SOFTWARE>();
  image->imageFlags = flags;
  image->readFrameHeader(res);
  image->options |= imageBit(ImageOption::KeepsDepth);
  image->size = VECTOR{16.0f, 16.0f, float(size & 31)};
  image->Load(&res);

  if (auto *light = dynamic_cast<VID_LIGHT *>(image.get())) {
    for (int f = -1; f <= std::min<int>(light->noCadr, 64) + 1; ++f) {
      SpriteFacts sprite;
      sprite.frame = f;
      LightRequest request;
      light->lightFor(sprite, Gamma(0, 1, 2, 3), 20, 0, 1.0f, request);
    }
  } else if (auto *software = dynamic_cast<VID_SOFTWARE *>(image.get())) {
    drawSoftware(*software);
    std::unique_ptr<VID> sharer(software->clone());
    software->SetGamma(Gamma(0, 20, 0, -20), 1);
    software->SetGamma(Gamma(0, -5, 5, 0), 4);
    software->SetReColorForArmy(0xFF00FF00u);
    drawSoftware(*software);
    software->releaseData();
    drawSoftware(*static_cast<VID_SOFTWARE *>(sharer.get()));
    software->ensureData();
    drawSoftware(*software);
    software->firstFrameRecordCount();
  }
  return 0;
}
