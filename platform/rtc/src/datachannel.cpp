// A data channel's queue, state and callbacks; the public rtc::Channel and rtc::DataChannel.
#include <stdexcept>

#include "impl.hpp"
#include "log.hpp"

namespace rtc::impl {
namespace {
// Messages kept for a channel that has no message callback yet.
constexpr size_t kPendingLimit = 16 * 1024 * 1024;
} // namespace

// Queues a channel's outgoing messages, tracks its state and passes events and incoming messages
// to user callbacks. send() appends to mQueue and tells the connection; the queue is then drained
// through nextOutgoing(), requeue() and sent(). Callbacks run as tasks on the runtime, each
// holding a shared_ptr that keeps the channel alive. mMutex guards the queue and its counters,
// mPendingMutex the received messages. The public classes mostly forward to this object, but also
// choose the payload type and close the channel on destruction.
DataChannel::DataChannel(std::weak_ptr<PeerConnection> pc, std::shared_ptr<Runtime> runtime, std::string label_,
                         std::string protocol_, Reliability reliability_, bool negotiated_)
    : label(std::move(label_)), protocol(std::move(protocol_)), reliability(reliability_), negotiated(negotiated_),
      mPc(std::move(pc)), mRuntime(std::move(runtime)) {}

DataChannel::~DataChannel() = default;

// userSize is the length the user passed, used for the limit and the counters; size is what gets
// queued. They differ for an empty message, queued as one byte with userSize 0.
bool DataChannel::send(uint32_t ppid, const std::byte *data, size_t size, size_t userSize) {
  State state = mState.load();
  if (state == State::Closed)
    throw std::runtime_error("DataChannel is closed");
  if (state == State::Connecting)
    throw std::runtime_error("DataChannel is not open");
  auto pc = mPc.lock();
  if (!pc)
    throw std::runtime_error("DataChannel is closed");
  if (userSize > pc->remoteMaxMessageSize())
    throw std::invalid_argument("Message size exceeds limit");
  bool first;
  {
    std::lock_guard lock(mMutex);
    // A stall counts as something waiting even when the queue is empty for the moment.
    first = mQueue.empty() && !mStalled;
    mQueue.push_back({ppid, std::vector<std::byte>(data, data + size), false, userSize});
    mBuffered += userSize;
  }
  pc->channelHasData(shared_from_this());
  return first;
}

void DataChannel::close() {
  if (mState.load() == State::Closed)
    return;
  // With the connection gone there is nothing to hand the close to, so the channel marks itself
  // closed.
  if (auto pc = mPc.lock())
    pc->channelClose(shared_from_this());
  else
    markClosed();
}

size_t DataChannel::bufferedAmount() const {
  std::lock_guard lock(mMutex);
  return mBuffered;
}

size_t DataChannel::maxMessageSize() const {
  auto pc = mPc.lock();
  return pc ? pc->remoteMaxMessageSize() : 0;
}

void DataChannel::setBufferedAmountLowThreshold(size_t amount) {
  std::lock_guard lock(mMutex);
  mThreshold = amount;
}

std::optional<uint16_t> DataChannel::stream() const {
  std::lock_guard lock(mMutex);
  return mStream;
}

void DataChannel::assignStream(uint16_t stream) {
  std::lock_guard lock(mMutex);
  mStream = stream;
}

void DataChannel::queueFront(Outgoing message) {
  std::lock_guard lock(mMutex);
  mQueue.push_front(std::move(message));
}

// The message leaves the queue but stays in mBuffered until sent() subtracts it, so
// bufferedAmount() still includes it.
std::optional<Outgoing> DataChannel::nextOutgoing() {
  std::lock_guard lock(mMutex);
  if (mQueue.empty())
    return std::nullopt;
  Outgoing message = std::move(mQueue.front());
  mQueue.pop_front();
  return message;
}

// Goes back to the front to keep the order, and is not counted again because mBuffered still
// includes it. mStalled arms the low-buffer event in sent().
void DataChannel::requeue(Outgoing message) {
  std::lock_guard lock(mMutex);
  mQueue.push_front(std::move(message));
  mStalled = true;
}

void DataChannel::sent(size_t bytes) {
  bool low = false;
  {
    std::lock_guard lock(mMutex);
    // markClosed() may have zeroed the counter already; the minimum keeps the unsigned value from
    // wrapping.
    mBuffered -= std::min(bytes, mBuffered);
    // Fires once per stall: with threshold 0 and 300 bytes buffered, sent(100) leaves 200 and
    // stays silent, then sent(200) reaches 0, clears the stall and raises the event.
    if (mStalled && mBuffered <= mThreshold) {
      mStalled = false;
      low = true;
    }
  }
  if (low) {
    auto self = shared_from_this();
    mRuntime->dispatch([self] { self->bufferedLowCb.call(); });
  }
}

bool DataChannel::hasOutgoing() const {
  std::lock_guard lock(mMutex);
  return !mQueue.empty();
}

void DataChannel::markOpen() {
  State expected = mState.load();
  if (expected == State::Closed || expected == State::Open)
    return;
  mState = State::Open;
  RTC_DEBUG << "Data channel \"" << label << "\" open";
  auto self = shared_from_this();
  mRuntime->dispatch([self] { self->openCb.call(); });
}

void DataChannel::markClosed() {
  // The state changes before the queue is cleared, so a send() that starts after this line throws.
  mState = State::Closed;
  {
    std::lock_guard lock(mMutex);
    mQueue.clear();
    mBuffered = 0;
  }
  // exchange() lets one caller through, so onClosed is dispatched once however often this runs.
  if (mClosedReported.exchange(true))
    return;
  auto self = shared_from_this();
  mRuntime->dispatch([self] { self->closedCb.call(); });
}

// Messages pass through mPending even when a callback is set, so a new one cannot overtake those
// kept earlier.
void DataChannel::deliver(message_variant message) {
  auto self = shared_from_this();
  mRuntime->dispatch([self, message = std::move(message)]() mutable {
    size_t size = std::visit([](const auto &m) { return m.size(); }, message);
    {
      std::lock_guard lock(self->mPendingMutex);
      if (self->mPendingBytes + size > kPendingLimit) {
        RTC_WARNING << "Data channel \"" << self->label << "\" has no message callback; dropping a message";
        return;
      }
      self->mPending.push_back(std::move(message));
      self->mPendingBytes += size;
    }
    self->deliverPending();
  });
}

void DataChannel::deliverPending() {
  for (;;) {
    message_variant message;
    {
      std::lock_guard lock(mPendingMutex);
      if (mPending.empty())
        return;
      message = std::move(mPending.front());
      mPending.pop_front();
      mPendingBytes -= std::visit([](const auto &m) { return m.size(); }, message);
    }
    // Called without mPendingMutex, so the callback may use resetCallbacks(), which takes it. The
    // message is passed as an lvalue and therefore copied, which leaves it intact to go back to
    // the front when no callback is set.
    if (!mMessageCb.call(message)) {
      std::lock_guard lock(mPendingMutex);
      mPendingBytes += std::visit([](const auto &m) { return m.size(); }, message);
      mPending.push_front(std::move(message));
      return;
    }
  }
}

void DataChannel::setMessageCallback(std::function<void(message_variant)> fn) {
  mMessageCb.set(std::move(fn));
  auto self = shared_from_this();
  // Delivers the messages kept so far; without this task they would wait for the next arrival.
  mRuntime->dispatch([self] { self->deliverPending(); });
}

void DataChannel::resetCallbacks() {
  openCb.reset();
  closedCb.reset();
  bufferedLowCb.reset();
  errorCb.reset();
  mMessageCb.reset();
  // Kept messages are discarded here, whereas setting a null message callback leaves them waiting.
  std::lock_guard lock(mPendingMutex);
  mPending.clear();
  mPendingBytes = 0;
}

} // namespace rtc::impl

namespace rtc {

Channel::Channel(std::shared_ptr<impl::DataChannel> impl) : mImpl(std::move(impl)) {}
Channel::~Channel() = default;

void Channel::close() { mImpl->close(); }

bool Channel::send(message_variant data) {
  return std::visit(
      [this](const auto &message) {
        using T = std::decay_t<decltype(message)>;
        static const std::byte zero{0};
        bool text = std::is_same_v<T, std::string>;
        // SCTP cannot carry an empty message, so one zero byte goes out and the payload type marks
        // it as empty.
        if (message.empty())
          return mImpl->send(text ? impl::PPID_STRING_EMPTY : impl::PPID_BINARY_EMPTY, &zero, 1, 0);
        return mImpl->send(text ? impl::PPID_STRING : impl::PPID_BINARY,
                           reinterpret_cast<const std::byte *>(message.data()), message.size(), message.size());
      },
      data);
}

bool Channel::send(const std::byte *data, size_t size) {
  static const std::byte zero{0};
  if (size == 0)
    return mImpl->send(impl::PPID_BINARY_EMPTY, &zero, 1, 0);
  return mImpl->send(impl::PPID_BINARY, data, size, size);
}

bool Channel::isOpen() const { return mImpl->isOpen(); }
bool Channel::isClosed() const { return mImpl->isClosed(); }
size_t Channel::maxMessageSize() const { return mImpl->maxMessageSize(); }
size_t Channel::bufferedAmount() const { return mImpl->bufferedAmount(); }
void Channel::setBufferedAmountLowThreshold(size_t amount) { mImpl->setBufferedAmountLowThreshold(amount); }
void Channel::onOpen(std::function<void()> callback) { mImpl->openCb.set(std::move(callback)); }
void Channel::onClosed(std::function<void()> callback) { mImpl->closedCb.set(std::move(callback)); }
void Channel::onError(std::function<void(std::string)> callback) { mImpl->errorCb.set(std::move(callback)); }
void Channel::onMessage(std::function<void(message_variant)> callback) {
  mImpl->setMessageCallback(std::move(callback));
}
void Channel::onMessage(std::function<void(binary)> binaryCallback, std::function<void(std::string)> stringCallback) {
  // With both empty the slot is cleared and messages are kept. With just one set, messages of the
  // other kind are taken and dropped.
  if (!binaryCallback && !stringCallback) {
    mImpl->setMessageCallback(nullptr);
    return;
  }
  mImpl->setMessageCallback([binaryCallback, stringCallback](message_variant message) {
    if (auto *bytes = std::get_if<binary>(&message)) {
      if (binaryCallback)
        binaryCallback(std::move(*bytes));
    } else if (stringCallback) {
      stringCallback(std::move(std::get<std::string>(message)));
    }
  });
}
void Channel::onBufferedAmountLow(std::function<void()> callback) { mImpl->bufferedLowCb.set(std::move(callback)); }
void Channel::resetCallbacks() { mImpl->resetCallbacks(); }

DataChannel::DataChannel(std::shared_ptr<impl::DataChannel> impl) : Channel(std::move(impl)) {}

DataChannel::~DataChannel() {
  // Resetting first means the close below finds no onClosed callback to call.
  mImpl->resetCallbacks();
  mImpl->close();
}

std::string DataChannel::label() const { return mImpl->label; }
std::string DataChannel::protocol() const { return mImpl->protocol; }
Reliability DataChannel::reliability() const { return mImpl->reliability; }
std::optional<uint16_t> DataChannel::id() const { return mImpl->stream(); }

} // namespace rtc
