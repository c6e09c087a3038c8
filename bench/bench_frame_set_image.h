// Frame-set images the drawing benchmarks make: the file saved beside the figures, then read as the engine reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "reswriter/res_writer.h"
#include "vid/vid_surface.h"
#include "vidwriter/frame_set_writer.h"

namespace bench {

// Saves the file at `path` and loads its frames into `image` from the same bytes; `image` stays empty when
// they do not read as a frame set.
inline void loadFrameSet(VID_SURFACE &image, const vidwriter::FrameSetFile &file, const std::string &path) {
  const reswriter::Bytes bytes = file.bytes();
  reswriter::saveFile(path, bytes);
  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(bytes.data(), std::uint32_t(bytes.size()));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, RESOURCE::tag("VID ")) || res.findFirstChunk(RESOURCE::tag("HEAD")))
    return;
  std::uint16_t flags = 0;
  res.read(&flags, 2);
  image.imageFlags = flags;
  image.readFrameHeader(res);
  image.fileName = path.c_str();
  image.rememberPositionInRes(&res);
  image.Load(&res);
}

} // namespace bench
