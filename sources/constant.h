// CONSTANT: the game constants of the main container, as far as the world reads them.
#pragma once

#include <cstdint>
#include <vector>

class RESOURCE;

struct CONSTANT {
  // The constants of the main container's 'CNST' section; defaults, with an error record, when it
  // has none.
  static CONSTANT *fromResource(RESOURCE *res);
  // The stored record word by word.
  std::vector<std::uint32_t> words = std::vector<std::uint32_t>(16, 0);

  float maxScrollX = 0.0f;
  float maxScrollY = 0.0f;
  // Packed colour offset of the local hero while it is drawn; 0 for none.
  std::int32_t heroGamma = 0;
  float healthFactor = 1.0f;
  float gravity1 = 0.0f;
  float gravity2 = 0.0f;
  float criticalFactor = 1.0f;
  float pushFriction = 0.0f;
};
