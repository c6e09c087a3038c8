// core::LittleEndianReader: little-endian reads at a running offset over bytes the caller has checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core {

// Assembles each value from the bytes at the offset and then advances it, so calls must follow the
// order of the fields in the data.
class LittleEndianReader {
public:
  explicit LittleEndianReader(const std::uint8_t *data) : data_(data) {}
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= std::uint32_t(data_[offset_ + std::size_t(i)]) << (8 * i);
    offset_ += 4;
    return value;
  }
  std::int32_t i32() { return std::int32_t(u32()); }
  float f32() {
    const std::uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  void skip(std::size_t count) { offset_ += count; }
  std::size_t offset() const { return offset_; }

private:
  const std::uint8_t *data_;
  std::size_t offset_ = 0;
};

} // namespace core
