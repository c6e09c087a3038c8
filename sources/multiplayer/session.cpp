// The session component: lifetime, rooms, participants, errors, application events and the log sink.
#include "multiplayer/session.h"

#include <cstring>
#include <exception>

#include "core/application_events.h"
#include "core/kv_store.h"
#include "settings/registry.h"
#include "multiplayer/message.h"
#include "multiplayer/packet_codec.h"

namespace multiplayer {

using detail::ParticipantState;
using detail::RoomState;

namespace {

const char *side(bool local) { return local ? " local" : " remote"; }

} // namespace

Session::Session()
    : m_inflater(std::make_unique<detail::PacketInflater>()), m_traffic(std::make_unique<detail::TrafficStatistics>()) {
  m_privateOwner = lobbyFactory ? lobbyFactory(*this) : nullptr;
  if (!m_privateOwner)
    m_privateOwner = std::make_unique<detail::DisabledSessionPrivate>(*this);
  m_private = m_privateOwner.get();
  m_sendFunction = [this](std::shared_ptr<Packet> packet, std::uint8_t index, bool alreadyDelayed) {
    enqueuePacket(std::move(packet), index, alreadyDelayed);
  };
  m_listeners.addListener(&m_scriptEvents);
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->addListener(core::Pause, core::method0(this, &Session::onApplicationPaused));
    app->addListener(core::Resume, core::method0(this, &Session::onApplicationResumed));
  }
  if (core::Registry *store = core::Registry::instancePtr())
    store->addTrigger("temp.network.status", core::method2<int, int>(this, &Session::onNetworkStatusChanged));
  m_lobbyConnectTrigger.callback = core::method0(this, &Session::onReadyForLobbyConnect);
  m_lobbyConnectTrigger.setKey("temp.ready.for.connect.to.lobby");
  m_senderThread = std::thread([this] { senderLoop(); });
}

Session::~Session() {
  {
    // A delayed send that is running finishes first; none starts afterwards.
    std::lock_guard lock(m_liveness->mutex);
    m_liveness->alive = false;
  }
  if (m_senderThread.joinable()) {
    {
      std::lock_guard lock(m_outQueueMutex);
      m_outQueue.clear();
      m_running = false;
    }
    m_outQueueCondition.notify_all();
    m_senderThread.join();
  }
  m_lobbyConnectTrigger.setKey(STRING());
  if (core::Registry *store = core::Registry::instancePtr())
    store->removeTrigger("temp.network.status", core::method2<int, int>(this, &Session::onNetworkStatusChanged));
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->removeListener(core::Pause, core::method0(this, &Session::onApplicationPaused));
    app->removeListener(core::Resume, core::method0(this, &Session::onApplicationResumed));
  }
  core::LogDispatcher::removeLogger(this);
  deinitialize();
  m_listeners.removeListener(&m_scriptEvents);
}

void Session::deinitialize() {
  {
    // No send is in flight once the pointer is gone.
    std::lock_guard lock(m_sendMutex);
    m_private = nullptr;
  }
  m_privateOwner.reset();
}

void Session::log(std::uint8_t level, const char *text) {
  // Only the session's own lines, never above warning, and never a line carrying connection
  // secrets (session descriptions and candidates).
  static constexpr char prefix[] = "Multiplayer: ";
  if (!text || std::strncmp(text, prefix, sizeof(prefix) - 1) != 0 || level > core::LOG_WARNING)
    return;
  if (std::strstr(text, "a=ice-pwd") || std::strstr(text, "a=candidate"))
    return;
  if (detail::ISessionPrivate *client = lobby())
    client->sendClientLog(level, text);
}

void Session::resetSessionState() {
  m_startTime = 0;
  m_onlineCount = 0;
  m_localIndex = 255;
  m_hostIndex = 255;
  m_previousHostIndex = 255;
  m_traffic->logSummary();
  m_traffic->reset();
}

void Session::openRoom(const SessionConfig &config) {
  RoomState state = m_roomState;
  if (refuseOpen(state))
    return;
  {
    std::lock_guard lock(m_mutex);
    resetSessionState();
  }
  detail::ISessionPrivate *client = lobby();
  if (client) {
    // Opening before the request goes out: the lobby may answer with the room (onCreate, on its own
    // thread) before `open` returns, and that answer must not be overwritten. Only from the state
    // looked at: a close that began meanwhile owns the room until it has closed it.
    while (!m_roomState.compare_exchange_weak(state, RoomState::Opening))
      if (refuseOpen(state))
        return;
  }
  // The last room's shared values leave the store the receiver wrote them into.
  m_sharedValues.clear(core::Registry::instancePtr());
  if (client) {
    // A refused or failed request puts back the state it took, unless something has moved it on.
    const auto putBack = [&] {
      RoomState opening = RoomState::Opening;
      m_roomState.compare_exchange_strong(opening, state);
    };
    bool sent = false;
    try {
      sent = client->open(config);
    } catch (...) {
      putBack();
      throw;
    }
    if (!sent) {
      putBack();
      onSessionError(3);
      return;
    }
  }
  m_noOutTraffic = core::settingInt("temp.network.noOutTraffic", 0) > 0;
  m_dropPacketsChance = core::settingInt("temp.network.dropUnreliablePacketsChance", 0);
  m_delayPacketsCount = core::settingInt("temp.network.delayUnreliablePacketsCount", 0);
  m_delayPacketsAfterPeriod = core::settingInt("temp.network.delayUnreliablePacketsAfterPeriod", 0);
  m_delayPacketsTime = core::settingInt("temp.network.delayUnreliablePacketsTime", 0);
}

bool Session::refuseOpen(RoomState state) {
  const char *why = nullptr;
  switch (state) {
  case RoomState::Rejoining: why = "Multiplayer: Can't create room when try to rejoin"; break;
  case RoomState::Opening: why = "Multiplayer: Can't create room twice"; break;
  case RoomState::Closing: why = "Multiplayer: Can't create room while the last one is closing"; break;
  default: return false;
  }
  KLOG_DEBUG << why;
  onSessionError(3);
  return true;
}

void Session::closeRoom() {
  // Two threads may close at once: the one that moves the state to Closing closes, once. Nothing
  // else moves the state out of Closing, so no second close gets through until this one is over.
  RoomState state = m_roomState;
  do {
    if (state == RoomState::Closing) {
      KLOG_DEBUG << "Multiplayer: Room already closing - skip repeate close room execution";
      return;
    }
    if (state == RoomState::Closed)
      return;
  } while (!m_roomState.compare_exchange_weak(state, RoomState::Closing));
  // A rejoin the lobby never answers is left as an open it never answers is: else the player waits
  // in it for good, and no room can be opened meanwhile.
  KLOG_DEBUG << "Multiplayer: try to close room";
  // A client whose close throws still leaves the room closed here; its caller hears the failure.
  std::exception_ptr failure;
  if (detail::ISessionPrivate *client = lobby()) {
    try {
      client->close();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  KLOG_DEBUG << "Multiplayer: onClose";
  m_rejoinAttempts = 0;
  m_rejoinErrorTime = 0;
  m_roomState.exchange(RoomState::Closed);
  {
    std::lock_guard lock(m_mutex);
    m_rejoinRoomId = STRING();
    resetSessionState();
    m_participants.clear();
  }
  m_listeners.onSessionClosed();
  if (failure)
    std::rethrow_exception(failure);
}

bool Session::rejoinRoom(const STRING &roomId) {
  if (roomId.isEmpty())
    return false;
  detail::ISessionPrivate *client = lobby();
  if (client && client->isLobbyOpen() && m_roomState == RoomState::Closed) {
    // Rejoining before the request goes out, as in openRoom: the lobby's answer (the room, or error 28)
    // may come before the request returns.
    {
      std::lock_guard lock(m_mutex);
      m_rejoinRoomId = roomId;
    }
    // A new rejoin: no retry of an earlier one's error 28 may count against its attempts.
    m_rejoinAttempts = 0;
    m_rejoinErrorTime = 0;
    RoomState closed = RoomState::Closed;
    if (m_roomState.compare_exchange_strong(closed, RoomState::Rejoining)) {
      bool sent = false;
      try {
        sent = client->rejoinRoom(roomId);
      } catch (...) {
        RoomState rejoining = RoomState::Rejoining;
        m_roomState.compare_exchange_strong(rejoining, RoomState::Closed);
        throw;
      }
      if (sent)
        return true;
      // An error 28 that came before the request failed has no rejoin left to retry.
      m_rejoinErrorTime = 0;
      RoomState rejoining = RoomState::Rejoining;
      m_roomState.compare_exchange_strong(rejoining, RoomState::Closed);
    }
  }
  onSessionError(131);
  return false;
}

std::vector<std::uint8_t> Session::getParticipantIndexes() {
  std::lock_guard lock(m_mutex);
  std::vector<std::uint8_t> indexes;
  indexes.reserve(m_participants.size());
  for (const auto &entry : m_participants)
    indexes.push_back(entry.first);
  return indexes;
}

std::vector<std::uint8_t> Session::onlineRemoteIndexes() {
  std::vector<std::uint8_t> online;
  std::lock_guard lock(m_mutex);
  for (const auto &[index, participant] : m_participants)
    if (index != m_localIndex && participant && participant->isOnline())
      online.push_back(index);
  return online;
}

std::uint8_t Session::hostIndex() {
  detail::ISessionPrivate *client = lobby();
  return client ? client->hostIndex() : 255;
}

bool Session::isHost() { return hostIndex() == m_localIndex; }

bool Session::findPlayers(const STRING &query, bool single, std::int32_t count) {
  if (query.isEmpty()) {
    m_listeners.onSearchResults(query, 0);
    return true;
  }
  detail::ISessionPrivate *client = lobby();
  if (!client || !client->isLobbyOpen())
    return false;
  return single ? client->findPlayer(query) : client->findPlayers(query, count);
}

std::int32_t Session::participantAt(std::int32_t position, const std::vector<std::uint8_t> &indexes) {
  if (position < 0 || std::size_t(position) >= indexes.size())
    return -1;
  return indexes[std::size_t(position)];
}

std::int32_t Session::positionOf(std::uint8_t index, const std::vector<std::uint8_t> &indexes) {
  for (std::size_t i = 0; i < indexes.size(); ++i)
    if (indexes[i] == index)
      return std::int32_t(i);
  return -1;
}

void Session::onCreate(std::uint8_t usersCount) {
  m_usersCount.exchange(usersCount);
  if (!usersCount)
    return;
  const RoomState state = m_roomState;
  if (state == RoomState::Started || state == RoomState::Closing) {
    KLOG_DEBUG << "Multiplayer: onCreate(" << unsigned(usersCount) << ") - update";
    return;
  }
  core::IKVStore *store = core::settingsStore();
  const STRING mode = store ? store->getString("temp.multiplayer.room.payloads.gameMode", STRING()) : STRING();
  if (mode == STRING("cooperative")) {
    m_gameMode = 2;
    KLOG_DEBUG << "Multiplayer: cooperative mode";
  } else if (mode == STRING("deathmatch")) {
    m_gameMode = 1;
    KLOG_DEBUG << "Multiplayer: deathmatch mode";
  } else {
    m_gameMode = 0;
    KLOG_DEBUG << "Multiplayer: unknown mode";
  }
  KLOG_DEBUG << "Multiplayer: onCreate(" << unsigned(usersCount) << ") - create";
  STRING room;
  if (detail::ISessionPrivate *client = lobby())
    room = client->roomId();
  {
    std::lock_guard lock(m_mutex);
    if (room.isEmpty() && state == RoomState::Rejoining)
      room = m_rejoinRoomId;
    m_rejoinRoomId = STRING();
  }
  // Every way into a room ends here (opened, invited, rejoined, or sent by the lobby unasked): a room
  // other than the one the shared values came from starts without them.
  m_sharedValues.enterRoom(core::Registry::instancePtr(), std::string(room.c_str(), room.length()),
                           state == RoomState::Created);
  m_rejoinAttempts = 0;
  m_rejoinErrorTime = 0;
  // Not over a close or a start that came meanwhile: a close owns the state until it is over.
  RoomState seen = state;
  while (!m_roomState.compare_exchange_weak(seen, RoomState::Created))
    if (seen == RoomState::Started || seen == RoomState::Closing) {
      KLOG_DEBUG << "Multiplayer: onCreate(" << unsigned(usersCount) << ") - update";
      return;
    }
  m_listeners.onSessionCreated(1);
  std::lock_guard lock(m_mutex);
  m_pendingMessages.clear();
}

void Session::onParticipantJoined(const detail::ParticipantInfo &info) {
  {
    std::lock_guard lock(m_mutex);
    if (info.isLocal)
      m_localIndex = info.index;
    if (info.isHost)
      m_hostIndex = info.index;
    if (m_participants.erase(info.index))
      KLOG_DEBUG << "Multiplayer: remove already joined user with index: " << unsigned(info.index)
                 << side(info.isLocal);
    auto record = std::make_shared<detail::Participant>();
    if (!info.isLocal)
      record->setState(ParticipantState::Syncing);
    m_participants.emplace(info.index, std::move(record));
    KLOG_DEBUG << "Multiplayer: Joined user with index: " << unsigned(info.index) << side(info.isLocal);
  }
  if (info.isLocal)
    m_listeners.onSessionOpened(false);
}

void Session::onParticipantConnected(const detail::ParticipantInfo &info) {
  const ParticipantPtr local = findParticipant(m_localIndex);
  ParticipantPtr record;
  {
    std::lock_guard lock(m_mutex);
    auto found = m_participants.find(info.index);
    if (found == m_participants.end()) {
      KLOG_DEBUG << "Multiplayer: connected unknown user with index: " << unsigned(info.index) << side(info.isLocal);
      return;
    }
    record = found->second;
  }
  KLOG_DEBUG << "Multiplayer: connected user with index: " << unsigned(info.index) << side(info.isLocal);
  if (!info.isLocal && local && local->isOnline()) {
    KLOG_DEBUG << "Multiplayer: start sync timeout here for: " << unsigned(info.index);
    record->startSyncTimeout(clock());
  }
}

void Session::onParticipantLeft(const detail::ParticipantInfo &info) {
  KLOG_DEBUG << "Multiplayer: Left user with index:" << unsigned(info.index);
  const ParticipantPtr record = findParticipant(info.index);
  const bool wasOnline = record && record->isOnline();
  KLOG_DEBUG << "Multiplayer: removeParticipant at " << unsigned(info.index);
  {
    std::lock_guard lock(m_mutex);
    m_participants.erase(info.index);
    --m_usersCount;
    m_onlineCount = 0;
  }
  if (wasOnline)
    m_listeners.onParticipantLeft(info.index);
}

void Session::onSessionError(std::uint32_t code) {
  const RoomState state = m_roomState;
  if (code == 12 && (state == RoomState::Created || state == RoomState::Started || state == RoomState::Closing))
    return;
  if (state == RoomState::Rejoining) {
    if (code == 28) {
      m_rejoinErrorTime = clock();
      return;
    }
    if (code == 13)
      code = 131;
  }
  KLOG_DEBUG << "Multiplayer: session error == " << code;
  m_listeners.onSessionError(int(code));
  if (state == RoomState::Rejoining)
    m_rejoinErrorTime = 0; // the rejoin ends here: its retry with it
  if (state == RoomState::Rejoining || (state == RoomState::Opening && code == 27)) {
    // Only from the state the error ended: a close or a room that came meanwhile stands.
    RoomState ended = state;
    m_roomState.compare_exchange_strong(ended, RoomState::Closed);
  }
  const bool closes = code == 255
                          ? state == RoomState::Created
                          : (state == RoomState::Created || state == RoomState::Started || state == RoomState::Closing);
  if (closes)
    closeRoom();
}

void Session::onRoomInvitation(bool fromFriend) {
  KLOG_DEBUG << "Multiplayer: onRoomInvitation from friend" << (fromFriend ? "true" : "false");
  m_listeners.onRoomInvitation(fromFriend);
}

void Session::onRoomInvitationCanceled(bool fromFriend) {
  KLOG_DEBUG << "Multiplayer: onRoomInvitationCanceled from friend" << (fromFriend ? "true" : "false");
  m_listeners.onRoomInvitationCanceled(fromFriend);
}

void Session::onApplicationPaused() {
  detail::ISessionPrivate *client = lobby();
  if (!client)
    return;
  closeRoom();
  m_reconnectLobby = client->isLobbyConnected();
  client->disconnectFromLobby();
}

void Session::onApplicationResumed() {
  if (!m_reconnectLobby)
    return;
  if (detail::ISessionPrivate *client = lobby())
    client->connectToLobby();
  m_reconnectLobby = false;
}

void Session::onNetworkStatusChanged(const int &oldValue, const int &newValue) {
  if (oldValue > 1 || newValue < 2)
    return;
  if (detail::ISessionPrivate *client = lobby(); client && client->isLobbyOpen())
    return;
  onApplicationResumed();
}

} // namespace multiplayer
