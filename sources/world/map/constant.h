// CONSTANT: the numeric game constants of the installation, read from the main container's 'CNST' section.
#pragma once

#include <array>
#include <cstdint>

class RESOURCE;

struct CONSTANT {
  static constexpr int FieldCount = 26;

  // A stand-in without a container: zero fields, neutral factors.
  CONSTANT() = default;
  // Reads 'CNST' from the container; field 8 follows the configured engine version. Fields a missing
  // or short section does not give stay zero.
  CONSTANT(RESOURCE *res, int engineVersion);
  // The constants of the container for the running map's engine version.
  static CONSTANT *fromResource(RESOURCE *res);

  // The fields in memory form, 0 to 25 in file order; floats keep their bit patterns.
  std::array<std::uint32_t, FieldCount> words{};
  std::int32_t intField(int index) const;
  float floatField(int index) const;

  // Named views of the fields the world reads (filled on reading).
  // Fields 0 and 1: the highest scroll speeds.
  float maxScrollX = 0.0f;
  float maxScrollY = 0.0f;
  // Field 20: packed colour offset of the local hero while it is drawn; 0 for none.
  std::int32_t heroGamma = 0;
  // Field 7: the factor of every image's integer parameters such as its maximum health.
  float healthFactor = 1.0f;
  // Fields 2 and 3: gravities per millisecond squared.
  float gravity1 = 0.0f;
  float gravity2 = 0.0f;
  // Field 24: above 1.0 critical hits are possible.
  float criticalFactor = 1.0f;
  // Field 8: friction of the push velocity per millisecond.
  float pushFriction = 0.0f;

private:
  void setFloat(int index, float value);
  void updateViews();
};
