// Stored weapon records (640, 632, 612 bytes), image parameter blocks (704, 696, 688 bytes) and 'OBJ ' items.
#include "worldwriter/world_writer.h"

#include <algorithm>

namespace worldwriter {

// Serialises weapon records, image parameter blocks, 'OBJ ' items and saved sprite states field by
// field, in the order the files keep them. For the first two, a layout-size function maps an
// engine version to a byte count, and that count then selects which fields are written. Saved
// sprite states take the map version directly. The order of the calls is the file format itself,
// so moving or dropping one shifts everything after it.
Bytes weaponRecord(const StoredWeapon &w, std::uint32_t layoutSize) {
  reswriter::ByteBuilder out;
  out.u32(w.targetMask).u32(w.options).i32(w.word2).f32(w.mass).f32(w.pushStrength);
  if (layoutSize == 640) {
    out.i32(w.thinkPeriod).f32(w.searchRange).f32(w.firingRange).f32(w.aimSpread);
    out.i32(w.burstSize).i32(w.reference).i32(w.reloadTime).i32(w.shotInterval).i32(w.word13);
    out.i32(w.army).i32(w.spriteParam);
    for (std::int32_t word : w.words16to20)
      out.i32(word);
  } else if (layoutSize == 632) {
    // Eight bytes shorter than 640 because burstSize and shotInterval are missing. The order
    // differs too: reloadTime and word13 come before reference.
    out.i32(w.thinkPeriod).f32(w.searchRange).f32(w.firingRange).f32(w.aimSpread);
    out.i32(w.reloadTime).i32(w.word13).i32(w.reference).i32(w.army).i32(w.spriteParam);
    for (std::int32_t word : w.words16to20)
      out.i32(word);
  } else {
    // Any size other than 640 or 632 ends up here. Without thinkPeriod and four of the five extra
    // words the record is 20 bytes shorter than 632.
    out.f32(w.searchRange).f32(w.firingRange).f32(w.aimSpread);
    out.i32(w.reloadTime).i32(w.word13).i32(w.reference).i32(w.army).i32(w.spriteParam);
    out.i32(w.words16to20[0]);
  }
  out.i32(w.priority).f32(w.minRange).i32(w.keyTime);
  for (float start : w.keyStarts)
    out.f32(start);
  for (const auto &track : w.intKeys)
    for (std::int32_t value : track)
      out.i32(value);
  // Keys are held as x, y, z triples but stored by axis: eight x values, then eight y, then eight
  // z.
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

std::uint32_t weaponLayoutSize(int engineVersion) {
  if (engineVersion >= 15)
    return 640;
  return engineVersion >= 12 ? 632 : 612;
}

std::uint32_t parameterLayoutSize(int engineVersion) {
  if (engineVersion >= 20)
    return 704;
  return engineVersion >= 15 ? 696 : 688;
}

Bytes parameterBlock(const StoredParameters &p, std::uint32_t layoutSize) {
  reswriter::ByteBuilder out;
  out.i32(p.layerMask).i32(p.spriteClass).u32(p.options).i32(p.subKind);
  for (float v : p.size)
    out.f32(v);
  out.i32(p.maxHealth).f32(p.speed);
  // Each size test adds to the 688-byte base: the two speed maxima make 696, and the two death
  // fields further down make 704.
  if (layoutSize >= 696)
    out.f32(p.speedMax);
  out.f32(p.speed2);
  if (layoutSize >= 696)
    out.f32(p.speed2Max);
  out.f32(p.accel).f32(p.accel2).f32(p.turnRate).i32(p.weaponNo).f32(p.range).f32(p.deathDamageMin);
  if (layoutSize >= 704)
    out.f32(p.deathDamageMax).f32(p.deathRadius);
  for (float v : p.linkPoint)
    out.f32(v);
  out.i32(p.linkVid).f32(p.bobAmplitude).f32(p.param2).f32(p.param3).i32(p.param4).u32(p.options2).i32(p.param5);
  // These eight bytes belong to all three layouts; without them noDir and everything behind it
  // would sit too early.
  out.fill(8);
  out.i32(p.noDir);
  for (std::int32_t v : p.noAnimCadr)
    out.i32(v);
  for (std::int32_t v : p.sfx)
    out.i32(v);
  for (std::int32_t v : p.animTime)
    out.i32(v);
  for (float v : p.animParamA)
    out.f32(v);
  for (float v : p.animParamB)
    out.f32(v);
  for (float v : p.animParamC)
    out.f32(v);
  for (std::int32_t v : p.childVid)
    out.i32(v);
  for (std::int32_t v : p.animParamD)
    out.i32(v);
  for (std::int32_t v : p.gamma)
    out.i32(v);
  for (float v : p.scale)
    out.f32(v);
  return out.take();
}

Bytes objItem(std::int32_t number, std::string_view name, const StoredParameters &parameters, std::uint32_t layoutSize,
              std::string_view fileName) {
  reswriter::ByteBuilder out;
  // The item does not state the block's size, so a reader can find the file name only if
  // layoutSize matches the layout it expects.
  out.i32(number).text(name).u8('\n').bytes(parameterBlock(parameters, layoutSize)).text(fileName).u8('\n');
  return out.take();
}

} // namespace worldwriter

namespace worldwriter {

Bytes savedSpriteState(const StoredSpriteState &state, int version) {
  reswriter::ByteBuilder out;
  if (version >= 19)
    out.i32(state.paramValue);
  std::size_t lists = state.lists.size();
  if (version >= 17) {
    // A declared count changes only this number; the loop below still writes the lists that really
    // exist.
    out.i32(state.declaredListCount ? *state.declaredListCount : std::int32_t(lists));
  } else {
    // Before version 17 there is no list count, just one list. When the state has none, the zero
    // stands as that list's entry count.
    lists = std::min<std::size_t>(lists, 1);
    if (lists == 0)
      out.i32(0);
  }
  for (std::size_t i = 0; i < lists; ++i) {
    // Each entry takes four words, so a list of two entries is 4 + 32 = 36 bytes.
    out.i32(std::int32_t(state.lists[i].size()));
    for (const auto &act : state.lists[i])
      for (std::int32_t word : act)
        out.i32(word);
  }
  if (version >= 12) {
    out.i32(std::int32_t(state.intList.size()));
    for (std::int32_t v : state.intList)
      out.i32(v);
  }
  // An unset line still costs one line feed from version 17 on, and nothing before that.
  if (state.parameterLine || version >= 17) {
    const std::string line = state.parameterLine.value_or("") + "\n";
    out.bytes(Bytes(line.begin(), line.end()));
  }
  return out.take();
}

Bytes spriteDataItem(std::int32_t spriteId, const Bytes &state) {
  reswriter::ByteBuilder out;
  out.i32(spriteId).bytes(state);
  return out.take();
}

} // namespace worldwriter
