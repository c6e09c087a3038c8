// The byte buffers lobby frames are written into, and the pool that keeps a few of them for reuse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace core::detail {

using Buffer = std::vector<std::uint8_t>;

// Idle buffers, oldest first; one pool per process, shared by every sending thread.
class SendBufferPool {
public:
  static constexpr std::size_t Capacity = 10;

  static SendBufferPool &instance();

  // The oldest idle buffer, or a new empty one.
  std::shared_ptr<Buffer> take();
  // Empties the buffer (keeping its capacity) and keeps it unless the pool is full.
  void give(std::shared_ptr<Buffer> buffer);
  std::size_t idle();

private:
  std::mutex mutex;
  // A ring, so that taking and giving never allocate.
  std::array<std::shared_ptr<Buffer>, Capacity> ring;
  std::size_t first = 0;
  std::size_t count = 0;
};

// Appends the message's serialisation to the target.
void serializeToBytes(Buffer &target, const google::protobuf::Message &message);
// Appends the frame of one lobby message: a google.protobuf.Any as it is, any other message as the
// Any that packs it under the standard type-URL prefix (written directly, without an Any object).
void writeAnyFrame(Buffer &target, const google::protobuf::Message &message);

} // namespace core::detail
