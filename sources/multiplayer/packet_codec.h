// The peer frame: serialization with "CMP1"+zlib compression above 1024 bytes, decompression into
// a fixed buffer, and the traffic counters of both directions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <zlib.h>

namespace multiplayer {

class Packet;

namespace detail {

// The four bytes that open a compressed frame.
inline constexpr char CompressedTag[4] = {'C', 'M', 'P', '1'};
// Serialized packets longer than this go compressed.
inline constexpr std::uint32_t CompressionThreshold = 1024;
// The largest packet a compressed frame may inflate to.
inline constexpr std::size_t InflateBufferSize = 0x30000;

// Serializes packets into `data`, compressing long ones. The sender keeps one for its whole life,
// so the buffers and the deflate stream are reused from packet to packet.
class PacketWithCompressionSerializer : public google::protobuf::io::CopyingOutputStream {
public:
  PacketWithCompressionSerializer();
  ~PacketWithCompressionSerializer() override;
  PacketWithCompressionSerializer(const PacketWithCompressionSerializer &) = delete;
  PacketWithCompressionSerializer &operator=(const PacketWithCompressionSerializer &) = delete;

  bool Write(const void *buffer, int size) override;
  // `data` becomes the frame of the packet; returns its serialized size.
  std::size_t serialize(const Packet &packet);
  // Replaces `data` by the tag and its zlib stream; leaves it as it was (after an error line) when
  // compression fails.
  void compress();

  char tag[4] = {'C', 'M', 'P', '1'};
  std::uint32_t threshold = CompressionThreshold;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> scratch;

private:
  z_stream stream{};
  bool streamReady = false;
};

// Why a frame could not be read.
enum class InflateResult { Ok, EndFailed, NoSpace, Unfinished, Failed };

// Decompression into one shared buffer; decompressions are serialized by its mutex.
class PacketInflater {
public:
  PacketInflater() : buffer(new std::uint8_t[InflateBufferSize]) {}
  // Inflates the stream after the tag and hands the output to `use` while the buffer is held.
  template <class Use>
  InflateResult inflate(const std::uint8_t *stream, std::size_t size, Use &&use) {
    std::lock_guard lock(mutex);
    std::size_t produced = 0;
    const InflateResult result = run(stream, size, produced);
    if (result == InflateResult::Ok)
      use(buffer.get(), produced);
    return result;
  }

private:
  InflateResult run(const std::uint8_t *stream, std::size_t size, std::size_t &produced);

  std::unique_ptr<std::uint8_t[]> buffer;
  std::mutex mutex;
};

// True for a frame that holds a compressed packet: longer than the tag and starting with it.
bool isCompressedFrame(const std::uint8_t *data, std::size_t size);

// One direction's counters.
struct TrafficCounters {
  std::atomic<std::uint64_t> payloadBytes{0};
  std::atomic<std::uint64_t> wireBytes{0};
  std::atomic<std::uint64_t> packets{0};
  std::atomic<std::uint64_t> compressedPackets{0};
  std::atomic<std::uint64_t> largestWire{0};
  std::atomic<std::uint64_t> largestWireThisSecond{0};
  std::atomic<std::uint64_t> wireBytesThisSecond{0};

  void add(std::uint64_t payload, std::uint64_t wire);
  void reset();
};

struct TrafficStatistics {
  TrafficCounters in;
  TrafficCounters out;
  std::atomic<std::uint64_t> lastSecondTime{0};
  std::atomic<std::uint64_t> lastSummaryTime{0};
  std::atomic<std::uint64_t> startTime{0};

  void reset();
  // Resets and starts counting from now (the game start).
  void start(std::uint64_t now);
  void logSummary() const;
  // Once per tact after the start: the per-second report and, every minute, the summary.
  void tick(std::uint64_t now);
};

} // namespace detail
} // namespace multiplayer
