// SCTP association over DTLS and the data-channel establishment protocol (network thread).
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "impl.hpp"
#include "log.hpp"

namespace rtc::impl {
namespace {

// Every association binds this port; only the peer's port, mRemoteSctpPort, varies.
constexpr uint16_t kLocalSctpPort = 5000;
// Stream ids run from 0 to 1023. startSctp asks for this many streams in each direction, and
// freeStream searches no further.
constexpr uint16_t kMaxStreams = 1024;
constexpr int kSctpBuffer = 1024 * 1024;
// Each packet spends 12 bytes on the SCTP common header and 16 on a data chunk header, so 1160
// leaves 1132 bytes for message data.
constexpr uint32_t kSctpPathMtu = 1160;
// usrsctp calls sctpSendCb once at least this much of the send buffer is free: 256 KiB, a quarter
// of kSctpBuffer.
constexpr uint32_t kSendThreshold = 256 * 1024;
constexpr size_t kDefaultMaxMessage = 262144;

enum : uint8_t { DCEP_ACK = 0x02, DCEP_OPEN = 0x03 };
// The low seven bits hold one of the first three values; CHANNEL_UNORDERED is a flag added on top.
// Unordered with a retransmission limit is 0x01 | 0x80 = 0x81.
enum : uint8_t { CHANNEL_RELIABLE = 0x00, CHANNEL_REXMIT = 0x01, CHANNEL_TIMED = 0x02, CHANNEL_UNORDERED = 0x80 };

// `ulp` carries the connection's registered id, not a pointer, so a callback for a connection that
// is already unregistered finds nothing instead of a freed object. The buffer belongs to this
// callback and is freed on every path, including when no connection is found; sctpReceived must
// therefore copy it.
int sctpReceiveCb(struct socket *, union sctp_sockstore, void *data, size_t length, struct sctp_rcvinfo info, int flags,
                  void *ulp) {
  Runtime *runtime = Runtime::onThisNetworkThread();
  PeerConnection *pc = runtime ? runtime->sctpConnection(reinterpret_cast<uintptr_t>(ulp)) : nullptr;
  if (pc && data)
    pc->sctpReceived(data, length, info, flags);
  std::free(data);
  return 1;
}

int sctpSendCb(struct socket *, uint32_t, void *ulp) {
  if (Runtime *runtime = Runtime::onThisNetworkThread()) {
    if (auto *pc = runtime->sctpConnection(reinterpret_cast<uintptr_t>(ulp)))
      pc->sctpSendReady();
  }
  return 0;
}

// Appends in network byte order whatever the host's order: 5000 (0x1388) becomes 0x13, 0x88.
void put16(std::vector<std::byte> &out, uint16_t value) {
  out.push_back(std::byte(value >> 8));
  out.push_back(std::byte(value & 0xff));
}

void put32(std::vector<std::byte> &out, uint32_t value) {
  put16(out, uint16_t(value >> 16));
  put16(out, uint16_t(value & 0xffff));
}

// Reads `width` bytes, most significant first: 0x01, 0x02 gives 258. There is no bounds check
// here, so the caller must have checked the size, and `width` must not exceed 4.
uint32_t get(const std::vector<std::byte> &in, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = (value << 8) | std::to_integer<uint32_t>(in[offset + i]);
  return value;
}

} // namespace

// Needs mSctpId to be registered with the runtime already: the id serves both as the callback
// argument and as the AF_CONN address, by which the runtime's output function finds this
// connection again. A return without fail() means only that connecting has begun; the result
// arrives later as an SCTP_ASSOC_CHANGE notification.
void PeerConnection::startSctp() {
  mSock = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, &sctpReceiveCb, &sctpSendCb, kSendThreshold,
                         reinterpret_cast<void *>(mSctpId));
  if (!mSock) {
    fail(std::string("Cannot create the SCTP socket: ") + std::strerror(errno));
    return;
  }
  usrsctp_set_non_blocking(mSock, 1);
  // Failed options are gathered rather than returned on at once, so the log names each of them
  // before the single fail() below.
  bool ok = true;
  auto set = [&](int level, int option, const void *value, socklen_t size, const char *what) {
    if (usrsctp_setsockopt(mSock, level, option, value, size) != 0) {
      RTC_ERROR << "SCTP option " << what << " failed: " << std::strerror(errno);
      ok = false;
    }
  };
  // Linger on with a time of zero: closing the socket aborts the association instead of waiting
  // for unsent data.
  struct linger linger {
    1, 0
  };
  set(SOL_SOCKET, SO_LINGER, &linger, sizeof linger, "SO_LINGER");
  int buffer = kSctpBuffer;
  set(SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer, "SO_SNDBUF");
  set(SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer, "SO_RCVBUF");
  // Lets both sides reset single streams, which is how a data channel is closed while the
  // association goes on.
  struct sctp_assoc_value reset {};
  reset.assoc_id = SCTP_ALL_ASSOC;
  reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ;
  set(IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset, "SCTP_ENABLE_STREAM_RESET");
  int on = 1;
  set(IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on, "SCTP_RECVRCVINFO");
  set(IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on, "SCTP_NODELAY");
  // These are the events handleNotification acts on; without the subscription, neither the
  // association coming up nor a stream reset by the peer would be reported.
  for (uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_SENDER_DRY_EVENT, SCTP_STREAM_RESET_EVENT}) {
    struct sctp_event event {};
    event.se_assoc_id = SCTP_ALL_ASSOC;
    event.se_on = 1;
    event.se_type = type;
    set(IPPROTO_SCTP, SCTP_EVENT, &event, sizeof event, "SCTP_EVENT");
  }
  struct sctp_initmsg init {};
  init.sinit_num_ostreams = kMaxStreams;
  init.sinit_max_instreams = kMaxStreams;
  set(IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init, "SCTP_INITMSG");
  // Path MTU discovery is off, so the packet size stays at the fixed value set here.
  struct sctp_paddrparams params {};
  params.spp_flags = SPP_PMTUD_DISABLE;
  params.spp_pathmtu = kSctpPathMtu;
  set(IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &params, sizeof params, "SCTP_PEER_ADDR_PARAMS");
  if (!ok) {
    fail("Cannot configure the SCTP socket");
    return;
  }

  struct sockaddr_conn local {};
  local.sconn_family = AF_CONN;
  local.sconn_port = htons(kLocalSctpPort);
  local.sconn_addr = reinterpret_cast<void *>(mSctpId);
  if (usrsctp_bind(mSock, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    fail(std::string("SCTP bind failed: ") + std::strerror(errno));
    return;
  }
  // Both ends share the same AF_CONN address, the connection id; only the port differs.
  struct sockaddr_conn remote = local;
  remote.sconn_port = htons(mRemoteSctpPort);
  // The socket is non-blocking, so EINPROGRESS is the normal outcome and not a failure.
  if (usrsctp_connect(mSock, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
    fail(std::string("SCTP connect failed: ") + std::strerror(errno));
    return;
  }
  RTC_VERBOSE << "SCTP connecting to port " << mRemoteSctpPort;
}

// Runs inside a usrsctp call, so it only copies the data and marks the connection. The work is
// done in sctpWork, which Runtime::afterSctp calls once usrsctp has returned; handlers can then
// send, reset streams or tear down without re-entering usrsctp from its own callback.
void PeerConnection::sctpReceived(const void *data, size_t length, const sctp_rcvinfo &info, int flags) {
  if (mTornDown)
    return;
  auto *bytes = static_cast<const std::byte *>(data);
  mInbox.push_back({std::vector<std::byte>(bytes, bytes + length), info, flags});
  mRuntime->markSctpWork(mSctpId);
}

// Sends nothing itself, for the same reason as sctpReceived: the flush waits for sctpWork.
void PeerConnection::sctpSendReady() {
  mFlushWanted = true;
  mRuntime->markSctpWork(mSctpId);
}

// Takes the inbox in batches, because handling one may put new entries in mInbox; the outer loop
// runs until none are left. mTornDown is checked again before each entry, since a notification can
// tear the connection down halfway through a batch.
void PeerConnection::sctpWork() {
  size_t localMax = config.maxMessageSize.value_or(kDefaultMaxMessage);
  while (!mInbox.empty() && !mTornDown) {
    auto inbox = std::move(mInbox);
    mInbox.clear();
    for (auto &in : inbox) {
      if (mTornDown)
        return;
      if (in.flags & MSG_NOTIFICATION) {
        // A notification too short to hold its header is ignored. The copy goes into a zeroed
        // union, so fields beyond a short notification read as zero.
        if (in.data.size() >= sizeof(sctp_notification::sn_header)) {
          union sctp_notification note;
          std::memset(&note, 0, sizeof note);
          std::memcpy(&note, in.data.data(), std::min(in.data.size(), sizeof note));
          handleNotification(note, in.data.size());
        }
        continue;
      }
      uint16_t stream = in.info.rcv_sid;
      uint32_t ppid = ntohl(in.info.rcv_ppid);
      if ((in.flags & MSG_EOR) && in.data.size() <= localMax + 16 && !mPartial.count(stream) &&
          !mDiscarding.count(stream)) {
        // A whole message in one delivery, the usual case: nothing to reassemble.
        handleMessage(stream, ppid, std::move(in.data));
        continue;
      }
      // Reached by fragments, by the end of a fragmented message, and by a single delivery over
      // the limit. With the default maximum the limit is 262144 + 16 = 262160 bytes: after a first
      // piece of 200000, another of 100000 makes 300000, so the buffer is freed and the rest is
      // skipped up to the piece with MSG_EOR.
      auto &partial = mPartial[stream];
      bool &discarding = mDiscarding[stream];
      if (!discarding) {
        if (partial.size() + in.data.size() > localMax + 16) {
          // Longer than this side announced: not kept in memory.
          RTC_WARNING << "Dropping a message longer than " << localMax << " bytes on stream " << stream;
          partial.clear();
          partial.shrink_to_fit();
          discarding = true;
        } else {
          partial.insert(partial.end(), in.data.begin(), in.data.end());
        }
      }
      if (in.flags & MSG_EOR) {
        auto message = std::move(partial);
        mPartial.erase(stream);
        // `discarding` refers into mDiscarding, so its value is copied before the entry is erased.
        // Both entries must go, or the next message on this stream would miss the short path
        // above.
        bool dropped = discarding;
        mDiscarding.erase(stream);
        if (!dropped)
          handleMessage(stream, ppid, std::move(message));
      }
    }
  }
  // Comes after the inbox so that opens and acknowledgements queued while handling it leave in the
  // same pass.
  if (mFlushWanted && !mTornDown)
    flushChannels();
}

// `length` is the size received, which may exceed what the union holds; `note` has at most sizeof
// note bytes of it.
void PeerConnection::handleNotification(const union sctp_notification &note, size_t length) {
  switch (note.sn_header.sn_type) {
  case SCTP_ASSOC_CHANGE: {
    const auto &change = note.sn_assoc_change;
    if (change.sac_state == SCTP_COMM_UP) {
      if (!mSctpUp)
        onSctpUp();
    } else if (change.sac_state == SCTP_COMM_LOST || change.sac_state == SCTP_SHUTDOWN_COMP ||
               change.sac_state == SCTP_CANT_STR_ASSOC) {
      // The same events mean different things by phase: after the association was up it is an
      // orderly end (Closed), before that a failure to connect.
      if (mSctpUp) {
        RTC_INFO << "SCTP association ended";
        teardown("the SCTP association ended", State::Closed);
      } else {
        fail("SCTP association could not be established");
      }
    }
    break;
  }
  case SCTP_STREAM_RESET_EVENT: {
    const auto &event = note.sn_strreset_event;
    // Only a reset of the peer's sending side that took effect closes a channel. Reports about our
    // own resets, and denied or failed ones, are passed over.
    if (!(event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) ||
        (event.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED)))
      break;
    size_t header = offsetof(struct sctp_stream_reset_event, strreset_stream_list);
    // The number of streams is bounded three ways: by the length the event states, by the bytes
    // received, and by the size of the union copy. With the list starting at byte 12, an event of
    // 16 bytes names (16 - 12) / 2 = 2 streams.
    size_t bytes = std::min<size_t>(event.strreset_length, length);
    size_t count = bytes > header ? (bytes - header) / sizeof(uint16_t) : 0;
    const auto *list = reinterpret_cast<const uint16_t *>(reinterpret_cast<const char *>(&note) + header);
    count = std::min(count, (sizeof(note) - header) / sizeof(uint16_t));
    for (size_t i = 0; i < count; ++i) {
      uint16_t stream = list[i];
      RTC_VERBOSE << "The peer reset stream " << stream;
      if (auto channel = channelOnStream(stream))
        closeChannelNow(channel, true);
    }
    break;
  }
  case SCTP_SENDER_DRY_EVENT: mFlushWanted = true; break;
  default: break;
  }
}

// mSctpUp has to be set before the flush at the end, as flushChannels sends nothing without it.
// The channels opened here are those created before the association was up.
void PeerConnection::onSctpUp() {
  mSctpUp = true;
  RTC_INFO << "SCTP connected";
  changeState(State::Connected);
  startLivenessCheck();
  // Works on a copy: openChannel takes mMutex itself and may remove a channel from mChannels when
  // no stream is free.
  std::vector<std::shared_ptr<DataChannel>> channels;
  {
    std::lock_guard lock(mMutex);
    channels = mChannels;
  }
  for (auto &channel : channels)
    openChannel(channel);
  flushChannels();
}

// A channel that has no stream yet never matches, because an empty optional is unequal to every
// number.
std::shared_ptr<DataChannel> PeerConnection::channelOnStream(uint16_t stream) {
  std::lock_guard lock(mMutex);
  for (auto &channel : mChannels)
    if (channel->stream() == stream)
      return channel;
  return nullptr;
}

// Needs mDtlsClient to be set, since the role decides the parity. A client whose channels hold 0
// and 2 gets 4; each side has 512 ids, and nullopt means all of them are taken.
std::optional<uint16_t> PeerConnection::freeStream() {
  std::lock_guard lock(mMutex);
  // The DTLS client takes even streams and the server odd ones, so both sides can open at once.
  for (uint16_t stream = *mDtlsClient ? 0 : 1; stream < kMaxStreams; stream += 2) {
    bool used = std::any_of(mChannels.begin(), mChannels.end(),
                            [stream](const auto &channel) { return channel->stream() == stream; });
    if (!used)
      return stream;
  }
  return std::nullopt;
}

// Does nothing unless the channel is still Connecting. It queues the open message but does not
// send it; the flush that follows in onSctpUp, or the next sctpWork, does.
void PeerConnection::openChannel(const std::shared_ptr<DataChannel> &channel) {
  if (channel->state() != DataChannel::State::Connecting)
    return;
  if (!channel->stream()) {
    auto stream = freeStream();
    if (!stream) {
      RTC_ERROR << "No free stream for data channel \"" << channel->label << "\"";
      channel->errorCb.call(std::string("No free stream"));
      closeChannelNow(channel, false);
      return;
    }
    channel->assignStream(*stream);
  }
  // Both sides agreed on a negotiated channel beforehand, so no open message is exchanged and it
  // opens at once.
  if (channel->negotiated) {
    channel->markOpen();
    return;
  }
  const auto &reliability = channel->reliability;
  // A lifetime takes precedence over a retransmission limit if both are set. Three
  // retransmissions, unordered, give type 0x81 and parameter 3.
  uint8_t type = CHANNEL_RELIABLE;
  uint32_t parameter = 0;
  if (reliability.maxPacketLifeTime) {
    type = CHANNEL_TIMED;
    parameter = static_cast<uint32_t>(reliability.maxPacketLifeTime->count());
  } else if (reliability.maxRetransmits) {
    type = CHANNEL_REXMIT;
    parameter = *reliability.maxRetransmits;
  }
  if (reliability.unordered)
    type |= CHANNEL_UNORDERED;
  // The fixed part is 12 bytes: kind, type, priority (2), parameter (4), label length (2),
  // protocol length (2). A label "chat" with no protocol makes 16 bytes in all.
  std::vector<std::byte> open;
  open.push_back(std::byte(DCEP_OPEN));
  open.push_back(std::byte(type));
  put16(open, 0); // priority
  put32(open, parameter);
  put16(open, static_cast<uint16_t>(channel->label.size()));
  put16(open, static_cast<uint16_t>(channel->protocol.size()));
  for (char c : channel->label)
    open.push_back(std::byte(c));
  for (char c : channel->protocol)
    open.push_back(std::byte(c));
  channel->markOpening();
  // Goes to the front so that it precedes messages the application queued before the association
  // was up.
  channel->queueFront({PPID_CONTROL, std::move(open), true, 0});
  RTC_VERBOSE << "Opening data channel \"" << channel->label << "\" on stream " << *channel->stream();
  mFlushWanted = true;
}

// Input comes from the peer, so each length is checked before the bytes are read. A malformed open
// is logged and ignored, without an answer.
void PeerConnection::handleControl(uint16_t stream, const std::vector<std::byte> &data) {
  if (data.empty())
    return;
  auto kind = std::to_integer<uint8_t>(data[0]);
  if (kind == DCEP_ACK) {
    // An acknowledgement counts only while the channel is Opening; a repeated or stray one has no
    // effect.
    if (auto channel = channelOnStream(stream); channel && channel->state() == DataChannel::State::Opening)
      channel->markOpen();
    return;
  }
  if (kind != DCEP_OPEN) {
    RTC_WARNING << "Unknown data-channel control message " << int(kind) << " on stream " << stream;
    return;
  }
  if (data.size() < 12) {
    RTC_WARNING << "Truncated data-channel open on stream " << stream;
    return;
  }
  auto type = static_cast<uint8_t>(get(data, 1, 1));
  uint32_t parameter = get(data, 4, 4);
  size_t labelLength = get(data, 8, 2), protocolLength = get(data, 10, 2);
  // Each length is at most 65535, so the sum cannot overflow.
  if (12 + labelLength + protocolLength > data.size()) {
    RTC_WARNING << "Truncated data-channel open on stream " << stream;
    return;
  }
  if (channelOnStream(stream)) {
    RTC_WARNING << "Data-channel open for stream " << stream << ", which is in use";
    return;
  }
  Reliability reliability;
  reliability.unordered = type & CHANNEL_UNORDERED;
  // The mask strips the unordered flag, so 0x81 is handled as CHANNEL_REXMIT.
  switch (type & 0x7f) {
  case CHANNEL_RELIABLE: break;
  case CHANNEL_REXMIT: reliability.maxRetransmits = parameter; break;
  case CHANNEL_TIMED: reliability.maxPacketLifeTime = std::chrono::milliseconds(parameter); break;
  default:
    RTC_WARNING << "Unknown data-channel type " << int(type) << " on stream " << stream;
    resetStream(stream);
    return;
  }
  auto text = [&](size_t offset, size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i)
      out[i] = static_cast<char>(data[offset + i]);
    return out;
  };
  std::string label = text(12, labelLength), protocol = text(12 + labelLength, protocolLength);
  auto channel = std::make_shared<DataChannel>(weak_from_this(), mRuntime, label, protocol, reliability, false);
  channel->assignStream(stream);
  {
    // mClosing is checked under the same lock as the insertion, so no channel is added once
    // closing has been flagged.
    std::lock_guard lock(mMutex);
    if (mClosing)
      return;
    mChannels.push_back(channel);
  }
  RTC_VERBOSE << "The peer opened data channel \"" << label << "\" on stream " << stream;
  channel->queueFront({PPID_CONTROL, {std::byte(DCEP_ACK)}, true, 0});
  mFlushWanted = true;
  auto handle = std::make_shared<rtc::DataChannel>(channel);
  auto self = shared_from_this();
  // Dispatched before markOpen, so whatever later steps dispatch for this channel runs after the
  // application has been offered it. The captured `self` keeps the connection alive until the task
  // has run.
  mRuntime->dispatch([self, handle]() mutable {
    {
      std::lock_guard lock(self->mIncomingMutex);
      self->mIncoming.push_back(std::move(handle));
    }
    self->deliverDataChannels();
  });
  channel->markOpen();
}

// Takes a complete message, already reassembled by sctpWork. The payload protocol id decides
// between text and binary, and the partial variants are delivered like the whole ones.
void PeerConnection::handleMessage(uint16_t stream, uint32_t ppid, std::vector<std::byte> data) {
  if (ppid == PPID_CONTROL) {
    handleControl(stream, data);
    return;
  }
  auto channel = channelOnStream(stream);
  if (!channel) {
    RTC_WARNING << "A message on stream " << stream << ", which has no data channel";
    return;
  }
  // Data from the peer also acknowledges our open.
  if (channel->state() == DataChannel::State::Opening)
    channel->markOpen();
  switch (ppid) {
  case PPID_STRING:
  case PPID_STRING_PARTIAL:
    channel->deliver(std::string(reinterpret_cast<const char *>(data.data()), data.size()));
    break;
  // SCTP cannot carry a message of zero length, so an empty one is marked by its own id and
  // whatever payload it has is ignored.
  case PPID_STRING_EMPTY: channel->deliver(std::string()); break;
  case PPID_BINARY:
  case PPID_BINARY_PARTIAL: channel->deliver(binary(std::move(data))); break;
  case PPID_BINARY_EMPTY: channel->deliver(binary()); break;
  default: RTC_WARNING << "A message with unknown payload protocol " << ppid << " on stream " << stream; break;
  }
}

// The flag is cleared first, so a send-ready callback from usrsctp during the loop sets it again
// and leads to another pass. Returning early loses nothing for a connection still being set up,
// because onSctpUp flushes.
void PeerConnection::flushChannels() {
  mFlushWanted = false;
  if (!mSock || !mSctpUp || mTornDown)
    return;
  std::vector<std::shared_ptr<DataChannel>> channels;
  {
    std::lock_guard lock(mMutex);
    channels = mChannels;
  }
  for (auto &channel : channels) {
    auto stream = channel->stream();
    if (!stream || channel->state() == DataChannel::State::Connecting)
      continue;
    while (auto message = channel->nextOutgoing()) {
      struct sctp_sendv_spa spa {};
      spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
      spa.sendv_sndinfo.snd_sid = *stream;
      spa.sendv_sndinfo.snd_ppid = htonl(message->ppid);
      // Control messages skip the channel's reliability settings and go ordered and fully
      // reliable; a lost open or acknowledgement would leave the channel unusable.
      if (!message->control) {
        const auto &reliability = channel->reliability;
        // Until the peer acknowledges the open, messages stay ordered behind it.
        if (reliability.unordered && channel->state() == DataChannel::State::Open)
          spa.sendv_sndinfo.snd_flags |= SCTP_UNORDERED;
        if (reliability.maxPacketLifeTime) {
          spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
          if (reliability.maxPacketLifeTime->count() == 0) {
            // A lifetime of 0 means "send once": a retransmission limit of 0 says so whatever the clock.
            spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
            spa.sendv_prinfo.pr_value = 0;
          } else {
            spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_TTL;
            spa.sendv_prinfo.pr_value = static_cast<uint32_t>(reliability.maxPacketLifeTime->count());
          }
        } else if (reliability.maxRetransmits) {
          spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
          spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
          spa.sendv_prinfo.pr_value = *reliability.maxRetransmits;
        }
      }
      ssize_t result = usrsctp_sendv(mSock, message->data.data(), message->data.size(), nullptr, 0, &spa, sizeof spa,
                                     SCTP_SENDV_SPA, 0);
      if (result >= 0) {
        channel->sent(message->counted);
        continue;
      }
      // The send buffer is full: the message goes back to its channel, and the break ends only
      // this channel's loop, so the others still get a try. Sending resumes when sctpSendReady or
      // a sender-dry event asks for a flush.
      if (errno == EWOULDBLOCK || errno == EAGAIN || errno == ENOBUFS) {
        channel->requeue(std::move(*message));
        break;
      }
      RTC_ERROR << "SCTP send on stream " << *stream << " failed: " << std::strerror(errno);
      // Any other error drops the message; it is reported through sent() like a success, so its
      // counted amount is settled and the loop goes on to the next one.
      channel->sent(message->counted);
    }
  }
}

// Resets only our sending direction; the peer resets its own. Before the association is up there
// is nothing to reset, so the call is ignored.
void PeerConnection::resetStream(uint16_t stream) {
  if (!mSock || !mSctpUp)
    return;
  // The stream list is a trailing array without storage of its own, hence the room added for one
  // id.
  std::vector<char> buffer(sizeof(struct sctp_reset_streams) + sizeof(uint16_t));
  auto *reset = reinterpret_cast<struct sctp_reset_streams *>(buffer.data());
  reset->srs_assoc_id = SCTP_ALL_ASSOC;
  reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  reset->srs_number_streams = 1;
  reset->srs_stream_list[0] = stream;
  if (usrsctp_setsockopt(mSock, IPPROTO_SCTP, SCTP_RESET_STREAMS, buffer.data(),
                         static_cast<socklen_t>(buffer.size())) != 0)
    RTC_WARNING << "Resetting stream " << stream << " failed: " << std::strerror(errno);
}

// May be called more than once for a channel: only the call that finds it in mChannels resets the
// stream. The caller must not hold mMutex and must pass its own shared_ptr, not a reference to the
// element in mChannels, which the erase would invalidate. The flush has to come before the
// removal, since flushChannels visits only listed channels.
void PeerConnection::closeChannelNow(const std::shared_ptr<DataChannel> &channel, bool resetOutgoing) {
  // What SCTP can take still goes out before the stream is reset.
  if (channel->hasOutgoing())
    flushChannels();
  bool listed;
  {
    std::lock_guard lock(mMutex);
    auto it = std::find(mChannels.begin(), mChannels.end(), channel);
    listed = it != mChannels.end();
    if (listed)
      mChannels.erase(it);
  }
  auto stream = channel->stream();
  if (listed && stream) {
    // A channel still Connecting has sent nothing on its stream, so there is nothing to reset.
    if (resetOutgoing && channel->state() != DataChannel::State::Connecting)
      resetStream(*stream);
    // A half-received message must not be joined to data of a later channel that gets the same
    // stream id.
    mPartial.erase(*stream);
    mDiscarding.erase(*stream);
  }
  if (listed)
    RTC_DEBUG << "Data channel \"" << channel->label << "\" closed";
  channel->markClosed();
}

} // namespace rtc::impl
