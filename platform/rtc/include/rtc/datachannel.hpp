// Data channels: reliability settings, channel callbacks and sending.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rtc/common.hpp"

namespace rtc {

namespace impl {
class DataChannel;
}

// Reliable and ordered by default. A lifetime (milliseconds) or a retransmission count makes the
// channel partially reliable; a lifetime of 0 means a message is sent once and never
// retransmitted.
struct Reliability {
  bool unordered = false;
  std::optional<std::chrono::milliseconds> maxPacketLifeTime;
  std::optional<unsigned int> maxRetransmits;
};

struct DataChannelInit {
  Reliability reliability;
  bool negotiated = false;    // opened without the in-band handshake, on `id`
  std::optional<uint16_t> id; // stream id; picked by the layer when unset
  std::string protocol;
};

class Channel {
public:
  virtual ~Channel();
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;

  void close();
  // Queues the message for the peer and never waits for the network. Returns true when nothing
  // was waiting ahead of it in the channel, false when it queues behind messages the transport
  // could not take yet. Throws std::runtime_error when the channel is closed or not connected,
  // std::invalid_argument when the message is longer than the peer accepts.
  bool send(message_variant data);
  bool send(const std::byte *data, size_t size);

  bool isOpen() const;
  bool isClosed() const;
  size_t maxMessageSize() const;
  size_t bufferedAmount() const;
  void setBufferedAmountLowThreshold(size_t amount);

  // Callbacks run on the layer's callback thread. Replacing or clearing one waits until a call of
  // the old one running on another thread has returned.
  void onOpen(std::function<void()> callback);
  void onClosed(std::function<void()> callback);
  void onError(std::function<void(std::string error)> callback);
  // Messages that arrive while no message callback is set are kept and delivered once one is.
  void onMessage(std::function<void(message_variant data)> callback);
  void onMessage(std::function<void(binary data)> binaryCallback, std::function<void(std::string data)> stringCallback);
  // Called when the amount queued behind a transport that could not take more has fallen to the
  // threshold (0 unless set).
  void onBufferedAmountLow(std::function<void()> callback);
  void resetCallbacks();

protected:
  explicit Channel(std::shared_ptr<impl::DataChannel> impl);
  std::shared_ptr<impl::DataChannel> mImpl;
};

class DataChannel final : public Channel {
public:
  explicit DataChannel(std::shared_ptr<impl::DataChannel> impl);
  ~DataChannel() override; // closes the channel

  std::string label() const;
  std::string protocol() const;
  Reliability reliability() const;
  std::optional<uint16_t> id() const; // the SCTP stream, once known
};

} // namespace rtc
