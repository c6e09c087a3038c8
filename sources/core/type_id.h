// core::TypeId: one number per type for the whole run, from the hash of the type's id-function signature.
#pragma once

#include <cstdint>

namespace core {

template <class T>
struct TypeId {
  static std::uint32_t typeId() {
    static const std::uint32_t id = hash(__PRETTY_FUNCTION__);
    return id;
  }

private:
  // The engine's string hash, bytes taken as signed characters.
  static std::uint32_t hash(const char *text) {
    std::uint32_t h = 0;
    for (; *text; ++text)
      h = h * 0x1003Fu + std::uint32_t(std::int32_t(static_cast<signed char>(*text)));
    return h;
  }
};

} // namespace core
