// Region records and the stored bytes of terrain sprites.
#include "worldwriter/region_writer.h"

namespace worldwriter {

// Writes region records, whose width and height are whole numbers before version 10 and floats
// from then on, and the stored bytes of terrain sprites.
Bytes regionRecord(const StoredRegion &region, int version) {
  reswriter::ByteBuilder out;
  out.u32(region.flags).i32(region.target).i32(region.current).u32(region.colour);
  if (version < 10)
    out.i32(reswriter::wholeNumber(region.width)).i32(reswriter::wholeNumber(region.height));
  else
    out.f32(region.width).f32(region.height);
  out.u32(region.word).i32(region.image);
  for (const StoredRegion::Pair &pair : region.pairs)
    out.i32(pair.source).i32(pair.replacement);
  return out.take();
}

// Up to version 7 a terrain sprite stores one byte, later two, each holding the same value.
Bytes terrainStoredBytes(int version, std::uint8_t value) { return Bytes(version <= 7 ? 1u : 2u, value); }

} // namespace worldwriter
