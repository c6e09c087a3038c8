// Bounded little-endian reading of one item of a map container, so no reader runs past its section.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/resource.h"

namespace mapstream {

// Reads a little-endian value; false (value untouched) when the stream has too few bytes.
template <class T>
bool get(BaseStream &stream, T &value) {
  static_assert(std::is_arithmetic_v<T>);
  std::uint8_t bytes[sizeof(T)];
  if (stream.readExact(bytes, sizeof(T)) != 0)
    return false;
  using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                  std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;
  static_assert(sizeof(Bits) == sizeof(T));
  Bits bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bits = Bits(bits | Bits(Bits(bytes[i]) << (8 * i)));
  value = std::bit_cast<T>(bits);
  return true;
}

// The current item of the container (the chunk's data for chunks without items) as a stream that
// ends where the item ends. Positions are those of the container's stream.
class ItemReader : public BaseStream {
public:
  explicit ItemReader(RESOURCE &res) : res_(res) { reset(); }
  // A reader of the bytes begin .. end of the container's stream, standing at begin.
  ItemReader(RESOURCE &res, std::uint64_t begin, std::uint64_t end) : res_(res) { bound(begin, end); }

  void bound(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = std::max(begin, end);
    res_.seek(std::uint32_t(std::min<std::uint64_t>(begin_, UINT32_MAX)));
  }
  std::uint64_t begin() const { return begin_; }
  std::uint64_t end() const { return end_; }

  // Bounds the reader to the container's current item and stands at its first byte.
  void reset() {
    if (res_.signature == RESOURCE::SIGNATURE_RES) {
      begin_ = std::uint64_t(res_.itemPos) + 4;
      end_ = begin_ + res_.itemSize;
    } else {
      begin_ = std::uint64_t(res_.chunkPos) + 8;
      end_ = begin_ + res_.chunkSize;
    }
    res_.seek(std::uint32_t(std::min<std::uint64_t>(begin_, UINT32_MAX)));
  }
  template <class T>
  bool get(T &value) {
    return mapstream::get(*this, value);
  }
  // The item's byte count.
  std::uint32_t length() const { return std::uint32_t(end_ - begin_); }

  std::uint32_t read(void *buffer, std::uint32_t count) override {
    const std::uint64_t position = res_.tell();
    if (position < begin_ || position >= end_)
      return 0;
    return res_.read(buffer, std::uint32_t(std::min<std::uint64_t>(count, end_ - position)));
  }
  std::uint32_t write(const void *, std::uint32_t) override { return 0; }
  std::uint32_t tell() const override { return res_.tell(); }
  // The position of the item's end, so that tell() < size() says bytes are left.
  std::uint32_t size() const override { return std::uint32_t(std::min<std::uint64_t>(end_, UINT32_MAX)); }
  std::uint32_t seek(std::uint32_t position) override {
    return res_.seek(std::uint32_t(std::clamp<std::uint64_t>(position, begin_, end_)));
  }
  std::uint32_t skip(std::int32_t distance) override {
    return seek(std::uint32_t(std::clamp<std::int64_t>(std::int64_t(tell()) + distance, 0, UINT32_MAX)));
  }
  void close() override {}
  bool isOpen() const override { return res_.isOpen(); }
  bool isWritable() const override { return false; }

private:
  RESOURCE &res_;
  std::uint64_t begin_ = 0;
  std::uint64_t end_ = 0;
};

} // namespace mapstream
