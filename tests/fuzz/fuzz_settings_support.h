// Shared by the settings fuzz targets: fixed key material and a store over a memory back end.
#pragma once

#include <memory>

#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "core/log.h"
#include "core/memory_registry_p.h"
#include "core/registry.h"

namespace fuzz {

// Once per process: the ciphers are keyed from fixed material (no key file is made), logging is quiet
// and this thread is the game-loop thread, as where dumps are restored.
inline void settingsOnce() {
  static const bool ready = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    core::setGameThread();
    return core::crypto::configureKeyMaterial(
        "0A0B0C0D:11:00112233445566778899AABBCCDDEEFF:FFEEDDCCBBAA99887766554433221100:"
        "0123456789ABCDEF0123456789ABCDEF:FEDCBA9876543210FEDCBA9876543210");
  }();
  (void)ready;
}

inline std::unique_ptr<core::Registry> memoryStore() {
  settingsOnce();
  return std::make_unique<core::Registry>(
      [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
}

} // namespace fuzz
