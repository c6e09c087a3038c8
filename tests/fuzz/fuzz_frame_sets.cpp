// libFuzzer target: any bytes as a frame-set file. The head chooses the pixel format, mesh type and
// the flags of palette, normals, material, depth, shadows and link points; the image loads from the
// file, uploads every frame, compacts, composes each frame into a tile, and is cloned and released.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"
#include "graph/vid_texcoor.h"
#include "opengles/texture.h"
#include "support/gl_context.h"
#include "vid/vid_surface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 18)
    return 0;
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("korvane_fuzz_frame_set_" + std::to_string(::getpid()) + ".vid")).string();
  static const bool ready = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    return test_support::HeadlessGl::shared().valid();
  }();
  if (!ready)
    return 0;
  // The image reads its data from its file, the head from the container.
  if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(data, std::uint32_t(size));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, RESOURCE::tag("VID ")) || res.findFirstChunk(RESOURCE::tag("HEAD")) != 0)
    return 0;
  std::uint16_t flags = 0;
  res.read(&flags, 2);

  auto image = std::make_unique<VID_SURFACE>();
  image->fileName = path.c_str();
  image->imageFlags = flags;
  image->readFrameHeader(res);
  if (image->noCadr > 64)
    return 0;
  image->options |= imageBit(ImageOption::KeepsDepth);
  image->rememberPositionInRes(&res);
  image->Load(&res);
  image->updateLayer();

  VID_TEXCOOR record;
  record.values[VID_TEXCOOR::Width] = 32;
  record.values[VID_TEXCOOR::Height] = 32;
  TEXTURE colour(32, 32, AS_RGBA, TEXTURE::MemoryOnly);
  TEXTURE depth(32, 32, AS_D16, TEXTURE::MemoryOnly);
  for (int i = 0; i < image->frameCount(); ++i) {
    SpriteInfo info;
    info.vid = image.get();
    info.ext = std::make_shared<SpriteInfo::DR2ExtensionData>();
    info.position = VECTOR{float(i % 40) - 4.0f, float(i % 37), 0.0f};
    info.frame = std::int16_t(i);
    // Every other frame takes the turned and scaled path.
    if (i % 2)
      info.ext->scale = VECTOR{0.5f, 1.5f, 1.0f};
    image->DrawToVid(info, &record, &colour, &depth);
  }
  for (int i = 0; i < image->frameCount(); i += 2)
    image->SetTextureToDevice(*image->frame(i), 0, false);
  image->tactUpkeep();
  for (int i = 1; i < image->frameCount(); i += 2)
    image->SetTextureToDevice(*image->frame(i), 0, false);
  image->tactUpkeep();
  image->hasTranslucentPalette();
  if (flags & IsPaletteType)
    image->SetReColorForArmy(0xFF102030u);
  std::unique_ptr<VID> copy(image->clone());
  image->releaseData();
  static_cast<VID_SURFACE *>(copy.get())->releaseData();
  return 0;
}
