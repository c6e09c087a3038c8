// core::TypeId: a unique number per type, handed out on first use.
#pragma once

#include <atomic>
#include <cstdint>

namespace core {

namespace detail {
inline std::atomic<std::uint32_t> &typeIdCounter() {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}
} // namespace detail

template <class T>
struct TypeId {
  // Numbers start at 1, so that 0 never names a type.
  static std::uint32_t typeId() {
    static const std::uint32_t id = detail::typeIdCounter().fetch_add(1) + 1;
    return id;
  }
};

} // namespace core
