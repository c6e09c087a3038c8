/*
 * Turns lobby messages into byte frames and recycles the buffers that hold them. A sender takes a
 * buffer from the pool, has writeAnyFrame append the frame and gives the buffer back once its
 * bytes are no longer needed. The frame writers share one helper that grows the buffer by the
 * exact size computed beforehand, then fill it through a raw pointer. The pool's state is guarded
 * by its mutex; a buffer that has been taken is not, and belongs to its taker.
 */
#include "multiplayer/lobby/send_buffers.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/io/coded_stream.h>

#include <cstring>
#include <string_view>

namespace core::detail {
namespace {

constexpr std::string_view sendBuffersAnyName = "google.protobuf.Any";
constexpr std::string_view sendBuffersTypePrefix = "type.googleapis.com/";
constexpr std::uint8_t sendBuffersTypeUrlTag = 0x0A; // field 1, length-delimited
constexpr std::uint8_t sendBuffersValueTag = 0x12;   // field 2, length-delimited

// Returns the start of the added bytes. The pointer holds only until the buffer grows again, and
// the caller must fill exactly `more` bytes.
std::uint8_t *sendBuffersGrow(Buffer &target, std::size_t more) {
  const std::size_t old = target.size();
  if (target.capacity() < old + more)
    target.reserve(old + more);
  target.resize(old + more);
  return target.data() + old;
}

} // namespace

SendBufferPool &SendBufferPool::instance() {
  static SendBufferPool pool;
  return pool;
}

std::shared_ptr<Buffer> SendBufferPool::take() {
  {
    std::lock_guard lock(mutex);
    if (count) {
      std::shared_ptr<Buffer> buffer = std::move(ring[first]);
      // Moving on modulo Capacity keeps the ring in order: after slot 9 comes slot 0.
      first = (first + 1) % Capacity;
      --count;
      return buffer;
    }
  }
  return std::make_shared<Buffer>();
}

void SendBufferPool::give(std::shared_ptr<Buffer> buffer) {
  if (!buffer)
    return;
  // The caller must be done with the bytes, since they are gone from here on.
  buffer->clear();
  std::lock_guard lock(mutex);
  if (count < Capacity) {
    // The free slot lies behind the newest buffer: with first 8 and count 3 it is 11 % 10 = 1.
    ring[(first + count) % Capacity] = std::move(buffer);
    ++count;
  }
}

std::size_t SendBufferPool::idle() {
  std::lock_guard lock(mutex);
  return count;
}

void serializeToBytes(Buffer &target, const google::protobuf::Message &message) {
  const std::size_t size = message.ByteSizeLong();
  if (!size)
    return;
  // Relies on the sizes that ByteSizeLong cached above, so the message must not change between the
  // two calls.
  message.SerializeWithCachedSizesToArray(sendBuffersGrow(target, size));
}

void writeAnyFrame(Buffer &target, const google::protobuf::Message &message) {
  // Packing an Any again would wrap it twice, and the receiver would look up the type of the
  // wrapper.
  if (message.GetDescriptor()->full_name() == sendBuffersAnyName) {
    serializeToBytes(target, message);
    return;
  }
  using google::protobuf::io::CodedOutputStream;
  const std::string &name = message.GetDescriptor()->full_name();
  const std::uint32_t urlSize = std::uint32_t(sendBuffersTypePrefix.size() + name.size());
  const std::size_t valueSize = message.ByteSizeLong();
  // Must match the writes below byte for byte. With a 30-character name the URL takes 50 bytes,
  // plus tag and length 52; a 200-byte value adds 1 + 2 + 200 = 203, in all 255.
  std::size_t total = 1 + CodedOutputStream::VarintSize32(urlSize) + urlSize;
  if (valueSize)
    total += 1 + CodedOutputStream::VarintSize64(valueSize) + valueSize;
  std::uint8_t *out = sendBuffersGrow(target, total);
  *out++ = sendBuffersTypeUrlTag;
  out = CodedOutputStream::WriteVarint32ToArray(urlSize, out);
  std::memcpy(out, sendBuffersTypePrefix.data(), sendBuffersTypePrefix.size());
  out += sendBuffersTypePrefix.size();
  std::memcpy(out, name.data(), name.size());
  out += name.size();
  // An empty value field is left out, as in the size computed above.
  if (!valueSize)
    return;
  *out++ = sendBuffersValueTag;
  out = CodedOutputStream::WriteVarint64ToArray(valueSize, out);
  message.SerializeWithCachedSizesToArray(out);
}

} // namespace core::detail
