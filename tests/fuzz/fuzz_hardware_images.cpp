// libFuzzer target: any bytes as a hardware-image file. The head flags choose the texture formats,
// depth pictures, palettes, coding and record form; every texture is uploaded on a headless context
// (DXT both compressed and decoded on the CPU), then the image is cloned, released and reacquired.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"
#include "opengles/texture.h"
#include "support/gl_context.h"
#include "vid/vid_hardware.h"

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
  std::unique_ptr<VID> copy(image->clone());
  image->releaseData();
  static_cast<VID_HARDWARE *>(copy.get())->releaseData();
  opengles::setDxtOnCpu(false);
  return 0;
}
