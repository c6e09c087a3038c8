// libFuzzer target: any bytes as a hardware-image file. The head flags choose the texture formats,
// depth pictures, palettes, coding and record form; every texture is uploaded on a headless context
// (DXT both compressed and decoded on the CPU), every frame is drawn (pieces batched, depth pictures
// into a software depth buffer), then the image is cloned, released and reacquired.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"
#include "opengles/opengles.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "support/gl_context.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

// The renderer without a window: a view of 960 × 540 with its software depth buffer.
struct Screen {
  OpenGLES graph;
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(960 * 540);
  Screen() {
    const float viewport[4] = {0, 0, 960, 540};
    std::copy(viewport, viewport + 4, graph.viewport);
    graph.softwareZBuffer = depth.data();
    graph.softwareZBufferWidth = 960;
    graph.softwareZBufferHeight = 540;
    opengles::softwareClipWindow() = {0, 0, 960, 540};
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 19)
    return 0;
  static const bool ready = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    return test_support::HeadlessGl::shared().valid();
  }();
  if (!ready)
    return 0;

  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(data, std::uint32_t(size));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, RESOURCE::tag("VID ")) || res.findFirstChunk(RESOURCE::tag("HEAD")) != 0)
    return 0;
  std::uint16_t flags = 0;
  res.read(&flags, 2);

  opengles::setDxtOnCpu((size & 1) != 0);
  auto image = std::make_unique<VID_HARDWARE>();
  image->fileName = "fuzz.vid";
  image->imageFlags = flags;
  image->readFrameHeader(res);
  image->rememberPositionInRes(&res);
  image->Load(&res);
  image->updateLayer();
  for (int f = -1; f <= 8; ++f) {
    image->frameValue(f, 1.0f, 2.0f);
    for (const VID_TEXCOOR *p = image->piece(f); p; p = p->next() ? image->piece(p->next()) : nullptr) {
      image->texture(p->texture());
      if (p->height() == 0)
        break;
    }
  }
  static Screen screen;
  SpriteFacts facts;
  facts.image = image.get();
  facts.hasExtension = true;
  facts.position = VECTOR{float(size % 700), float(size % 500), float(size % 40)};
  facts.lastPosition = VECTOR{0.0f, 0.0f, 0.0f};
  facts.scale = VECTOR{(size & 2) != 0 ? 1.5f : 1.0f, (size & 4) != 0 ? 0.5f : 1.0f, 1.0f};
  image->options |= (size & 8) != 0 ? (1u << 21) : 0u;
  for (int f = -1; f <= 8; ++f) {
    facts.frame = f;
    image->drawSprite(facts, nullptr);
  }
  opengles::spriteBatch().clear();
  std::unique_ptr<VID> copy(image->clone());
  image->releaseData();
  static_cast<VID_HARDWARE *>(copy.get())->releaseData();
  opengles::setDxtOnCpu(false);
  return 0;
}
