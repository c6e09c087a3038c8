// ByteStream: block-wise reads, writes, growth and loading from another stream.
#include "core/byte_stream.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"

// Stores a byte sequence in equal heap blocks and maps a position to a block by division and to an
// offset by remainder. Growth appends blocks without copying old ones. Reads, writes and seeks
// share one position and keep position_ <= size_ <= capacity_, which the unsigned subtractions
// rely on. loadFrom() replaces the content with the rest of another stream.
ByteStream::ByteStream(std::uint32_t initialCapacity, std::uint32_t blockSize)
    : blockSize_(std::max<std::uint32_t>(blockSize, 1)) {
  reserve(initialCapacity);
}

void ByteStream::reserve(std::uint32_t count) {
  while (capacity_ < count) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize_));
    // The last block may reach past 4 GiB; positions stay 32-bit, so the capacity saturates.
    capacity_ = capacity_ > 0xFFFFFFFFu - blockSize_ ? 0xFFFFFFFFu : capacity_ + blockSize_;
  }
}

std::uint32_t ByteStream::read(void *buffer, std::uint32_t count) {
  if (buffer == nullptr || count == 0) {
    return 0;
  }
  // Cuts the request at the end of the data, so a read at the end returns 0.
  count = std::min(count, size_ - position_);
  auto *out = static_cast<std::uint8_t *>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t at = position_ + done;
    const std::uint32_t offset = at % blockSize_;
    // Each piece stops at a block border. With 16-byte blocks, reading 30 bytes from position 20
    // copies 12, 16 and 2.
    const std::uint32_t piece = std::min(count - done, blockSize_ - offset);
    std::memcpy(out + done, blocks_[at / blockSize_].get() + offset, piece);
    done += piece;
  }
  position_ += count;
  return count;
}

std::uint32_t ByteStream::write(const void *buffer, std::uint32_t count) {
  if (buffer == nullptr || count == 0) {
    return 0;
  }
  // Positions are 32-bit: bytes past 4 GiB cannot be stored.
  count = std::min(count, 0xFFFFFFFFu - position_);
  // Measured from the end of the data, not the position, so overwriting in the middle may reserve
  // more than it needs.
  if (capacity_ - size_ < count) {
    reserve(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{size_} + count, 0xFFFFFFFFu)));
  }
  const auto *in = static_cast<const std::uint8_t *>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t at = position_ + done;
    const std::uint32_t offset = at % blockSize_;
    const std::uint32_t piece = std::min(count - done, blockSize_ - offset);
    std::memcpy(blocks_[at / blockSize_].get() + offset, in + done, piece);
    done += piece;
  }
  position_ += count;
  // Overwriting inside the stream leaves its length alone; just a write past the end extends it.
  size_ = std::max(size_, position_);
  return count;
}

std::uint32_t ByteStream::seek(std::uint32_t position) {
  if (position == 0) {
    position_ = 0;
    return 0;
  }
  if (position > capacity_) {
    reserve(position);
  }
  position_ = position;
  size_ = std::max(size_, position_);
  return position_;
}

std::uint32_t ByteStream::skip(std::int32_t distance) {
  if (distance > 0) {
    const std::uint64_t target = std::uint64_t{position_} + static_cast<std::uint32_t>(distance);
    return seek(static_cast<std::uint32_t>(std::min<std::uint64_t>(target, 0xFFFFFFFFu)));
  }
  if (distance < 0) {
    // Negated as unsigned, because the most negative 32-bit distance has no positive signed
    // counterpart.
    const std::uint32_t back = 0u - static_cast<std::uint32_t>(distance);
    // Stepping back beyond the start stops at 0.
    position_ = back > position_ ? 0 : position_ - back;
  }
  return position_;
}

bool ByteStream::loadFrom(BaseStream &source) {
  if (!source.isOpen()) {
    KLOG_ERROR << "Can't load from closed stream";
    return false;
  }
  const std::uint32_t total = source.size();
  const std::uint32_t from = source.tell();
  // A position at or past the end (or unknown) leaves nothing to copy.
  if (from >= total) {
    return true;
  }
  std::uint32_t remaining = total - from;
  reserve(remaining);
  // The old content is dropped here, after the early returns, while its blocks are reused.
  position_ = 0;
  size_ = 0;
  for (std::size_t block = 0; remaining > 0; ++block) {
    // One read per block, filled from its start: 40 bytes into 16-byte blocks arrive as 16, 16 and
    // 8.
    const std::uint32_t piece = std::min(blockSize_, remaining);
    if (source.read(blocks_[block].get(), piece) != piece) {
      KLOG_ERROR << "Can't read data from stream";
      // On failure the stream keeps the blocks that were read in full; the piece that failed is
      // not counted.
      size_ = position_;
      return false;
    }
    position_ += piece;
    remaining -= piece;
  }
  size_ = position_;
  seek(0);
  return true;
}
