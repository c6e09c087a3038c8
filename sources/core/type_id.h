// core::TypeId: a process-unique number per type, compared only inside the process.
#pragma once

#include <cstdint>
#include <typeinfo>

namespace core {

template <class T>
struct TypeId {
  // The name hash (h = h × 0x1003F + signed byte), computed once under the static's one-time guard.
  static unsigned int typeId() {
    static const unsigned int id = [] {
      std::uint32_t h = 0;
      for (const char *p = typeid(T).name(); *p; ++p)
        h = h * 0x1003Fu + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
      return h;
    }();
    return id;
  }
};

} // namespace core
