// A peer connection: signalling state on the caller's thread, ICE (libnice), DTLS (OpenSSL) and
// SCTP (usrsctp) with the data-channel establishment protocol on the network thread.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "impl.hpp"
#include "log.hpp"
#include "testing.hpp"
#include "tls.hpp"

namespace rtc::impl {
namespace {

// Runs a peer connection from signalling to teardown. The public calls validate and store
// descriptions under mMutex, then post work to the network thread, where ensureAgent, applyRemote
// and the ICE callbacks build the transports. DTLS starts once both the remote setup and an ICE
// path, or a first DTLS packet, are there; SCTP starts when the handshake ends. Incoming datagrams
// go from libnice through the read BIO and SSL_read to usrsctp, and outgoing packets go through
// sctpOutput, SSL_write and bioWrite. Failures and closes meet in teardown, which runs once and
// releases the layers in a fixed order.
std::atomic<unsigned> gLossEvery{0};
std::atomic<unsigned> gLossCount{0};

constexpr uint16_t kLocalSctpPort = 5000;
constexpr uint16_t kMaxStreams = 1024;
// Announced in the local description when the configuration sets no maximum.
constexpr size_t kDefaultMaxMessage = 262144;
constexpr size_t kSendLimitCap = 512 * 1024; // stays below the SCTP send buffer
constexpr int kDtlsMtu = 1200;
constexpr guint kDtlsDeadlineMs = 15000;
// A peer that sends nothing at all (its process killed, its network gone) is reported Disconnected
// and then Failed. SCTP heartbeats make a live peer answer about every two seconds even when no
// application data flows, so these stay well above the longest quiet gap of a healthy connection.
constexpr guint kLivenessTickMs = 500;
constexpr int64_t kPeerQuietUs = 3500 * 1000;
constexpr int64_t kPeerLostUs = 5500 * 1000;
// A burst of SCTP packets outruns the default UDP buffers (about 208 KiB); the kernel doubles this.
constexpr int kSocketBuffer = 1024 * 1024;

std::string randomIceString(size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes(length);
  RAND_bytes(bytes.data(), static_cast<int>(length));
  std::string text;
  for (auto b : bytes)
    text += alphabet[b & 63];
  return text;
}

uint64_t randomSessionId() {
  uint64_t id = 0;
  RAND_bytes(reinterpret_cast<unsigned char *>(&id), sizeof id);
  // Clearing the two top bits keeps the id below 2^62, so it also fits readers that hold it in a
  // signed 64-bit number.
  return id & 0x3fffffffffffffffULL;
}

// Returns the first result as numeric text, or nothing when the lookup fails. getaddrinfo can
// block for seconds, so this must stay off the network thread.
std::optional<std::string> resolve(const std::string &host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *result = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0 || !result)
    return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  const void *addr = result->ai_family == AF_INET6
                         ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(result->ai_addr)->sin6_addr)
                         : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr);
  bool ok = inet_ntop(result->ai_family, addr, text, sizeof text) != nullptr;
  freeaddrinfo(result);
  return ok ? std::optional<std::string>(text) : std::nullopt;
}

bool isNumericAddress(const std::string &address) {
  in6_addr v6;
  in_addr v4;
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 || inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

// Builds the write side of the DTLS session: a BIO whose writes become ICE datagrams. The method
// table is made once, on first use, and shared by all connections; what differs is the
// PeerConnection pointer stored in each BIO.
BIO_METHOD *iceBioMethod() {
  static BIO_METHOD *const method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "rtc ice datagrams");
    BIO_meth_set_write(m, [](BIO *bio, const char *data, int length) -> int {
      auto *pc = static_cast<PeerConnection *>(BIO_get_data(bio));
      return pc ? pc->bioWrite(data, length) : -1;
    });
    BIO_meth_set_ctrl(m, [](BIO *, int cmd, long, void *) -> long {
      switch (cmd) {
      // OpenSSL flushes after each handshake flight and takes 0 for a failure, so flush must
      // report success although nothing is buffered.
      case BIO_CTRL_FLUSH: return 1;
      case BIO_CTRL_DGRAM_QUERY_MTU: return kDtlsMtu;
      default: return 0;
      }
    });
    BIO_meth_set_create(m, [](BIO *bio) -> int {
      // OpenSSL refuses to write to a BIO that is not marked as initialised.
      BIO_set_init(bio, 1);
      return 1;
    });
    BIO_meth_set_destroy(m, [](BIO *bio) -> int {
      // The BIO borrows the connection and does not own it, so the pointer is merely cleared.
      BIO_set_data(bio, nullptr);
      return 1;
    });
    return m;
  }();
  return method;
}

// Keeps the Runtime alive until the agent is gone, since the connection itself may be freed
// earlier.
struct AgentClose {
  NiceAgent *agent;
  std::shared_ptr<Runtime> runtime;
};

// Has the signature nice_agent_close_async wants; the idle source in teardown calls it with null
// for the first two arguments. The agentClosed call answers the agentClosing made in teardown, so
// each closing agent must come through here once.
void agentClosed(GObject *, GAsyncResult *, gpointer data) {
  auto *close = static_cast<AgentClose *>(data);
  g_object_unref(close->agent);
  close->runtime->agentClosed();
  delete close;
}

// Walks the chunks of an SCTP packet after the 12-byte common header. Each chunk has its type in
// byte 0 and its length, header included, in bytes 2 and 3, high byte first.
bool carriesUserData(const unsigned char *packet, size_t length) {
  constexpr size_t kCommonHeader = 12;
  constexpr unsigned char kData = 0, kIData = 64;
  for (size_t at = kCommonHeader; at + 4 <= length;) {
    if (packet[at] == kData || packet[at] == kIData)
      return true;
    size_t chunk = (size_t{packet[at + 2]} << 8) | packet[at + 3];
    // A length below the 4-byte chunk header is malformed, and a length of 0 would keep the loop
    // in place.
    if (chunk < 4)
      return false;
    // Chunks are padded to a multiple of four that the length leaves out: a length of 17 moves on
    // by (17 + 3) & ~3 = 20 bytes.
    at += (chunk + 3) & ~size_t{3};
  }
  return false;
}

} // namespace

// The credentials of 8 and 24 characters meet the ICE minimum of 4 and 22. An ICE server that
// cannot be resolved is skipped with a warning, whereas a bad port range or bind address throws.
PeerConnection::PeerConnection(Configuration c)
    : config(std::move(c)), mRuntime(Runtime::acquire()), mLocalUfrag(randomIceString(8)),
      mLocalPwd(randomIceString(24)) {
  if (config.portRangeBegin > config.portRangeEnd)
    throw std::invalid_argument("Invalid local port range");
  if (config.bindAddress && !isNumericAddress(*config.bindAddress))
    throw std::invalid_argument("Bind address is not a numeric IP address: " + *config.bindAddress);
  bool haveStun = false;
  for (const auto &server : config.iceServers) {
    if (server.type == IceServer::Type::Stun && haveStun) {
      RTC_WARNING << "Only one STUN server is used; ignoring " << server.hostname;
      continue;
    }
    // Resolved here rather than on the network thread, which must never wait.
    auto address = resolve(server.hostname, server.port);
    if (!address) {
      RTC_WARNING << "Cannot resolve ICE server " << server.hostname << "; ignoring it";
      continue;
    }
    // Set only after a successful lookup, so a STUN server that cannot be resolved leaves room for
    // the next one.
    haveStun |= server.type == IceServer::Type::Stun;
    mServers.push_back({server, *address});
  }
}

PeerConnection::~PeerConnection() {
  // The registration made in ensureAgent holds a reference until teardown has released the
  // transports, so none should be left here.
  if (mAgent || mSsl || mSock)
    RTC_ERROR << "Peer connection freed with live transports";
}

void PeerConnection::init() { mRuntime->track(shared_from_this()); }

// ---- signalling (any thread) ----

void PeerConnection::setLocalDescription(Description::Type type) {
  // Everything up to the stored description happens under the lock, which is dropped before
  // logging and posting. Unspec becomes an answer if a remote offer is stored and an offer
  // otherwise. Repeating a call that already succeeded returns quietly, as the local description
  // is made once.
  std::unique_lock lock(mMutex);
  if (mClosing)
    throw std::logic_error("Peer connection is closed");
  bool remoteOffer = mRemote && mRemote->type() == Description::Type::Offer;
  if (type == Description::Type::Unspec)
    type = remoteOffer ? Description::Type::Answer : Description::Type::Offer;

  Description::Local local;
  local.type = type;
  local.iceUfrag = mLocalUfrag;
  local.icePwd = mLocalPwd;
  local.fingerprint = processCertificate().fingerprint;
  local.sctpPort = kLocalSctpPort;
  local.maxMessageSize = config.maxMessageSize.value_or(kDefaultMaxMessage);
  local.sessionId = randomSessionId();
  if (type == Description::Type::Offer) {
    if (remoteOffer)
      throw std::logic_error("Cannot make an offer while a remote offer is pending");
    if (mLocal) {
      RTC_DEBUG << "Local description already set";
      return;
    }
    local.role = Description::Role::ActPass;
    local.mid = "0";
  } else if (type == Description::Type::Answer) {
    if (!remoteOffer)
      throw std::logic_error("No remote offer to answer");
    if (mLocal) {
      RTC_DEBUG << "Local description already set";
      return;
    }
    // mDtlsClient has a value here: setRemoteDescription stores it together with the remote offer.
    // The DTLS client is the active side.
    local.role = *mDtlsClient ? Description::Role::Active : Description::Role::Passive;
    local.mid = mRemote->dataMid();
    // An answer needs one section for each section of the offer, in the same order.
    for (const auto &media : mRemote->media()) {
      if (media.data) {
        local.media.push_back({"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", media.mid, true});
      } else {
        // Media this layer does not carry is refused with port 0.
        std::string line = media.line;
        auto first = line.find(' '), second = line.find(' ', first + 1);
        if (first != std::string::npos && second != std::string::npos)
          line.replace(first + 1, second - first - 1, "0");
        local.media.push_back({line, media.mid, false});
      }
    }
  } else {
    throw std::logic_error("Unsupported local description type: " + Description::typeToString(type));
  }
  mLocal = Description(local);
  Description copy = *mLocal;
  lock.unlock();

  RTC_DEBUG << "Local " << copy.typeString() << " set";
  auto self = shared_from_this();
  // The copy is what the callback gets, because gathering adds candidates to mLocal from the
  // network thread.
  mRuntime->dispatch([self, copy] { self->localDescriptionCb.call(copy); });
  // The offering side controls ICE. applyRemote derives the same role from the remote type, so it
  // does not matter which of the two creates the agent.
  bool controlling = type == Description::Type::Offer;
  mRuntime->post([self, controlling] {
    // A close may have run between posting and this task.
    if (self->mTornDown || !self->ensureAgent(controlling))
      return;
    self->startGathering();
  });
}

// Checks everything that does not depend on the connection's state before taking the lock, then
// the order of offer and answer. Nothing is stored until all checks have passed, so a refused
// description leaves the connection as it was.
void PeerConnection::setRemoteDescription(Description description) {
  if (!description.hasApplication())
    throw std::invalid_argument("The description has no data-channel media section");
  if (!description.iceUfrag() || !description.icePwd())
    throw std::invalid_argument("The description lacks ICE credentials");
  auto fingerprint = description.fingerprint() ? parseFingerprint(*description.fingerprint()) : std::nullopt;
  if (!fingerprint)
    throw std::invalid_argument("The description lacks a valid sha-256 fingerprint");

  std::unique_lock lock(mMutex);
  if (mClosing)
    throw std::logic_error("Peer connection is closed");
  auto type = description.type();
  bool localOffer = mLocal && mLocal->type() == Description::Type::Offer;
  if (type == Description::Type::Unspec)
    type = localOffer ? Description::Type::Answer : Description::Type::Offer;
  // The type of a description is fixed when it is built, so an unspecified one is written out and
  // parsed again with the type just chosen.
  if (type != description.type())
    description = Description(description.generateSdp(), type, description.role());

  bool dtlsClient;
  if (type == Description::Type::Offer) {
    if (localOffer)
      throw std::logic_error("A remote offer while a local offer is pending");
    if (mRemote)
      throw std::logic_error("Renegotiation is not supported");
    // For an actpass offer this side takes the client role, and likewise for a passive one. It
    // becomes the server only if the offer says active.
    dtlsClient = description.role() != Description::Role::Active;
  } else if (type == Description::Type::Answer) {
    if (!localOffer)
      throw std::logic_error("A remote answer without a local offer");
    if (mRemote)
      throw std::logic_error("The remote answer is already set");
    // By now the roles have to be settled: with actpass from both sides neither would know who
    // starts the handshake.
    if (description.role() == Description::Role::ActPass)
      throw std::invalid_argument("An answer must choose its DTLS role (setup active or passive)");
    dtlsClient = description.role() == Description::Role::Passive;
  } else {
    throw std::logic_error("Unsupported remote description type: " + description.typeString());
  }

  RemoteSetup setup;
  setup.ufrag = *description.iceUfrag();
  setup.pwd = *description.icePwd();
  for (const auto &candidate : description.candidates()) {
    // Candidates inside a description that are for another component, use TCP or carry a host name
    // are left out silently. addRemoteCandidate is stricter and throws for a wrong component or a
    // host name.
    if (candidate.component() == 1 && candidate.transportType() == Candidate::TransportType::Udp &&
        isNumericAddress(candidate.address()))
      setup.candidates.push_back(candidate);
  }
  setup.ended = description.ended();
  setup.fingerprint = *fingerprint;
  setup.dtlsClient = dtlsClient;
  setup.sctpPort = description.sctpPort().value_or(5000);
  setup.offer = type == Description::Type::Offer;

  size_t remoteMax = description.maxMessageSize().value_or(65536);
  // A missing attribute counts as 65536 and zero as unlimited; both stay within the local cap. So
  // 262144 is kept, while 1048576 and 0 both give 524288.
  mRemoteMaxMessage = remoteMax == 0 ? kSendLimitCap : std::min(remoteMax, kSendLimitCap);
  mDtlsClient = dtlsClient;
  mRemote = std::move(description);
  // setLocalDescription below takes the same mutex, which is not recursive.
  lock.unlock();

  RTC_DEBUG << "Remote " << Description::typeToString(type) << " set; DTLS role " << (dtlsClient ? "client" : "server");
  auto self = shared_from_this();
  mRuntime->post([self, setup = std::move(setup)]() mutable { self->applyRemote(std::move(setup)); });
  // The answer is made after mRemote and mDtlsClient are stored, because it is built from both.
  if (type == Description::Type::Offer && !config.disableAutoNegotiation)
    setLocalDescription(Description::Type::Answer);
}

// Needs a remote description, since the candidate is matched against its data mid. An empty mid is
// taken to mean that section.
void PeerConnection::addRemoteCandidate(Candidate candidate) {
  {
    std::lock_guard lock(mMutex);
    if (mClosing)
      throw std::logic_error("Peer connection is closed");
    if (!mRemote)
      throw std::logic_error("A remote candidate before the remote description");
    if (!candidate.mid().empty() && candidate.mid() != mRemote->dataMid())
      throw std::invalid_argument("Candidate for an unknown media section: " + candidate.mid());
    if (candidate.component() != 1)
      throw std::invalid_argument("Candidate for component " + std::to_string(candidate.component()));
    if (!isNumericAddress(candidate.address()))
      throw std::invalid_argument("Candidate address is not a numeric IP address: " + candidate.address());
    // Recorded before the TCP test, so remoteDescription also lists candidates that ICE is not
    // given.
    mRemote->addCandidate(candidate);
  }
  if (candidate.transportType() != Candidate::TransportType::Udp && !config.enableIceTcp) {
    RTC_VERBOSE << "Ignoring TCP candidate " << candidate.candidate();
    return;
  }
  auto self = shared_from_this();
  mRuntime->post([self, candidate] { self->addCandidateNow(candidate); });
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(std::string label, DataChannelInit init) {
  if (label.size() > 65535 || init.protocol.size() > 65535)
    throw std::invalid_argument("Data channel label or protocol too long");
  if (init.reliability.maxPacketLifeTime && init.reliability.maxRetransmits)
    throw std::invalid_argument("A data channel is limited by lifetime or by retransmissions, not both");
  if (init.reliability.maxPacketLifeTime && init.reliability.maxPacketLifeTime->count() < 0)
    throw std::invalid_argument("Negative packet lifetime");
  if (init.negotiated && !init.id)
    throw std::invalid_argument("A negotiated data channel needs an id");
  // Stream ids run from 0 to 1023.
  if (init.id && *init.id >= kMaxStreams)
    throw std::invalid_argument("Data channel id out of range");
  auto channel = std::make_shared<DataChannel>(weak_from_this(), mRuntime, std::move(label), init.protocol,
                                               init.reliability, init.negotiated);
  // The duplicate check, the id assignment and the listing share one lock, so two threads cannot
  // both claim the same id. The offer is decided there too but made after the lock is released,
  // because setLocalDescription locks again.
  bool offerNow;
  {
    std::lock_guard lock(mMutex);
    if (mClosing)
      throw std::logic_error("Peer connection is closed");
    if (init.id) {
      for (const auto &other : mChannels)
        if (other->stream() == init.id)
          throw std::invalid_argument("Data channel id already in use");
      channel->assignStream(*init.id);
    }
    mChannels.push_back(channel);
    offerNow = !config.disableAutoNegotiation && !mLocal;
  }
  RTC_DEBUG << "Data channel \"" << channel->label << "\" created";
  auto self = shared_from_this();
  mRuntime->post([self, channel] {
    // If SCTP is not up yet, the channel simply waits in mChannels.
    if (self->mSctpUp && !self->mTornDown) {
      // Sent now: on a quiet association no incoming packet would flush the open for a long time.
      self->openChannel(channel);
      self->flushChannels();
    }
  });
  if (offerNow)
    setLocalDescription(Description::Type::Offer);
  return channel;
}

// Returns before anything is closed: mClosing makes further signalling calls throw at once, and
// the transports go when the network thread runs teardown. A second call does nothing.
void PeerConnection::close() {
  {
    std::lock_guard lock(mMutex);
    if (mClosing)
      return;
    mClosing = true;
  }
  auto self = shared_from_this();
  if (!mRuntime->post([self] { self->teardown("closed by the application", State::Closed); })) {
    // The layer is stopped; its cleanup already closed the transports.
    mState = State::Closed;
  }
}

std::optional<Description> PeerConnection::localDescription() const {
  std::lock_guard lock(mMutex);
  return mLocal;
}

std::optional<Description> PeerConnection::remoteDescription() const {
  std::lock_guard lock(mMutex);
  return mRemote;
}

size_t PeerConnection::remoteMaxMessageSize() const {
  std::lock_guard lock(mMutex);
  return mRemoteMaxMessage;
}

void PeerConnection::channelHasData(const std::shared_ptr<DataChannel> &) {
  // The first sender posts a flush and later ones rely on it, so a burst of messages costs one
  // task.
  if (mFlushPosted.exchange(true))
    return;
  auto self = shared_from_this();
  if (!mRuntime->post([self] {
        // Cleared before the flush, not after: a message queued while it runs then posts another
        // flush and cannot be stranded.
        self->mFlushPosted = false;
        self->flushChannels();
      }))
    mFlushPosted = false;
}

void PeerConnection::channelClose(const std::shared_ptr<DataChannel> &channel) {
  auto self = shared_from_this();
  if (!mRuntime->post([self, channel] { self->closeChannelNow(channel, true); }))
    channel->markClosed();
}

void PeerConnection::setDataChannelCallback(std::function<void(std::shared_ptr<rtc::DataChannel>)> fn) {
  mDataChannelCb.set(std::move(fn));
  auto self = shared_from_this();
  // Channels may have arrived before a callback was set; this run hands over those that waited.
  mRuntime->dispatch([self] { self->deliverDataChannels(); });
}

// Takes one channel at a time and calls the user without holding mIncomingMutex, so the callback
// may use the connection freely.
void PeerConnection::deliverDataChannels() {
  for (;;) {
    std::shared_ptr<rtc::DataChannel> channel;
    {
      std::lock_guard lock(mIncomingMutex);
      if (mIncoming.empty())
        return;
      channel = mIncoming.front();
      mIncoming.pop_front();
    }
    if (!mDataChannelCb.call(channel)) {
      std::lock_guard lock(mIncomingMutex);
      // The call reported that it was not delivered, so the channel returns to the front and the
      // arrival order is kept for the next run.
      mIncoming.push_front(std::move(channel));
      return;
    }
  }
}

void PeerConnection::resetCallbacks() {
  localDescriptionCb.reset();
  localCandidateCb.reset();
  stateCb.reset();
  gatheringCb.reset();
  mDataChannelCb.reset();
  // Declared outside the locked block so that the dropped channels are destroyed after the mutex
  // is released.
  std::deque<std::shared_ptr<rtc::DataChannel>> incoming;
  {
    std::lock_guard lock(mIncomingMutex);
    incoming.swap(mIncoming);
  }
}

void PeerConnection::changeState(State state) {
  // The exchange reports each change once: setting the state that already holds gives no callback.
  if (mState.exchange(state) == state)
    return;
  RTC_DEBUG << "Peer connection state: " << state;
  auto self = shared_from_this();
  mRuntime->dispatch([self, state] { self->stateCb.call(state); });
}

void PeerConnection::changeGathering(GatheringState state) {
  if (mGatheringState.exchange(state) == state)
    return;
  RTC_DEBUG << "Gathering state: " << state;
  auto self = shared_from_this();
  mRuntime->dispatch([self, state] { self->gatheringCb.call(state); });
}

void PeerConnection::fail(const std::string &reason) {
  if (mTornDown)
    return; // closed or failed already: reported once
  RTC_ERROR << "Connection failed: " << reason;
  teardown(reason, State::Failed);
}

// ---- ICE (network thread) ----

bool PeerConnection::ensureAgent(bool controlling) {
  if (mAgent)
    return true;
  mAgent = nice_agent_new_full(mRuntime->context(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
  g_object_set(mAgent, "controlling-mode", controlling ? TRUE : FALSE, "ice-tcp", config.enableIceTcp ? TRUE : FALSE,
               "ice-udp", TRUE, nullptr);
  // Not every build of libnice has this property, and setting an unknown one makes GLib warn.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(mAgent), "upnp"))
    g_object_set(mAgent, "upnp", FALSE, nullptr);
  for (const auto &resolved : mServers) {
    if (resolved.server.type == IceServer::Type::Stun)
      g_object_set(mAgent, "stun-server", resolved.address.c_str(), "stun-server-port", guint(resolved.server.port),
                   nullptr);
  }
  mStream = nice_agent_add_stream(mAgent, 1);
  // The stream must exist before the port range, relay servers and credentials below, which all
  // refer to its id.
  if (mStream == 0) {
    fail("Cannot add an ICE stream");
    return false;
  }
  nice_agent_set_stream_name(mAgent, mStream, "application");
  nice_agent_set_port_range(mAgent, mStream, 1, config.portRangeBegin, config.portRangeEnd);
  for (const auto &resolved : mServers) {
    if (resolved.server.type != IceServer::Type::Turn)
      continue;
    NiceRelayType type = resolved.server.relayType == IceServer::RelayType::TurnTls   ? NICE_RELAY_TYPE_TURN_TLS
                         : resolved.server.relayType == IceServer::RelayType::TurnTcp ? NICE_RELAY_TYPE_TURN_TCP
                                                                                      : NICE_RELAY_TYPE_TURN_UDP;
    nice_agent_set_relay_info(mAgent, mStream, 1, resolved.address.c_str(), resolved.server.port,
                              resolved.server.username.c_str(), resolved.server.password.c_str(), type);
  }
  if (config.bindAddress) {
    NiceAddress address;
    nice_address_init(&address);
    nice_address_set_from_string(&address, config.bindAddress->c_str());
    nice_agent_add_local_address(mAgent, &address);
  }
  // Replaces the credentials libnice made up with those the local description has announced;
  // otherwise the peer's checks would not match.
  nice_agent_set_local_credentials(mAgent, mStream, mLocalUfrag.c_str(), mLocalPwd.c_str());
  nice_agent_attach_recv(mAgent, mStream, 1, mRuntime->context(), &PeerConnection::niceRecvCb, this);
  g_signal_connect(mAgent, "new-candidate-full", G_CALLBACK(&PeerConnection::niceCandidateCb), this);
  g_signal_connect(mAgent, "candidate-gathering-done", G_CALLBACK(&PeerConnection::niceGatheringDoneCb), this);
  g_signal_connect(mAgent, "component-state-changed", G_CALLBACK(&PeerConnection::niceStateCb), this);
  g_signal_connect(mAgent, "new-selected-pair-full", G_CALLBACK(&PeerConnection::niceSelectedPairCb), this);
  // The registration keeps this object alive while libnice and usrsctp hold raw pointers to it.
  mSctpId = mRuntime->registerSctp(shared_from_this());
  RTC_VERBOSE << "ICE agent created, " << (controlling ? "controlling" : "controlled");
  return true;
}

void PeerConnection::startGathering() {
  if (mGathering)
    return;
  mGathering = true;
  // Reported before gathering begins so that it cannot follow the Complete state.
  changeGathering(GatheringState::InProgress);
  if (!nice_agent_gather_candidates(mAgent, mStream))
    fail("ICE gathering failed");
}

// Gives ICE the peer's data and creates the DTLS session. Credentials come before candidates, and
// mRemoteFingerprint is stored before any handshake step because verifyFingerprint compares
// against it.
void PeerConnection::applyRemote(RemoteSetup setup) {
  if (mTornDown || !ensureAgent(!setup.offer))
    return;
  mRemoteApplied = true;
  mRemoteFingerprint = setup.fingerprint;
  mRemoteSctpPort = setup.sctpPort;
  nice_agent_set_remote_credentials(mAgent, mStream, setup.ufrag.c_str(), setup.pwd.c_str());
  for (const auto &candidate : setup.candidates)
    addCandidateNow(candidate);
  if (setup.ended)
    nice_agent_peer_candidate_gathering_done(mAgent, mStream);

  mSsl = SSL_new(dtlsContext());
  if (!mSsl) {
    fail("Cannot create the DTLS session: " + opensslErrors());
    return;
  }
  // Lets code that is handed only the SSL object find its connection.
  SSL_set_ex_data(mSsl, sslConnectionIndex(), this);
  mReadBio = BIO_new(BIO_s_mem());
  // An empty memory BIO would otherwise read as end of file. With -1 OpenSSL sees "try again" and
  // waits for the next datagram.
  BIO_set_mem_eof_return(mReadBio, -1);
  BIO *writeBio = BIO_new(iceBioMethod());
  BIO_set_data(writeBio, this);
  // Passes ownership of both BIOs to the session, so SSL_free is all that teardown needs.
  SSL_set_bio(mSsl, mReadBio, writeBio);
  SSL_set_mtu(mSsl, kDtlsMtu);
  if (setup.dtlsClient)
    SSL_set_connect_state(mSsl);
  else
    SSL_set_accept_state(mSsl);
  if (mState.load() == State::New)
    changeState(State::Connecting);
  // ICE may have connected before the remote description was applied; onIceState could not start
  // DTLS then, as mSsl was missing.
  if (mIceConnected)
    startDtls();
  // Moved to a local list because a replayed packet can fail the connection, which is why the loop
  // also looks at mTornDown.
  auto early = std::move(mEarlyPackets);
  mEarlyPackets.clear();
  for (const auto &packet : early) {
    if (mTornDown)
      break;
    onIceData(packet.data(), static_cast<guint>(packet.size()));
  }
}

void PeerConnection::addCandidateNow(const Candidate &candidate) {
  if (!mAgent || mTornDown || !mRemoteApplied)
    return;
  std::string text = std::string(candidate);
  NiceCandidate *parsed = nice_agent_parse_remote_candidate_sdp(mAgent, mStream, text.c_str());
  if (!parsed) {
    RTC_WARNING << "ICE refused the remote candidate " << text;
    return;
  }
  // The list owns the parsed candidate; g_slist_free_full releases both whether or not ICE
  // accepted it.
  GSList *list = g_slist_append(nullptr, parsed);
  if (nice_agent_set_remote_candidates(mAgent, mStream, 1, list) < 0)
    RTC_WARNING << "ICE could not add the remote candidate " << text;
  else
    RTC_VERBOSE << "Remote candidate " << text;
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
}

void PeerConnection::niceCandidateCb(NiceAgent *, NiceCandidate *candidate, gpointer self) {
  static_cast<PeerConnection *>(self)->onIceCandidate(candidate);
}

void PeerConnection::niceGatheringDoneCb(NiceAgent *, guint, gpointer self) {
  auto *pc = static_cast<PeerConnection *>(self);
  {
    std::lock_guard lock(pc->mMutex);
    // Under the mutex because localDescription copies mLocal on other threads. The state change
    // follows after the lock is released.
    if (pc->mLocal)
      pc->mLocal->endCandidates();
  }
  pc->changeGathering(GatheringState::Complete);
}

void PeerConnection::niceStateCb(NiceAgent *, guint, guint, guint state, gpointer self) {
  static_cast<PeerConnection *>(self)->onIceState(state);
  static_cast<PeerConnection *>(self)->mRuntime->afterSctp();
}

void PeerConnection::niceSelectedPairCb(NiceAgent *, guint, guint, NiceCandidate *, NiceCandidate *, gpointer self) {
  static_cast<PeerConnection *>(self)->sizeSelectedSocket();
}

void PeerConnection::sizeSelectedSocket() {
  if (!mAgent || mTornDown)
    return;
  // Returns a new reference, given back at the end.
  GSocket *socket = nice_agent_get_selected_socket(mAgent, mStream, 1);
  if (!socket)
    return; // relayed pairs share the relay's socket, which libnice owns
  int fd = g_socket_get_fd(socket);
  // ICE may report the same pair several times; the buffers are sized again only when the
  // descriptor changes.
  if (fd != mSizedSocket) {
    mSizedSocket = fd;
    int size = kSocketBuffer;
    for (int option : {SO_RCVBUF, SO_SNDBUF}) {
      if (setsockopt(fd, SOL_SOCKET, option, &size, sizeof size) != 0)
        RTC_WARNING << "Cannot size the ICE socket's " << (option == SO_RCVBUF ? "receive" : "send")
                    << " buffer: " << std::strerror(errno);
    }
    RTC_VERBOSE << "ICE socket buffers sized to " << kSocketBuffer << " bytes";
  }
  g_object_unref(socket);
}

void PeerConnection::niceRecvCb(NiceAgent *, guint, guint, guint length, gchar *data, gpointer self) {
  auto *pc = static_cast<PeerConnection *>(self);
  // Dropped ahead of onIceData, so the silence also shows in mLastHeardUs and the liveness check
  // reacts as it would to a dead peer.
  if (pc->mSilentForTesting.load(std::memory_order_relaxed))
    return;
  pc->onIceData(data, length);
  pc->mRuntime->afterSctp();
}

void PeerConnection::onIceCandidate(NiceCandidate *candidate) {
  if (mTornDown)
    return;
  gchar *sdp = nice_agent_generate_local_candidate_sdp(mAgent, candidate);
  if (!sdp)
    return;
  std::string text(sdp);
  g_free(sdp);
  std::optional<Candidate> local;
  {
    std::lock_guard lock(mMutex);
    // The exception is caught here because it must not pass through libnice's C code, which called
    // this method.
    try {
      local.emplace(text, mLocal ? mLocal->dataMid() : "0");
    } catch (const std::invalid_argument &e) {
      RTC_WARNING << "Unusable local candidate: " << e.what();
      return;
    }
    if (mLocal)
      mLocal->addCandidate(*local);
  }
  RTC_VERBOSE << "Local candidate " << text;
  auto self = shared_from_this();
  mRuntime->dispatch([self, candidate = *local] { self->localCandidateCb.call(candidate); });
}

void PeerConnection::onIceState(guint state) {
  if (mTornDown)
    return;
  RTC_VERBOSE << "ICE state " << nice_component_state_to_string(NiceComponentState(state));
  switch (state) {
  case NICE_COMPONENT_STATE_CONNECTING:
    if (mState.load() == State::New)
      changeState(State::Connecting);
    break;
  case NICE_COMPONENT_STATE_CONNECTED:
  case NICE_COMPONENT_STATE_READY:
    sizeSelectedSocket();
    // Connected and ready usually follow each other, so the flag lets the first one start DTLS.
    // Without mSsl the start is left to applyRemote.
    if (!mIceConnected) {
      mIceConnected = true;
      RTC_INFO << "ICE connected";
      if (mSsl)
        startDtls();
    }
    break;
  case NICE_COMPONENT_STATE_FAILED: fail("ICE failed"); break;
  default: break;
  }
}

void PeerConnection::onIceData(const char *data, guint length) {
  if (mTornDown || length == 0)
    return;
  // Noted before the content is looked at, so any datagram that gets here counts as a sign of
  // life.
  mLastHeardUs = g_get_monotonic_time();
  if (mPeerQuiet) {
    mPeerQuiet = false;
    RTC_INFO << "The peer is heard again";
    changeState(State::Connected);
  }
  auto first = static_cast<unsigned char>(data[0]);
  // First bytes 20 to 63 are the range set aside for DTLS where several protocols share a port; a
  // DTLS handshake record starts with 22.
  if (first < 20 || first > 63)
    return; // not DTLS
  if (!mSsl) {
    // The peer may start DTLS before its answer reached us.
    if (mEarlyPackets.size() < 32)
      mEarlyPackets.emplace_back(data, data + length);
    return;
  }
  BIO_write(mReadBio, data, static_cast<int>(length));
  if (!mHandshakeDone) {
    // A DTLS packet proves that a path works, so the handshake may begin before libnice reports
    // the connection.
    if (!mHandshakeStarted)
      startDtls();
    else
      driveHandshake();
  }
  // Not an else branch: the datagram that completes the handshake may be followed in the BIO by
  // application data.
  if (mHandshakeDone && !mTornDown)
    readDtls();
}

// ---- DTLS (network thread) ----

void PeerConnection::startDtls() {
  // Reached from three places, of which the first to find a session starts the handshake and its
  // deadline.
  if (mHandshakeStarted || !mSsl || mTornDown)
    return;
  mHandshakeStarted = true;
  RTC_VERBOSE << "DTLS handshake starting";
  mDtlsDeadline = g_timeout_source_new(kDtlsDeadlineMs);
  g_source_set_callback(mDtlsDeadline, &PeerConnection::dtlsDeadlineCb, this, nullptr);
  g_source_attach(mDtlsDeadline, mRuntime->context());
  driveHandshake();
}

void PeerConnection::driveHandshake() {
  // SSL_get_error also looks at the thread's error queue, so an old entry could turn a plain "want
  // read" into a failure.
  ERR_clear_error();
  int result = SSL_do_handshake(mSsl);
  if (result == 1) {
    mHandshakeDone = true;
    onDtlsConnected();
    return;
  }
  int error = SSL_get_error(mSsl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    // Waiting for the peer's next flight is the normal case. The timer resends ours if that flight
    // does not come.
    armDtlsTimer();
    return;
  }
  // Separated from other failures so that the reason names a certificate that was rejected, as
  // happens on a fingerprint mismatch.
  if (SSL_get_verify_result(mSsl) == X509_V_ERR_CERT_REJECTED)
    fail("the peer's DTLS certificate does not match its description");
  else
    fail("DTLS handshake failed: " + opensslErrors());
}

// Replaces any earlier timer with the time OpenSSL wants now. No timer is set once the handshake
// is done or while no flight awaits an answer.
void PeerConnection::armDtlsTimer() {
  if (mDtlsTimer) {
    g_source_destroy(mDtlsTimer);
    g_source_unref(mDtlsTimer);
    mDtlsTimer = nullptr;
  }
  timeval tv{};
  if (!mSsl || mHandshakeDone || !DTLSv1_get_timeout(mSsl, &tv))
    return;
  guint ms = static_cast<guint>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
  // At least 1 ms: 400 microseconds left would round down to 0 and fire immediately, before
  // OpenSSL considers the time over.
  mDtlsTimer = g_timeout_source_new(std::max<guint>(ms, 1));
  g_source_set_callback(mDtlsTimer, &PeerConnection::dtlsTimerCb, this, nullptr);
  g_source_attach(mDtlsTimer, mRuntime->context());
}

gboolean PeerConnection::dtlsTimerCb(gpointer self) {
  auto *pc = static_cast<PeerConnection *>(self);
  // The running source is given up before anything else. Otherwise armDtlsTimer or teardown would
  // destroy and release it a second time.
  g_source_unref(pc->mDtlsTimer);
  pc->mDtlsTimer = nullptr;
  if (pc->mSsl && !pc->mHandshakeDone) {
    // Resends the last flight. A negative result means OpenSSL gave up; after success the next,
    // longer wait is armed.
    if (DTLSv1_handle_timeout(pc->mSsl) < 0)
      pc->fail("DTLS retransmission failed");
    else
      pc->armDtlsTimer();
  }
  pc->mRuntime->afterSctp();
  return G_SOURCE_REMOVE;
}

gboolean PeerConnection::dtlsDeadlineCb(gpointer self) {
  auto *pc = static_cast<PeerConnection *>(self);
  g_source_unref(pc->mDtlsDeadline);
  pc->mDtlsDeadline = nullptr;
  if (!pc->mHandshakeDone)
    pc->fail("DTLS handshake timed out");
  pc->mRuntime->afterSctp();
  return G_SOURCE_REMOVE;
}

// ---- liveness (network thread) ----

void PeerConnection::startLivenessCheck() {
  if (mLivenessTimer || mTornDown)
    return;
  // Both clocks start now, so time before the check began does not count as silence.
  mLastHeardUs = mLastCheckUs = g_get_monotonic_time();
  mLivenessTimer = g_timeout_source_new(kLivenessTickMs);
  g_source_set_callback(mLivenessTimer, &PeerConnection::livenessCb, this, nullptr);
  g_source_attach(mLivenessTimer, mRuntime->context());
}

gboolean PeerConnection::livenessCb(gpointer self) {
  auto *pc = static_cast<PeerConnection *>(self);
  pc->checkLiveness();
  pc->mRuntime->afterSctp();
  // After a failure the source is destroyed already, whatever this returns.
  return G_SOURCE_CONTINUE;
}

void PeerConnection::checkLiveness() {
  if (mTornDown)
    return;
  int64_t now = g_get_monotonic_time();
  // Normally about 500 ms. Above 1000 ms the excess over one tick is added to mLastHeardUs: if the
  // peer was heard 200 ms before the last check and the loop then stalled for 6000 ms, it moves by
  // 5500 ms and the silence is 700 ms, not 6200. The minimum keeps it out of the future.
  int64_t sinceCheck = now - mLastCheckUs;
  mLastCheckUs = now;
  // A loop that could not run on time (a starved process) may not have read what arrived meanwhile:
  // that stall does not count as the peer's silence.
  if (sinceCheck > 2 * int64_t(kLivenessTickMs) * 1000)
    mLastHeardUs = std::min(now, mLastHeardUs + sinceCheck - int64_t(kLivenessTickMs) * 1000);
  int64_t silence = now - mLastHeardUs;
  if (silence >= kPeerLostUs) {
    fail("nothing heard from the peer for " + std::to_string(silence / 1000) + " ms");
    return;
  }
  // The flag reports the quiet spell once. onIceData clears it and restores Connected when
  // something arrives.
  if (silence >= kPeerQuietUs && !mPeerQuiet) {
    mPeerQuiet = true;
    RTC_WARNING << "Nothing heard from the peer for " << silence / 1000 << " ms";
    changeState(State::Disconnected);
  }
}

// Compares the SHA-256 digest of the peer's certificate with the fingerprint in its description.
// This ties the DTLS session to the signalling, as the certificate needs no authority behind it.
bool PeerConnection::verifyFingerprint(X509 *certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1 || length != 32)
    return false;
  if (std::memcmp(digest, mRemoteFingerprint.data(), 32) == 0) {
    RTC_VERBOSE << "DTLS certificate of the peer matches its fingerprint";
    return true;
  }
  RTC_ERROR << "DTLS fingerprint mismatch: the peer presented " << formatFingerprint(digest, length)
            << ", its description announced " << formatFingerprint(mRemoteFingerprint.data(), 32);
  return false;
}

// Every nth packet with user data is dropped: with 3, the third, sixth and ninth. Zero turns the
// loss off.
void setOutgoingLossForTesting(unsigned everyNth) {
  gLossCount = 0;
  gLossEvery = everyNth;
}

bool setSilentForTesting(const std::string &localUfrag, bool silent) {
  bool found = false;
  for (const auto &pc : Runtime::acquire()->live()) {
    if (pc->localUfrag() == localUfrag) {
      pc->setSilentForTesting(silent);
      found = true;
    }
  }
  return found;
}

void stallNetworkForTesting(std::chrono::milliseconds duration) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Blocks the network thread itself to imitate a starved process; the caller waits until the
  // pause is over.
  if (!Runtime::acquire()->post([duration, done] {
        std::this_thread::sleep_for(duration);
        done->set_value();
      }))
    return;
  finished.wait();
}

int PeerConnection::bioWrite(const char *data, int length) {
  // Claims success so that DTLS and SCTP treat the packet as sent and lost, as on a real network.
  if (mSilentForTesting.load(std::memory_order_relaxed))
    return length;
  if (mAgent && length > 0)
    nice_agent_send(mAgent, mStream, 1, static_cast<guint>(length), data);
  // The result of nice_agent_send is not passed on. A datagram that did not leave counts as lost,
  // and the layers above resend what matters.
  return length;
}

void PeerConnection::readDtls() {
  // One buffer per thread serves all connections; 65536 bytes exceed the 16384 a DTLS record can
  // carry.
  static thread_local std::vector<char> buffer(65536);
  // Tested on every round because feeding a packet to usrsctp or tearing down may end the session
  // that is being read.
  while (mSsl && !mTornDown) {
    ERR_clear_error();
    int n = SSL_read(mSsl, buffer.data(), static_cast<int>(buffer.size()));
    if (n > 0) {
      if (mSock)
        usrsctp_conninput(reinterpret_cast<void *>(mSctpId), buffer.data(), static_cast<size_t>(n), 0);
      continue;
    }
    int error = SSL_get_error(mSsl, n);
    // The BIO is drained; the next datagram calls this method again.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
      return;
    // The peer's close_notify is an orderly end, so the final state is Closed and not Failed.
    if (error == SSL_ERROR_ZERO_RETURN) {
      RTC_INFO << "The peer closed the connection";
      teardown("closed by the peer", State::Closed);
      return;
    }
    fail("DTLS read failed: " + opensslErrors());
    return;
  }
}

void PeerConnection::onDtlsConnected() {
  // Neither timer may outlive the handshake: the deadline would otherwise fire on a working
  // connection for nothing.
  for (GSource **source : {&mDtlsTimer, &mDtlsDeadline}) {
    if (*source) {
      g_source_destroy(*source);
      g_source_unref(*source);
      *source = nullptr;
    }
  }
  RTC_INFO << "DTLS connected (" << SSL_get_cipher_name(mSsl) << ")";
  startSctp();
}

int PeerConnection::sctpOutput(const void *data, size_t length) {
  if (!mSsl || !mHandshakeDone)
    return -1;
  // Only packets with user data count towards the test loss: counting heartbeats and their acks
  // too lets a periodic pattern drop the same retransmission round after round.
  if (unsigned every = gLossEvery.load(std::memory_order_relaxed);
      every && carriesUserData(static_cast<const unsigned char *>(data), length) && ++gLossCount % every == 0)
    return 0;
  ERR_clear_error();
  return SSL_write(mSsl, data, static_cast<int>(length)) > 0 ? 0 : -1;
}

// ---- teardown (network thread) ----

void PeerConnection::teardown(const std::string &reason, State finalState) {
  if (mTornDown)
    return;
  // Set first, because closing the layers below can call back into this object and those entry
  // points stop at this flag.
  mTornDown = true;
  RTC_DEBUG << "Closing the peer connection: " << reason;
  std::vector<std::shared_ptr<DataChannel>> channels;
  {
    std::lock_guard lock(mMutex);
    mClosing = true;
    // Taken out under the lock but closed after it, so that markClosed does not run with mMutex
    // held.
    channels.swap(mChannels);
  }
  if (mSock) {
    // Lingering 0 makes close abort the association at once.
    usrsctp_close(mSock);
    mSock = nullptr;
  }
  mInbox.clear();
  mPartial.clear();
  for (auto &channel : channels)
    channel->markClosed();
  channels.clear();
  for (GSource **source : {&mDtlsTimer, &mDtlsDeadline, &mLivenessTimer}) {
    if (*source) {
      g_source_destroy(*source);
      g_source_unref(*source);
      *source = nullptr;
    }
  }
  if (mSsl) {
    // Sends close_notify to the peer, which needs the agent, so DTLS goes before ICE. After a
    // failure no such farewell is sent.
    if (mHandshakeDone && finalState == State::Closed)
      SSL_shutdown(mSsl);
    SSL_free(mSsl);
    mSsl = nullptr;
    mReadBio = nullptr;
  }
  if (mAgent) {
    // The agent outlives this call, so its signals and receive callback must stop pointing at this
    // object now.
    g_signal_handlers_disconnect_by_data(mAgent, this);
    nice_agent_attach_recv(mAgent, mStream, 1, mRuntime->context(), nullptr, nullptr);
    // Announced before the release is scheduled, so the Runtime knows that an agent is still
    // pending.
    mRuntime->agentClosing();
    auto *close = new AgentClose{mAgent, mRuntime};
    bool relays = std::any_of(mServers.begin(), mServers.end(),
                              [](const auto &s) { return s.server.type == IceServer::Type::Turn; });
    if (relays) {
      // Frees the allocations on the TURN servers before the agent goes.
      nice_agent_close_async(mAgent, &agentClosed, close);
    } else {
      // Released from the top of the loop: this may run inside one of the agent's own callbacks.
      GSource *idle = g_idle_source_new();
      g_source_set_priority(idle, G_PRIORITY_HIGH);
      g_source_set_callback(
          idle,
          [](gpointer data) -> gboolean {
            agentClosed(nullptr, nullptr, data);
            return G_SOURCE_REMOVE;
          },
          close, nullptr);
      g_source_attach(idle, mRuntime->context());
      g_source_unref(idle);
    }
    mAgent = nullptr;
  }
  // Reported after the transports are gone. The dispatched task holds its own reference, so the
  // callback can still run once the registration is dropped.
  changeState(finalState);
  if (mSctpId) {
    auto id = mSctpId;
    // Cleared before the call because the object may no longer exist when it returns.
    mSctpId = 0;
    mRuntime->unregisterSctp(id); // may release the last reference; nothing follows
  }
}

} // namespace rtc::impl
