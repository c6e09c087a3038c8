/*
 * Turns protobuf packets into byte frames, deflating those above a size threshold, and unpacks
 * such frames again. The serializer gathers a packet in one buffer and, for larger ones, replaces
 * it with a tag followed by a zlib stream; a tag check and a separate inflater serve the receiving
 * side. The traffic part adds up payload and wire sizes for each direction. Its periodic tick logs
 * them, but only after start has supplied a non-zero time.
 */
#include "multiplayer/packet_codec.h"

#include <cstring>

#include "core/log.h"
#include "multiplayer/protocol/packet.pb.h"

namespace multiplayer::detail {

PacketWithCompressionSerializer::PacketWithCompressionSerializer() = default;

// The deflate state exists only once a packet has exceeded the threshold, so there may be nothing
// to free.
PacketWithCompressionSerializer::~PacketWithCompressionSerializer() {
  if (streamReady)
    deflateEnd(&stream);
}

bool PacketWithCompressionSerializer::Write(const void *buffer, int size) {
  const auto *bytes = static_cast<const std::uint8_t *>(buffer);
  data.insert(data.end(), bytes, bytes + size);
  return true;
}

std::size_t PacketWithCompressionSerializer::serialize(const Packet &packet) {
  data.clear();
  const std::size_t size = packet.ByteSizeLong();
  data.reserve(size + sizeof(tag));
  {
    // The adaptor passes the message on through Write in blocks. Flush pushes out the last partial
    // block, so data is complete before compress reads it.
    google::protobuf::io::CopyingOutputStreamAdaptor adaptor(this);
    packet.SerializeToZeroCopyStream(&adaptor);
    adaptor.Flush();
  }
  if (size > threshold)
    compress();
  // This is the uncompressed size even after compress has run; the length of the finished frame is
  // that of data.
  return size;
}

// Every error path returns before the final swap, so data then still holds the plain, untagged
// message.
void PacketWithCompressionSerializer::compress() {
  // One stream for every packet: a reset costs far less than making the deflate state again.
  if (!streamReady) {
    if (deflateInit(&stream, 1) != Z_OK) {
      KLOG_ERROR << "Multiplayer: Compression error.";
      return;
    }
    streamReady = true;
  } else if (deflateReset(&stream) != Z_OK) {
    KLOG_ERROR << "Multiplayer: Compression error.";
    return;
  }
  // The bound covers the worst case, which lets a single deflate call with Z_FINISH complete the
  // stream.
  scratch.resize(sizeof(tag) + deflateBound(&stream, uLong(data.size())));
  std::memcpy(scratch.data(), tag, sizeof(tag));
  stream.next_in = data.data();
  stream.avail_in = uInt(data.size());
  stream.next_out = scratch.data() + sizeof(tag);
  stream.avail_out = uInt(scratch.size() - sizeof(tag));
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    KLOG_ERROR << "Multiplayer: Error while compress data.";
    return;
  }
  // Both init and reset set total_out to zero, so it counts this packet alone: 300 bytes out give
  // a frame of 300 plus the tag.
  scratch.resize(sizeof(tag) + stream.total_out);
  data.swap(scratch);
}

bool isCompressedFrame(const std::uint8_t *data, std::size_t size) {
  // The size test comes first so that memcmp never reads past a short buffer; a bare tag with
  // nothing behind it does not count.
  return size > sizeof(CompressedTag) && std::memcmp(data, CompressedTag, sizeof(CompressedTag)) == 0;
}

// The input must begin at the zlib header, not at a tag. If inflateInit fails, produced is left
// unchanged; otherwise it is set whatever the result.
InflateResult PacketInflater::run(const std::uint8_t *input, std::size_t size, std::size_t &produced) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK)
    return InflateResult::Failed;
  stream.next_in = const_cast<std::uint8_t *>(input);
  stream.avail_in = uInt(size);
  stream.next_out = buffer.get();
  stream.avail_out = uInt(InflateBufferSize);
  const int result = ::inflate(&stream, Z_FINISH);
  const bool ended = inflateEnd(&stream) == Z_OK;
  produced = InflateBufferSize - stream.avail_out;
  // Testing for the stream end first means that output filling the buffer exactly still succeeds.
  // Input that is cut short gives Z_BUF_ERROR with space left over and ends as Failed.
  if (result == Z_STREAM_END)
    return ended ? InflateResult::Ok : InflateResult::EndFailed;
  // With Z_FINISH a full buffer reports Z_BUF_ERROR rather than Z_OK; both mean "more to come".
  if (result == Z_OK || result == Z_BUF_ERROR) {
    if (stream.avail_out == 0)
      return InflateResult::NoSpace;
    if (result == Z_OK)
      return InflateResult::Unfinished;
  }
  return InflateResult::Failed;
}

void TrafficCounters::add(std::uint64_t payload, std::uint64_t wire) {
  ++packets;
  payloadBytes += payload;
  wireBytes += wire;
  // Judged by size alone: 1000 payload bytes sent as 400 count as compressed, while a deflated
  // packet that did not shrink does not.
  if (wire < payload)
    ++compressedPackets;
  if (wire > largestWire.load())
    largestWire = wire;
  if (wire > largestWireThisSecond.load())
    largestWireThisSecond = wire;
  wireBytesThisSecond += wire;
}

void TrafficCounters::reset() {
  payloadBytes = 0;
  wireBytes = 0;
  packets = 0;
  compressedPackets = 0;
  largestWire = 0;
  largestWireThisSecond = 0;
  wireBytesThisSecond = 0;
}

void TrafficStatistics::reset() {
  in.reset();
  out.reset();
  lastSecondTime = 0;
  lastSummaryTime = 0;
  startTime = 0;
}

void TrafficStatistics::start(std::uint64_t now) {
  // Has to precede the assignments, since it zeroes the same three times.
  reset();
  startTime = now;
  lastSecondTime = now;
  lastSummaryTime = now;
}

namespace {

void summaryLine(const TrafficCounters &counters, const char *what) {
  const std::uint64_t packets = counters.packets, payload = counters.payloadBytes;
  // Both values are divisors below. For example, 400 wire bytes for 1000 payload bytes give a
  // ratio of 40%, so lower is better.
  if (!packets || !payload)
    return;
  const auto compressedShare = std::uint64_t(float(counters.compressedPackets) * 100.0f / float(packets));
  const auto ratio = std::uint64_t(float(counters.wireBytes) * 100.0f / float(payload));
  KLOG_DEBUG << "Multiplayer: " << what << packets << " (" << compressedShare << "% compressed)"
             << " compression ratio = " << ratio << "%";
}

} // namespace

void TrafficStatistics::logSummary() const {
  summaryLine(out, "p2p packets sent = ");
  summaryLine(in, "p2p packets received = ");
}

void TrafficStatistics::tick(std::uint64_t now) {
  if (!startTime)
    return;
  if (!lastSecondTime) {
    lastSecondTime = now;
    return;
  }
  if (now - lastSecondTime < 1000)
    return;
  // The window restarts at now, so after a late tick the "last second" figures cover the longer
  // gap, such as 1500 ms.
  lastSecondTime = now;
  const float seconds = float(now - startTime) / 1000.0f;
  if (in.wireBytesThisSecond || out.wireBytesThisSecond) {
    KLOG_DEBUG << "Perfomance: Net Packets last second"
               << " in = " << in.wireBytesThisSecond.load() << ", out = " << out.wireBytesThisSecond.load()
               << ", totalAvg BytesPerSec"
               << " in = " << std::uint64_t(float(in.wireBytes) / seconds)
               << ", out = " << std::uint64_t(float(out.wireBytes) / seconds) << ", timeFromStart sec = " << seconds
               << ", MaxInPacketSize in sec = " << in.largestWireThisSecond.load()
               << ", MaxOutPacketSize in sec = " << out.largestWireThisSecond.load()
               << ", MaxInPacketSize = " << in.largestWire.load() << ", MaxOutPacketSize = " << out.largestWire.load();
  }
  // Cleared even when nothing was logged; the totals and overall maxima carry on until reset.
  for (TrafficCounters *counters : {&in, &out}) {
    counters->wireBytesThisSecond = 0;
    counters->largestWireThisSecond = 0;
  }
  if (now - lastSummaryTime >= 60000) {
    lastSummaryTime = now;
    logSummary();
  }
}

} // namespace multiplayer::detail
