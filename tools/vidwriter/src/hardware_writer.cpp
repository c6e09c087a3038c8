// Hardware-image files: 'SURF' textures and 'DATA' pieces.
#include "vidwriter/hardware_writer.h"

#include "reswriter/res_writer.h"

namespace vidwriter {

using reswriter::ByteBuilder;
using reswriter::ResWriter;

SurfTexture SurfTexture::words(std::int16_t width, std::int16_t height, const std::vector<std::uint16_t> &texels) {
  SurfTexture t;
  t.width = width;
  t.height = height;
  ByteBuilder out;
  for (std::uint16_t v : texels)
    out.u16(v);
  t.data = out.take();
  return t;
}

// Yields nothing when Coded is set without a colour encoder, or with DepthPictures but no depth
// encoder; this is checked before the encoders are dereferenced below.
std::optional<Bytes> surfItem(std::uint16_t flags, const std::vector<SurfTexture> &textures,
                              std::optional<std::int16_t> count, BlockEncoder *colour, BlockEncoder *depth) {
  const bool coded = (flags & Coded) != 0;
  const bool withDepth = (flags & DepthPictures) != 0;
  if (coded && (!colour || (withDepth && !depth)))
    return std::nullopt;
  ByteBuilder out;
  // Depth pictures count as pictures of their own, so 3 textures give 6 here unless `count`
  // overrides it.
  out.u16(std::uint16_t(count.value_or(std::int16_t(textures.size() * (withDepth ? 2 : 1)))));
  for (const SurfTexture &t : textures) {
    out.u16(std::uint16_t(t.width)).u16(std::uint16_t(t.height));
    if ((flags & Paletted) != 0) {
      Bytes palette = t.palette;
      // Pads a short palette with zeros and cuts a long one, so the size field that follows sits
      // at a fixed distance.
      palette.resize(768, 0);
      out.bytes(palette);
    }
    // The size is that of the data before encoding, even when encoded bytes follow.
    out.i32(t.declaredSize.value_or(std::int32_t(t.data.size())));
    out.bytes(coded ? colour->encode(t.data) : t.data);
    if (withDepth) {
      out.i32(t.declaredDepthSize.value_or(std::int32_t(t.depth.size())));
      out.bytes(coded ? depth->encode(t.depth) : t.depth);
    }
  }
  return out.take();
}

// A record takes 4 + 8 * 2 = 20 bytes in the file form and 9 * 4 = 36 in the memory form, where
// negative fields are sign-extended: -1 becomes 0xFFFFFFFF.
Bytes pieceItem(const std::vector<PieceRecord> &records, bool memoryForm) {
  ByteBuilder out;
  for (const PieceRecord &r : records) {
    out.i32(r.raw);
    const std::int16_t fields[8] = {r.texture, r.srcX, r.srcY, r.width, r.height, r.dx, r.dy, r.next};
    for (std::int16_t f : fields) {
      if (memoryForm)
        out.i32(f);
      else
        out.u16(std::uint16_t(f));
    }
  }
  return out.take();
}

std::optional<Bytes> HardwareFile::bytes(BlockEncoder *colour, BlockEncoder *depth) const {
  ResWriter file = ResWriter::res("VID ");
  file.items("HEAD", {headItem(flags, defaultAnimTime, frameCount, width, height)});
  if (writeSurf) {
    auto surf = surfItem(flags, textures, count, colour, depth);
    if (!surf)
      return std::nullopt;
    file.items("SURF", {*surf});
  }
  if (writeData) {
    const Bytes item = pieceItem(records, (flags & MemoryRecords) != 0);
    // A declared size needs the lower-level call, so the item is first laid out as chunk data by
    // itemData.
    if (declaredDataSize)
      file.chunkWithSize("DATA", *declaredDataSize, ResWriter::itemData({item}));
    else
      file.items("DATA", {item});
  }
  return file.bytes();
}

} // namespace vidwriter
