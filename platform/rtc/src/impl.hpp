// Internal objects behind rtc::PeerConnection and rtc::DataChannel.
#pragma once

#include <nice/agent.h>
#include <openssl/ssl.h>
#include <usrsctp.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "callback.hpp"
#include "rtc/configuration.hpp"
#include "rtc/datachannel.hpp"
#include "rtc/description.hpp"
#include "rtc/peerconnection.hpp"
#include "runtime.hpp"

namespace rtc::impl {

// Declares the two objects that do the work behind the public API. A PeerConnection holds the
// signalling state, which callers on any thread reach under mMutex, and the ICE, DTLS and SCTP
// state, which belongs to the network thread and has no lock. Public calls check and record under
// the mutex, then post work to the Runtime, while user callbacks are dispatched separately. The
// connection owns its DataChannel objects until teardown, and they point back weakly. A connection
// must be made through make_shared and then given init().
class PeerConnection;

// SCTP payload protocol identifiers of WebRTC data channels.
enum : uint32_t {
  PPID_CONTROL = 50,
  PPID_STRING = 51,
  PPID_BINARY_PARTIAL = 52,
  PPID_BINARY = 53,
  PPID_STRING_PARTIAL = 54,
  // SCTP cannot carry a user message of zero bytes, so empty text and empty binary messages need
  // identifiers of their own.
  PPID_STRING_EMPTY = 56,
  PPID_BINARY_EMPTY = 57,
};

// The counted size is stored apart from the data because the bytes sent need not equal the bytes
// the application is told about.
struct Outgoing {
  uint32_t ppid;
  std::vector<std::byte> data;
  bool control;   // sent ordered and reliable whatever the channel's settings
  size_t counted; // bytes counted in the buffered amount
};

class DataChannel : public std::enable_shared_from_this<DataChannel> {
public:
  // Kept in an atomic, so any thread may ask for it without taking the channel's mutex.
  enum class State { Connecting, Opening, Open, Closed };

  DataChannel(std::weak_ptr<PeerConnection> pc, std::shared_ptr<Runtime> runtime, std::string label,
              std::string protocol, Reliability reliability, bool negotiated);
  ~DataChannel();

  // Any thread.
  bool send(uint32_t ppid, const std::byte *data, size_t size, size_t userSize);
  void close();
  bool isOpen() const { return mState.load() == State::Open; }
  bool isClosed() const { return mState.load() == State::Closed; }
  size_t bufferedAmount() const;
  size_t maxMessageSize() const;
  void setBufferedAmountLowThreshold(size_t amount);
  std::optional<uint16_t> stream() const;
  void setMessageCallback(std::function<void(message_variant)> fn);
  void resetCallbacks();

  const std::string label;
  const std::string protocol;
  const Reliability reliability;
  // A negotiated channel must come with a stream id, which createDataChannel enforces.
  const bool negotiated;

  Callback<> openCb, closedCb, bufferedLowCb;
  Callback<std::string> errorCb;

  // Network thread (driven by the peer connection).
  State state() const { return mState.load(); }
  // For a channel with a fixed id, createDataChannel calls this under the connection's mutex,
  // after checking that no listed channel has the id and before listing the new one.
  void assignStream(uint16_t stream);
  void queueFront(Outgoing message);
  void markOpening() { mState = State::Opening; }
  void markOpen();   // and report onOpen
  // Both teardown and a close on a stopped Runtime end here, so it can be reached from the network
  // thread as well as from a caller's thread.
  void markClosed(); // and report onClosed once
  void deliver(message_variant message);
  // Takes the next queued message; the caller gives it back with requeue when SCTP refused it.
  std::optional<Outgoing> nextOutgoing();
  void requeue(Outgoing message);
  void sent(size_t bytes);
  bool hasOutgoing() const;

private:
  void deliverPending(); // callback thread

  // Weak because the connection's channel list holds shared pointers; a strong pointer back would
  // keep both alive.
  std::weak_ptr<PeerConnection> mPc;
  std::shared_ptr<Runtime> mRuntime;
  std::atomic<State> mState{State::Connecting};
  std::atomic<bool> mClosedReported{false};

  mutable std::mutex mMutex;
  // Empty until a stream is assigned. An empty value equals no id, so such a channel does not
  // disturb the duplicate check in createDataChannel.
  std::optional<uint16_t> mStream;
  std::deque<Outgoing> mQueue;
  size_t mBuffered = 0;
  size_t mThreshold = 0;
  bool mStalled = false;

  Callback<message_variant> mMessageCb;
  std::mutex mPendingMutex;
  std::deque<message_variant> mPending;
  size_t mPendingBytes = 0;
};

class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
public:
  using State = rtc::PeerConnection::State;
  using GatheringState = rtc::PeerConnection::GatheringState;

  // Throws on an inverted port range or a bind address that is not numeric. It may wait for name
  // resolution of the ICE servers.
  explicit PeerConnection(Configuration config);
  ~PeerConnection();

  // Any thread.
  void close();
  void setLocalDescription(Description::Type type);
  void setRemoteDescription(Description description);
  void addRemoteCandidate(Candidate candidate);
  std::shared_ptr<DataChannel> createDataChannel(std::string label, DataChannelInit init);
  State state() const { return mState.load(); }
  GatheringState gatheringState() const { return mGatheringState.load(); }
  std::optional<Description> localDescription() const;
  std::optional<Description> remoteDescription() const;
  size_t remoteMaxMessageSize() const;
  void channelHasData(const std::shared_ptr<DataChannel> &channel);
  void channelClose(const std::shared_ptr<DataChannel> &channel);
  void setDataChannelCallback(std::function<void(std::shared_ptr<rtc::DataChannel>)> fn);
  void resetCallbacks();

  // Const, so the network thread can read it without the mutex.
  const Configuration config;
  Callback<Description> localDescriptionCb;
  Callback<Candidate> localCandidateCb;
  Callback<State> stateCb;
  Callback<GatheringState> gatheringCb;

  // Network thread.
  void teardown(const std::string &reason, State finalState);
  // Returns 0 when the packet was taken and -1 when DTLS is not ready or refuses it.
  int sctpOutput(const void *data, size_t length);
  void sctpReceived(const void *data, size_t length, const sctp_rcvinfo &info, int flags);
  void sctpWork();
  void sctpSendReady();
  int bioWrite(const char *data, int length);

private:
  // The parts of the remote description that applyRemote needs, copied so that the network thread
  // does not have to lock mRemote.
  struct RemoteSetup {
    std::string ufrag, pwd;
    std::vector<Candidate> candidates;
    bool ended;
    std::array<unsigned char, 32> fingerprint;
    // Role of this side, already worked out from the peer's setup attribute.
    bool dtlsClient;
    uint16_t sctpPort;
    // True when the peer made the offer, which makes this side the controlled ICE agent.
    bool offer;
  };

  void changeState(State state);
  void changeGathering(GatheringState state);
  // For errors on the network thread. It does nothing after teardown, so a connection closed on
  // purpose is not reported as failed.
  void fail(const std::string &reason);
  void deliverDataChannels(); // callback thread

  // Network thread.
  bool ensureAgent(bool controlling);
  void startGathering();
  void applyRemote(RemoteSetup setup);
  void addCandidateNow(const Candidate &candidate);
  void onIceState(guint state);
  void sizeSelectedSocket();
  void onIceCandidate(NiceCandidate *candidate);
  void onIceData(const char *data, guint length);
  void startDtls();
  void driveHandshake();
  void readDtls();
  void armDtlsTimer();
  void onDtlsConnected();
  void startSctp();
  void onSctpUp();
  void openChannel(const std::shared_ptr<DataChannel> &channel);
  void flushChannels();
  void handleNotification(const union sctp_notification &note, size_t length);
  void handleMessage(uint16_t stream, uint32_t ppid, std::vector<std::byte> data);
  void handleControl(uint16_t stream, const std::vector<std::byte> &data);
  void resetStream(uint16_t stream);
  void closeChannelNow(const std::shared_ptr<DataChannel> &channel, bool resetOutgoing);
  std::shared_ptr<DataChannel> channelOnStream(uint16_t stream);
  std::optional<uint16_t> freeStream();

  // The static callbacks get this object as a raw pointer. Teardown must disconnect them before
  // the object may go.
  static void niceCandidateCb(NiceAgent *, NiceCandidate *, gpointer self);
  static void niceGatheringDoneCb(NiceAgent *, guint stream, gpointer self);
  static void niceStateCb(NiceAgent *, guint stream, guint component, guint state, gpointer self);
  static void niceSelectedPairCb(NiceAgent *, guint stream, guint component, NiceCandidate *local,
                                 NiceCandidate *remote, gpointer self);
  static void niceRecvCb(NiceAgent *, guint stream, guint component, guint length, gchar *data, gpointer self);
  static gboolean dtlsTimerCb(gpointer self);
  static gboolean dtlsDeadlineCb(gpointer self);
  static gboolean livenessCb(gpointer self);
  void startLivenessCheck();
  void checkLiveness();

  std::shared_ptr<Runtime> mRuntime;
  std::atomic<State> mState{State::New};
  std::atomic<GatheringState> mGatheringState{GatheringState::New};

  mutable std::mutex mMutex; // signalling state and the channel list
  std::optional<Description> mLocal, mRemote;
  // Made in the constructor, before any agent exists, so a description can be handed out at once
  // and the agent is given the same values later.
  std::string mLocalUfrag, mLocalPwd;
  // Empty until a remote description is accepted; an answer reads it to choose its setup
  // attribute.
  std::optional<bool> mDtlsClient;
  // Set under mMutex as soon as closing begins, so that new calls throw while the network thread
  // has yet to reach mTornDown.
  bool mClosing = false;
  std::vector<std::shared_ptr<DataChannel>> mChannels;
  size_t mRemoteMaxMessage = 65536;

  Callback<std::shared_ptr<rtc::DataChannel>> mDataChannelCb;
  std::mutex mIncomingMutex; // callback thread
  std::deque<std::shared_ptr<rtc::DataChannel>> mIncoming;

  // Network thread only.
  NiceAgent *mAgent = nullptr;
  // Zero is no valid libnice stream id, so it doubles as "none".
  guint mStream = 0;
  bool mGathering = false;
  // Candidates are passed to ICE only once the remote credentials are set.
  bool mRemoteApplied = false;
  bool mIceConnected = false;
  int mSizedSocket = -1; // the selected socket whose buffers were last sized
  bool mTornDown = false;
  std::array<unsigned char, 32> mRemoteFingerprint{};
  SSL *mSsl = nullptr;
  // Owned by mSsl after SSL_set_bio, so it must not be freed on its own.
  BIO *mReadBio = nullptr;
  bool mHandshakeDone = false;
  bool mHandshakeStarted = false;
  // Each timer pointer holds its own reference: stopping one takes both g_source_destroy and
  // g_source_unref.
  GSource *mDtlsTimer = nullptr;
  GSource *mDtlsDeadline = nullptr;
  // Liveness: any datagram from the peer counts; SCTP heartbeats keep an idle association talking.
  GSource *mLivenessTimer = nullptr;
  int64_t mLastHeardUs = 0;
  int64_t mLastCheckUs = 0;
  bool mPeerQuiet = false; // reported Disconnected
  // DTLS packets that arrived before mSsl existed; applyRemote replays them in order.
  std::vector<std::vector<char>> mEarlyPackets;
  struct socket *mSock = nullptr;
  // A registration id, not a pointer, is what usrsctp is given as the address of this connection.
  // Zero means unregistered.
  uintptr_t mSctpId = 0;
  uint16_t mRemoteSctpPort = 5000;
  bool mSctpUp = false;
  struct Inbound {
    std::vector<std::byte> data;
    sctp_rcvinfo info;
    int flags;
  };
  std::vector<Inbound> mInbox;
  std::map<uint16_t, std::vector<std::byte>> mPartial;
  std::map<uint16_t, bool> mDiscarding;
  bool mFlushWanted = false;
  // Set while a flush is posted but has not begun, so many sends share one task.
  std::atomic<bool> mFlushPosted{false};
  // The address is looked up in the constructor, as a lookup on the network thread would hold up
  // the other connections.
  struct ResolvedServer {
    IceServer server;
    std::string address;
  };
  std::vector<ResolvedServer> mServers;
  std::atomic<bool> mSilentForTesting{false};

public:
  bool verifyFingerprint(X509 *certificate);
  const std::string &localUfrag() const { return mLocalUfrag; }
  void setSilentForTesting(bool silent) { mSilentForTesting = silent; }
  // Needs shared_from_this, which does not work yet inside the constructor.
  void init(); // after construction through make_shared
  friend class Runtime;
};

} // namespace rtc::impl
