// CONSTANT: reading the 26 game constants and scaling the ones stored in thousandths or millionths.
#include "world/map/constant.h"

#include <bit>

#include "core/log.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "world/map/map_stream.h"

namespace {

// How a field is kept: as stored, as a float bit pattern, or a stored integer scaled down.
enum class Kind { Stored, Float, Thousandths, Millionths };

constexpr Kind kindOf(int index) {
  switch (index) {
  case 0:
  case 1:
  case 24: return Kind::Thousandths;
  case 2:
  case 3: return Kind::Millionths;
  case 7: return Kind::Float;
  default: return Kind::Stored;
  }
}

// Field 8 below engine version 20 does not come from the file.
float builtInPushFriction(int engineVersion) {
  if (engineVersion <= 12)
    return 600.0f;
  if (engineVersion <= 15)
    return 15000.0f;
  return 0.0f;
}

} // namespace

CONSTANT::CONSTANT(RESOURCE *res, int engineVersion) {
  if (!res || !res->isOpen() || res->findFirstChunk(resourceTag("CNST")) != 0) {
    KLOG_ERROR << "Can't find CNST section";
    updateViews();
    return;
  }
  mapstream::ItemReader record(*res);
  std::array<bool, FieldCount> stored{};
  for (int i = 0; i < FieldCount; ++i)
    stored[std::size_t(i)] = record.get(words[std::size_t(i)]);

  for (int i = 0; i < FieldCount; ++i) {
    if (!stored[std::size_t(i)] || i == 8 || i == 10)
      continue;
    const std::int32_t value = intField(i);
    switch (kindOf(i)) {
    case Kind::Thousandths: setFloat(i, float(value) / 1000.0f); break;
    case Kind::Millionths: setFloat(i, float(value) / 1000000.0f); break;
    case Kind::Float:
      if (floatField(i) == 0.0f)
        setFloat(i, 1.0f);
      break;
    case Kind::Stored: break;
    }
  }
  const float friction =
      engineVersion >= 20 ? (stored[8] ? float(intField(8)) : 0.0f) : builtInPushFriction(engineVersion);
  setFloat(8, friction / 1000000.0f);
  // Read and dropped: the map clears it.
  words[10] = 0;
  updateViews();
}

void CONSTANT::updateViews() {
  maxScrollX = floatField(0);
  maxScrollY = floatField(1);
  gravity1 = floatField(2);
  gravity2 = floatField(3);
  healthFactor = floatField(7);
  pushFriction = floatField(8);
  heroGamma = intField(20);
  criticalFactor = floatField(24);
}

CONSTANT *CONSTANT::fromResource(RESOURCE *res) {
  MAP *map = MAP::instancePtr();
  return new CONSTANT(res, map ? map->getEngineVersion() : 10);
}

std::int32_t CONSTANT::intField(int index) const { return std::int32_t(words.at(std::size_t(index))); }

float CONSTANT::floatField(int index) const { return std::bit_cast<float>(words.at(std::size_t(index))); }

void CONSTANT::setFloat(int index, float value) { words.at(std::size_t(index)) = std::bit_cast<std::uint32_t>(value); }
