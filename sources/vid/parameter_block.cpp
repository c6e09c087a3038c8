// Decoding of the three stored layouts of the image parameter block.
#include "vid/parameter_block.h"

#include <cstring>

#include "core/le_reader.h"

namespace {

using BlockReader = core::LittleEndianReader;

} // namespace

// The sizes match what the decoder consumes: version 15 adds two 4-byte speed limits to 688, and
// version 20 two more floats to 696, giving 704. A change to the stored fields must touch both
// functions.
std::size_t parameterBlockSize(int engineVersion) {
  if (engineVersion >= 20)
    return 704;
  if (engineVersion >= 15)
    return 696;
  return 688;
}

// Each read advances the reader, so the statement order is the stored layout.
ParameterBlock decodeParameterBlock(const std::uint8_t *block, int version) {
  ParameterBlock p;
  BlockReader in(block);
  p.layerMask = in.i32();
  p.spriteClass = in.i32();
  p.options = in.u32();
  p.subKind = in.i32();
  // Braced initialisers are evaluated left to right, which keeps the three reads in stored order.
  p.size = {in.f32(), in.f32(), in.f32()};
  p.maxHealth = in.i32();
  p.speed = in.f32();
  if (version >= 15)
    p.speedMax = in.f32();
  p.speed2 = in.f32();
  if (version >= 15)
    p.speed2Max = in.f32();
  p.accel = in.f32();
  p.accel2 = in.f32();
  p.turnRate = in.f32();
  p.weaponNo = in.i32();
  p.range = in.f32();
  p.deathDamageMin = in.f32();
  if (version >= 20) {
    p.deathDamageMax = in.f32();
    // The flag tells a stored 0 from a value the older layouts lack.
    p.hasDeathDamageMax = true;
    p.deathRadius = in.f32();
    p.hasDeathRadius = true;
  }
  p.linkPoint = {in.f32(), in.f32(), in.f32()};
  p.linkVid = in.i32();
  p.bobAmplitude = in.f32();
  p.param2 = in.f32();
  p.param3 = in.f32();
  p.param4 = in.i32();
  p.options2 = in.u32();
  p.param5 = in.i32();
  // These 8 bytes are not decoded, but without the skip noDir and everything after it would be
  // read too early.
  in.skip(8);
  p.noDir = in.i32();
  for (std::int32_t &v : p.noAnimCadr)
    v = in.i32();
  for (std::int32_t &v : p.sfx)
    v = in.i32();
  for (std::int32_t &v : p.animTime)
    v = in.i32();
  for (std::uint32_t &v : p.animParamA)
    v = in.u32();
  for (std::uint32_t &v : p.animParamB)
    v = in.u32();
  for (std::uint32_t &v : p.animParamC)
    v = in.u32();
  for (std::int32_t &v : p.childVid)
    v = in.i32();
  for (std::int32_t &v : p.animParamD)
    v = in.i32();
  for (std::int32_t &v : p.gamma)
    v = in.i32();
  p.scale = {in.f32(), in.f32(), in.f32()};
  return p;
}
