// ByteStream: a growable in-memory stream kept in equal blocks that never move.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"

class ByteStream : public BaseStream {
public:
  // A block size of 0 counts as 1.
  ByteStream(std::uint32_t initialCapacity, std::uint32_t blockSize);

  // Grows by whole blocks until the capacity reaches count.
  void reserve(std::uint32_t count);
  // Copies everything from the source's position to its end; this stream is left at 0.
  bool loadFrom(BaseStream &source);

  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t blockSize() const { return blockSize_; }

  std::uint32_t read(void *buffer, std::uint32_t count) override;
  std::uint32_t write(const void *buffer, std::uint32_t count) override;
  std::uint32_t tell() const override { return position_; }
  std::uint32_t size() const override { return size_; }
  // Both return the new position; positions past the end extend the stream.
  std::uint32_t seek(std::uint32_t position) override;
  std::uint32_t skip(std::int32_t distance) override;
  void close() override {}
  bool isOpen() const override { return true; }
  bool isWritable() const override { return true; }

private:
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint32_t capacity_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;
  std::uint32_t blockSize_;
};
