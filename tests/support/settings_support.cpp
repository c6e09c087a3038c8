// Test helpers for the settings store.
#include "support/settings_support.h"

#include "core/crypto/key_material.h"
#include "core/game_thread.h"

namespace test_support {

// Hands out one fixed text of key material, applies it once per process, and ties the game-thread
// role to an object's lifetime.
const char *testKeyMaterialText() {
  return "4B4F5256:5A:"
         "00112233445566778899AABBCCDDEEFF:"
         "0F1E2D3C4B5A69788796A5B4C3D2E1F0:"
         "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF:"
         "13579BDF02468ACE13579BDF02468ACE";
}

void useTestKeyMaterial() {
  // A local static is initialised once, even when several threads race here.
  static const bool configured = core::crypto::configureKeyMaterial(STRING(testKeyMaterialText()));
  (void)configured;
}

GameThreadScope::GameThreadScope() { core::setGameThread(); }

GameThreadScope::~GameThreadScope() { core::clearGameThread(); }

} // namespace test_support
