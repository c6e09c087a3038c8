// The lobby client's connection: construction and destruction, connecting, the frames in both
// directions, the socket's events and the re-query of server sequences.
#include "multiplayer/lobby/webrtc_session.h"

#include <google/protobuf/any.pb.h>

#include <cctype>

#include "core/configuration.h"
#include "core/kv_store.h"
#include "core/application_events.h"
#include "core/log.h"
#include "core/timer_service.h"
#include "core/utils.h"
#include "ixwebsocket/IXWebSocket.h"
#include "multiplayer/lobby/protocol/error.pb.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friend.subscription.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_request.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_offer.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/join_room_status.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/runtime_log.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"
#include "multiplayer/lobby/send_buffers.h"
#include "multiplayer/session.h"
#include "winapi/path.h"

namespace multiplayer::detail {

namespace protocol = lobby::protocol;

namespace {

#ifdef NDEBUG
constexpr bool webrtcSessionDebugBuild = false;
#else
// Its only effect here is in connectToLobby, where a debug build also lets lobby addresses without
// TLS through.
constexpr bool webrtcSessionDebugBuild = true;
#endif

// Session errors for a refused or failed connection, by HTTP status of the refusal.
struct WebrtcSessionRefusal {
  int httpStatus;
  std::uint32_t sessionError;
};
// A 403 refusal, for example, is reported as session error 204. A status without a row, such as
// 500, falls back to webrtcSessionOtherFailure.
constexpr WebrtcSessionRefusal webrtcSessionRefusals[] = {{401, 205}, {403, 204}, {406, 206}};
constexpr std::uint32_t webrtcSessionOtherFailure = 201;
constexpr std::uint32_t webrtcSessionUnexpectedClose = 255;

std::uint32_t webrtcSessionErrorOf(int httpStatus) {
  for (const WebrtcSessionRefusal &row : webrtcSessionRefusals)
    if (row.httpStatus == httpStatus)
      return row.sessionError;
  return webrtcSessionOtherFailure;
}

// A missing store reads like an unset setting, so callers need to test for an empty text only.
STRING webrtcSessionSetting(const char *key) {
  core::IKVStore *store = core::settingsStore();
  return store ? store->getString(key, STRING()) : STRING();
}

// A [multiplayer] value of the configuration, with the setting as its default.
std::string webrtcSessionConfigured(const char *key, const STRING &fallback) {
  // The configuration wins over the setting; without a configuration the setting is used as it is.
  core::Configuration *config = core::Configuration::instancePtr();
  const STRING value = config ? config->getString("multiplayer", key, fallback) : fallback;
  return value.c_str();
}

// The certificate authorities of the lobby, made absolute once per process.
const std::string &webrtcSessionAuthorityFile() {
  static const std::string file = winapi::hostPath(utils::absolutePath("ssl/cacert.pem").c_str());
  return file;
}

} // namespace

bool lobbyUrlAccepted(std::string_view url, bool debugBuild) {
  if (debugBuild)
    return true;
  // The scheme's letter case does not matter, as for the socket.
  constexpr std::string_view secure = "wss://";
  // Checked first so that the loop below may index the first six characters.
  if (url.size() < secure.size())
    return false;
  for (std::size_t i = 0; i < secure.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != secure[i])
      return false;
  return true;
}

// For log lines: "abcdefgh" becomes "abcdef...". substr cuts to what is there, so an empty id
// gives just "...".
std::string maskedId(std::string_view id) { return std::string(id.substr(0, 6)) + "..."; }

// Hides the message type behind Dispatcher, so that handlers for different messages fit into one
// map. The handler runs on the thread that calls dispatch.
template <class T>
class AnyDispatcher final : public Dispatcher {
public:
  AnyDispatcher(SessionPrivate &client, void (SessionPrivate::*handler)(const T &))
      : client(client), handler(handler) {}
  bool dispatch(const google::protobuf::Any &any) override {
    T message;
    // Fails when the type does not match T or the bytes do not parse; the handler is then not
    // called.
    if (!any.UnpackTo(&message))
      return false;
    (client.*handler)(message);
    return true;
  }

private:
  SessionPrivate &client;
  void (SessionPrivate::*handler)(const T &);
};

template <class T>
void SessionPrivate::addDispatcher(void (SessionPrivate::*handler)(const T &)) {
  // An empty message is packed only to learn its type URL, which is the key that onSocketFrame
  // looks up. emplace keeps the first handler if a type is registered twice.
  google::protobuf::Any packed;
  packed.PackFrom(T());
  dispatchers.emplace(packed.type_url(), std::make_unique<AnyDispatcher<T>>(*this, handler));
}

// Fills the dispatcher map before the socket callback is set, so a frame cannot arrive ahead of
// its handler. The socket itself starts only in connectToLobby. A null factory is allowed and
// leaves the peer library alone.
SessionPrivate::SessionPrivate(Session &owner, std::shared_ptr<PeerParticipantFactory> peers)
    : ISessionPrivate(owner), peerFactory(std::move(peers)), webSocket(std::make_unique<ix::WebSocket>()) {
  lobby::protocol::routeRuntimeLog();
  if (peerFactory)
    peerFactory->initialize();
  addDispatcher(&SessionPrivate::onFriends);
  addDispatcher(&SessionPrivate::onJoinRoom);
  addDispatcher(&SessionPrivate::onRoom);
  addDispatcher(&SessionPrivate::onSdp);
  addDispatcher(&SessionPrivate::onLobbyError);
  addDispatcher(&SessionPrivate::onPlayer);
  addDispatcher(&SessionPrivate::onFindPlayers);
  addDispatcher(&SessionPrivate::onInviteFriendOffer);
  addDispatcher(&SessionPrivate::onLeaveRoom);
  addDispatcher(&SessionPrivate::onFriendsSubscription);
  addDispatcher(&SessionPrivate::onSequences);
  addDispatcher(&SessionPrivate::onHitSquad);
  addDispatcher(&SessionPrivate::onSquadRequest);
  addDispatcher(&SessionPrivate::onJoinRoomStatus);
  addDispatcher(&SessionPrivate::onRoomSpecify);
  webSocket->setOnMessageCallback([this](const ix::WebSocketMessagePtr &event) { onLobbySocketEvent(event); });
}

SessionPrivate::~SessionPrivate() {
  // No late event may reach the members released below: the socket's thread ends first (a derived
  // class has stopped it already).
  stopLobbySocket();
  // The id is taken out under the lock and cancelled outside it. An id of 0 means that no timer is
  // set.
  std::uint64_t timer = 0;
  {
    std::lock_guard lock(sequenceMutex);
    std::swap(timer, sequenceTimerId);
  }
  // Cancelling waits for a running re-query, which takes the sequence lock itself.
  if (core::TimerService *timers = core::TimerService::instancePtr(); timer && timers)
    timers->cancel(timer);
  // Swapped out so that the members are destroyed without the room lock held.
  std::unordered_map<std::uint32_t, ParticipantPtr> members;
  {
    std::lock_guard lock(roomMutex);
    members.swap(participants);
  }
  // Must come before deinitialize: left to the end of the scope, the members would go only after
  // the peer library's clean-up.
  members.clear();
  if (peerFactory)
    peerFactory->deinitialize();
}

void SessionPrivate::stopLobbySocket() {
  // Set before the stop, so that onSocketClose takes the close as wanted and reports no session
  // error.
  disconnectRequested = true;
  webSocket->stop(ix::WebSocketCloseConstants::kNormalClosureCode, ix::WebSocketCloseConstants::kNormalClosureMessage);
}

// Stricter than isLobbyConnected: the player's id must be known too. A new player whose socket is
// open but who has no id yet is connected, but the lobby is not open.
bool SessionPrivate::isLobbyOpen() {
  if (lobbyDisabled || webSocket->getReadyState() != ix::ReadyState::Open)
    return false;
  std::lock_guard lock(selfMutex);
  return !selfPlayerId.empty();
}

bool SessionPrivate::isLobbyConnecting() {
  return !lobbyDisabled && webSocket->getReadyState() == ix::ReadyState::Connecting;
}

bool SessionPrivate::isLobbyConnected() { return !lobbyDisabled && webSocket->getReadyState() == ix::ReadyState::Open; }

// Reads the address, game id, version and player id, then sets up the socket and starts it. The
// outcome arrives later through onLobbySocketEvent.
void SessionPrivate::connectToLobby() {
  if (lobbyDisabled)
    return;
  if (isLobbyOpen())
    KLOG_ERROR << "Multiplayer: Connection already opened";
  const std::string url = webrtcSessionConfigured("url", webrtcSessionSetting("temp.lobby.uri"));
  if (url.empty()) {
    KLOG_WARNING << "Multiplayer: disabled - no lobby defined";
    // A missing address or game id switches the lobby off for good: later calls return at the top,
    // and the state queries answer false.
    lobbyDisabled = true;
    return;
  }
  const std::string gameId = webrtcSessionConfigured("gameId", webrtcSessionSetting("temp.multiplayer.id"));
  if (gameId.empty()) {
    KLOG_WARNING << "Multiplayer: disabled - no multiplayer game id provided";
    lobbyDisabled = true;
    return;
  }
  // Unlike the two cases above this does not disable the lobby, so a later call with another
  // address can still connect.
  if (!lobbyUrlAccepted(url, webrtcSessionDebugBuild)) {
    KLOG_ERROR << "Multiplayer: insecure lobby URL refused";
    return;
  }
  const STRING version = webrtcSessionSetting("temp.multiplayer.version");
  const std::string self = webrtcSessionSetting("self.multiplayer.player-id").c_str();
  {
    std::lock_guard lock(selfMutex);
    selfPlayerId = self;
    // A second copy, which onSocketClose does not touch, lets onSocketOpen restore the id if a
    // late close has emptied the first.
    connectingPlayerId = self;
  }
  ix::WebSocketHttpHeaders headers;
  headers["X-GAME-ID"] = gameId;
  headers["X-PLATFORM"] = core::ApplicationEventsAnnouncer::PlatformName;
  // The configured protocol version comes first, then the setting, then "0", so the header has a
  // value even when the setting is absent.
  headers["X-API-VERSION"] = webrtcSessionConfigured("protocolVersion", version.isEmpty() ? STRING("0") : version);
  headers["X-PLAYER-UID"] = self;
  KLOG_DEBUG << "Multiplayer: connect to lobby with '" << maskedId(self) << "'";
  webSocket->setUrl(url);
  webSocket->setExtraHeaders(headers);
  ix::SocketTLSOptions tls;
  tls.certFile = "";
  tls.keyFile = "";
  tls.caFile = webrtcSessionAuthorityFile();
  tls.ciphers = "DEFAULT";
  // A lost connection stays down until connectToLobby is called again, which reads the settings
  // and the player id anew.
  webSocket->disableAutomaticReconnection();
  webSocket->setTLSOptions(tls);
  // A longer frame is refused by its head, before the socket takes it in.
  webSocket->setMaxMessageSize(FrameLimit);
  // Comes last, since the address, headers, TLS options and size limit have to be in place when
  // the connection is made.
  webSocket->start();
}

void SessionPrivate::disconnectFromLobby() {
  if (lobbyDisabled)
    return;
  if (!isLobbyOpen()) {
    KLOG_ERROR << "Multiplayer: No lobby connection available";
    return;
  }
  // As in stopLobbySocket, set before the stop; otherwise the close would be reported as
  // unexpected.
  disconnectRequested = true;
  KLOG_DEBUG << "Multiplayer: Disconnect from lobby...";
  webSocket->stop(ix::WebSocketCloseConstants::kNormalClosureCode, ix::WebSocketCloseConstants::kNormalClosureMessage);
}

// A player who already has an id may connect; one without needs the permission setting above 0. An
// unset permission counts as 0, which means no.
bool SessionPrivate::canConnectToLobby() {
  if (!webrtcSessionSetting("self.multiplayer.player-id").isEmpty())
    return true;
  // The score system's permission, kept in the settings store.
  return core::settingInt("allow.lobby.connect", 0) > 0;
}

bool SessionPrivate::sendLobbyMessage(const google::protobuf::Message &message) {
  core::detail::SendBufferPool &pool = core::detail::SendBufferPool::instance();
  std::shared_ptr<core::detail::Buffer> buffer = pool.take();
  // The frame is appended, so this depends on the pool handing out empty buffers.
  core::detail::writeAnyFrame(*buffer, message);
  // The socket copies the bytes before it reports them handed over; a send that never reports so
  // frees its buffer here, when `buffer` goes.
  std::shared_ptr<core::detail::Buffer> *held = &buffer;
  const ix::OnProgressCallback progress = [held, &pool](int current, int total) {
    if (current == total && *held) {
      std::shared_ptr<core::detail::Buffer> done = *held;
      pool.give(std::move(done));
    }
    return true;
  };
  return webSocket->sendBinary(ix::IXWebSocketSendData(*buffer), progress).success;
}

// Looks for the exact type URL, prefix included; null means that no handler is registered for it.
Dispatcher *SessionPrivate::dispatcherFor(const std::string &typeUrl) const {
  const auto found = dispatchers.find(typeUrl);
  return found == dispatchers.end() ? nullptr : found->second.get();
}

// Single entry for the socket's events. Kinds without a case, such as pings and pongs, are
// ignored.
void SessionPrivate::onLobbySocketEvent(const std::unique_ptr<ix::WebSocketMessage> &event) {
  if (!event)
    return;
  switch (event->type) {
  case ix::WebSocketMessageType::Open: onSocketOpen(); break;
  case ix::WebSocketMessageType::Message: onSocketFrame(event->str); break;
  case ix::WebSocketMessageType::Close: onSocketClose(); break;
  case ix::WebSocketMessageType::Error: onSocketError(event->errorInfo.http_status, event->errorInfo.reason); break;
  default: break;
  }
}

void SessionPrivate::onSocketOpen() {
  {
    // The close of the connection before may have been reported after this one was asked for, and
    // emptied the id: this connection opens with the id it was asked for with.
    std::lock_guard lock(selfMutex);
    if (selfPlayerId.empty())
      selfPlayerId = connectingPlayerId;
  }
  KLOG_DEBUG << "Multiplayer: Lobby connection opened";
  selfInfoPending = true;
  // A new player's lobby opens with its id, on the first Player, which then sends the status itself.
  if (isLobbyOpen())
    updateSelfStatus(readyForInvitations);
  // Asks again for the known sequences after a connect. If a timer is set, the names stay empty
  // and onSequenceTimer sends the query instead, so it does not go out twice.
  std::unordered_set<STRING> names;
  {
    std::lock_guard lock(sequenceMutex);
    if (!sequenceTimerId)
      names = sequenceNames;
  }
  // Sent after the lock is released, from the copy, so other threads can add names meanwhile.
  if (!names.empty())
    querySequences(names);
}

void SessionPrivate::onSocketFrame(const std::string &payload) {
  google::protobuf::Any any;
  // The same limit as the one given to the socket, tested before parsing, so an oversized frame is
  // not decoded. Bad frames are logged and dropped; the connection stays up.
  if (payload.size() > FrameLimit || !any.ParseFromString(payload)) {
    KLOG_ERROR << "Multiplayer: Failed to parse incomming message";
    return;
  }
  Dispatcher *dispatcher = dispatcherFor(any.type_url());
  if (!dispatcher) {
    KLOG_ERROR << "Multiplayer: No dispatcher found for type: " << any.type_url();
    return;
  }
  if (!dispatcher->dispatch(any))
    KLOG_ERROR << "Multiplayer: Error dispatc message with type: " << any.type_url();
}

// Brings the client back to its offline state, whether the close was wanted or not. Only an
// unwanted one reaches the owner, as a session error.
void SessionPrivate::onSocketClose() {
  core::LogDispatcher::removeLogger(&owner());
  // With the id emptied, isLobbyOpen answers false until a new connection restores or receives
  // one.
  setSelfData(std::string());
  // Hands an empty squad to the usual handler, as if the lobby had sent it, so that closing needs
  // no separate path.
  onHitSquad(protocol::HitSquad());
  if (!disconnectRequested) {
    KLOG_DEBUG << "Multiplayer: unexpected Lobby connection closed";
    owner().onSessionError(webrtcSessionUnexpectedClose);
  }
  // Reset at the end so that the next close is judged on its own.
  disconnectRequested = false;
}

void SessionPrivate::onSocketError(int httpStatus, const std::string &reason) {
  KLOG_ERROR << "Multiplayer: Lobby connection error: " << reason << ", HTTP status == " << httpStatus;
  // The status picks the code: a 401 refusal becomes 205, and a failure without a listed status
  // becomes 201.
  owner().onSessionError(webrtcSessionErrorOf(httpStatus));
  core::LogDispatcher::removeLogger(&owner());
}

// False means that there was nothing to ask or that the send failed. True says only that the query
// was sent; the answer comes later as a Sequences message.
bool SessionPrivate::querySequences(const std::unordered_set<STRING> &names) {
  if (names.empty())
    return false;
  protocol::QuerySequences query;
  for (const STRING &name : names)
    query.add_name(name.c_str());
  return sendLobbyMessage(query);
}

void SessionPrivate::onSequenceTimer() {
  std::unordered_set<STRING> names;
  {
    std::lock_guard lock(sequenceMutex);
    // Marks the timer as done. onSocketOpen reads 0 as permission to query by itself, and the
    // destructor as nothing to cancel.
    sequenceTimerId = 0;
    names = sequenceNames;
  }
  if (!names.empty())
    querySequences(names);
}

// Returns a copy made under the lock, so the caller can use it while the socket's events change
// the id.
std::string SessionPrivate::selfData() {
  std::lock_guard lock(selfMutex);
  return selfPlayerId;
}

void SessionPrivate::setSelfData(const std::string &id) {
  std::lock_guard lock(selfMutex);
  selfPlayerId = id;
}

std::uint8_t SessionPrivate::hostIndex() {
  std::lock_guard lock(roomMutex);
  return hostIndexValue;
}

void SessionPrivate::setHostIndex(std::uint8_t index) {
  std::lock_guard lock(roomMutex);
  hostIndexValue = index;
}

// -1 stands for a user who is not in the room's index map, so test for it before using the result
// as an index.
std::int32_t SessionPrivate::roomIndexOfUser(const std::string &userId) {
  std::lock_guard lock(roomMutex);
  const auto found = participantIndexes.find(userId);
  return found == participantIndexes.end() ? -1 : found->second;
}

std::int32_t SessionPrivate::storedRoomValue() {
  std::lock_guard lock(roomMutex);
  return lastJoined;
}

bool SessionPrivate::hasRoomIndex(std::uint8_t index) {
  std::lock_guard lock(roomMutex);
  return roomIndexes.count(index) > 0;
}

// Erasing an index that is not there does nothing.
void SessionPrivate::eraseRoomIndex(std::uint8_t index) {
  std::lock_guard lock(roomMutex);
  roomIndexes.erase(index);
}

// Adding a name again has no effect. Nothing is sent here: the name goes out with the next query
// built from the set, on a timer or a new connection.
void SessionPrivate::addSequenceQuery(const STRING &name) {
  std::lock_guard lock(sequenceMutex);
  sequenceNames.insert(name);
}

bool SessionPrivate::gameStarted() { return owner().roomState() == RoomState::Started; }

} // namespace multiplayer::detail
