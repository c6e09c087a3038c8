// Conversion of the three stored weapon-record layouts into the one in-memory record.
#include "world/map/weapon_table.h"

#include <cstring>

#include "core/le_reader.h"

namespace {

using RecordReader = core::LittleEndianReader;

// Milliseconds to seconds; "none" stays as it is.
float toSeconds(float value) { return value == 999999.0f ? value : value / 1000.0f; }

// keyStarts to timeKeys, alike in every layout.
void readKeys(RecordReader &in, WeaponRecord &record, bool twice) {
  // Each array is read in full before the next, in stored order, so swapping two loops would hand
  // the wrong words to the fields between them.
  for (float &start : record.keyStarts)
    start = in.f32();
  for (auto &track : record.intKeys)
    for (std::int32_t &value : track)
      value = in.i32();
  // Vector keys are stored by component: the x of all keys, then every y, then every z.
  for (VECTOR &v : record.scaleKeys)
    v.x = in.f32();
  for (VECTOR &v : record.scaleKeys)
    v.y = in.f32();
  for (VECTOR &v : record.scaleKeys)
    v.z = in.f32();
  for (VECTOR &v : record.offsetKeys)
    v.x = in.f32();
  for (VECTOR &v : record.offsetKeys)
    v.y = in.f32();
  for (VECTOR &v : record.offsetKeys)
    v.z = in.f32();
  // Each byte key takes a whole 32-bit word in the file, of which the low 8 bits are kept: 0x12C
  // gives 0x2C.
  for (auto &track : record.byteKeys)
    for (std::uint8_t &value : track)
      value = std::uint8_t(in.u32() & 0xFF);
  for (std::int32_t &value : record.frameTimeKeys)
    value = in.i32();
  for (float &value : record.floatKeys)
    value = in.f32();
  for (float &value : record.timeKeys)
    value = in.f32();
  // The oldest files were converted twice on their way in; their values keep that scale.
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
    // With two passes a stored 5000 becomes 5 and then 0.005, while 999999 comes through both
    // unchanged.
    for (float &value : record.floatKeys)
      value = toSeconds(value);
    for (float &value : record.timeKeys)
      value = toSeconds(value);
  }
  // Neither field is read from the stored record.
  record.lastKey = WeaponRecord::KeyCount - 1;
  record.recordFlags &= ~1u;
}

// The reader comes by value, so a conversion advances its own copy. Each read moves on, so the
// statements must stay in stored order.
WeaponRecord convertCurrent(RecordReader in) {
  WeaponRecord r;
  r.targetMask = in.u32();
  r.options = in.u32();
  r.word2 = in.i32();
  r.mass = in.f32();
  r.pushStrength = in.f32();
  r.thinkPeriod = in.i32();
  r.searchRange = in.f32();
  r.firingRange = in.f32();
  r.aimSpread = in.f32();
  r.burstSize = in.i32();
  r.reference = in.i32();
  r.reloadTime = float(in.i32());
  r.shotInterval = float(in.i32());
  r.word13 = in.i32();
  r.army = in.i32();
  r.spriteParam = in.i32();
  for (std::int32_t &word : r.words16to20)
    word = in.i32();
  r.priority = in.i32();
  r.minRange = in.f32();
  r.keyTime = in.i32();
  readKeys(in, r, false);
  return r;
}

// Burst size and shot interval are not stored here, which is the 8 bytes between 632 and 640.
// Also, reference follows word13.
WeaponRecord convertVersion12(RecordReader in) {
  WeaponRecord r;
  r.targetMask = in.u32();
  r.options = in.u32();
  r.word2 = in.i32();
  r.mass = in.f32();
  r.pushStrength = in.f32();
  r.thinkPeriod = in.i32();
  r.searchRange = in.f32();
  r.firingRange = in.f32();
  r.aimSpread = in.f32();
  r.burstSize = 1;
  r.shotInterval = 0.0f;
  r.reloadTime = float(in.i32());
  r.word13 = in.i32();
  r.reference = in.i32();
  r.army = in.i32();
  r.spriteParam = in.i32();
  for (std::int32_t &word : r.words16to20)
    word = in.i32();
  r.priority = in.i32();
  r.minRange = in.f32();
  r.keyTime = in.i32();
  readKeys(in, r, false);
  return r;
}

// Five words shorter than version 12: no think period, and one of words16to20 instead of five, so
// 632 - 20 = 612 bytes.
WeaponRecord convertOld(RecordReader in) {
  WeaponRecord r;
  r.targetMask = in.u32();
  r.options = in.u32();
  r.word2 = in.i32();
  r.mass = in.f32();
  r.pushStrength = in.f32();
  r.thinkPeriod = 999999;
  r.burstSize = 1;
  r.shotInterval = 0.0f;
  r.searchRange = in.f32();
  r.firingRange = in.f32();
  r.aimSpread = in.f32();
  r.reloadTime = float(in.i32());
  r.word13 = in.i32();
  r.reference = in.i32();
  r.army = in.i32();
  r.spriteParam = in.i32();
  r.words16to20[0] = in.i32();
  r.priority = in.i32();
  r.minRange = in.f32();
  r.keyTime = in.i32();
  readKeys(in, r, true);
  return r;
}

} // namespace

// The size is also the step between records, so these thresholds must match the layout choice in
// convertWeaponRecords.
std::uint32_t storedWeaponRecordSize(int engineVersion) {
  if (engineVersion >= 15)
    return 640;
  if (engineVersion >= 12)
    return 632;
  return 612;
}

std::vector<WeaponRecord> convertWeaponRecords(const std::uint8_t *stored, std::size_t count, int engineVersion) {
  std::vector<WeaponRecord> records;
  if (!stored)
    return records;
  const std::size_t size = storedWeaponRecordSize(engineVersion);
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // For version 12, record 2 starts at byte 2 * 632 = 1264.
    const RecordReader in(stored + i * size);
    if (engineVersion >= 15)
      records.push_back(convertCurrent(in));
    else if (engineVersion >= 12)
      records.push_back(convertVersion12(in));
    else
      records.push_back(convertOld(in));
    // This test is separate from the layout choice: versions 15 to 19 use the current layout and
    // still get the shift, so a mask of 5 becomes 10.
    if (engineVersion < 20)
      records.back().targetMask <<= 1;
  }
  return records;
}
