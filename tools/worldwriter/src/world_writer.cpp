// Stored weapon records in the 640-, 632- and 612-byte layouts.
#include "worldwriter/world_writer.h"

namespace worldwriter {

Bytes weaponRecord(const StoredWeapon &w, std::uint32_t layoutSize) {
  reswriter::ByteBuilder out;
  out.u32(w.targetMask).u32(w.options).i32(w.word2).f32(w.mass).f32(w.pushStrength);
  if (layoutSize == 640) {
    out.i32(w.word5).f32(w.searchRange).f32(w.firingRange).f32(w.word8);
    out.i32(w.burstSize).i32(w.reference).i32(w.reloadTime).i32(w.shotInterval).i32(w.word13);
    out.i32(w.army).i32(w.spriteParam);
    for (std::int32_t word : w.words16to20)
      out.i32(word);
  } else if (layoutSize == 632) {
    out.i32(w.word5).f32(w.searchRange).f32(w.firingRange).f32(w.word8);
    out.i32(w.reloadTime).i32(w.word13).i32(w.reference).i32(w.army).i32(w.spriteParam);
    for (std::int32_t word : w.words16to20)
      out.i32(word);
  } else {
    out.f32(w.searchRange).f32(w.firingRange).f32(w.word8);
    out.i32(w.reloadTime).i32(w.word13).i32(w.reference).i32(w.army).i32(w.spriteParam);
    out.i32(w.words16to20[0]);
  }
  out.i32(w.priority).f32(w.minRange).i32(w.keyTime);
  for (float start : w.keyStarts)
    out.f32(start);
  for (const auto &track : w.intKeys)
    for (std::int32_t value : track)
      out.i32(value);
  for (int axis = 0; axis < 3; ++axis)
    for (const auto &key : w.scaleKeys)
      out.f32(key[std::size_t(axis)]);
  for (int axis = 0; axis < 3; ++axis)
    for (const auto &key : w.offsetKeys)
      out.f32(key[std::size_t(axis)]);
  for (const auto &track : w.byteKeys)
    for (std::int32_t value : track)
      out.i32(value);
  for (std::int32_t value : w.frameTimeKeys)
    out.i32(value);
  for (float value : w.floatKeys)
    out.f32(value);
  for (float value : w.timeKeys)
    out.f32(value);
  return out.take();
}

} // namespace worldwriter
