// The session's timing: pings and round trips, readiness, the start countdown, rejoin retries and
// the per-frame step.
#include "core/kv_store.h"
#include "multiplayer/message.h"
#include "multiplayer/packet_codec.h"
#include "multiplayer/protocol/ping.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/world_port.h"

namespace multiplayer {

using detail::ParticipantState;
using detail::RoomState;

namespace detail {

bool Participant::isOnline() {
  std::lock_guard lock(m_mutex);
  return m_state == ParticipantState::Online;
}

void Participant::setOnline() { setState(ParticipantState::Online); }

ParticipantState Participant::state() {
  std::lock_guard lock(m_mutex);
  return m_state;
}

void Participant::setState(ParticipantState state) {
  std::lock_guard lock(m_mutex);
  m_state = state;
}

// Arms the timeout that tact checks. Setting m_lastInTime as well makes the silence count from
// this moment, so a stamp from earlier traffic can't make the peer time out at once.
void Participant::startSyncTimeout(std::uint32_t now) {
  std::lock_guard lock(m_mutex);
  m_syncStartTime = now;
  m_lastInTime = now;
}

// Adds one sample to a ring of SampleCount entries and recomputes the average. pingTime is this
// machine's own clock value echoed back by the peer, so the two clocks need not agree.
void Participant::updateRoundTrip(std::uint32_t now, std::uint32_t pingTime) {
  std::lock_guard lock(m_mutex);
  // A pong may answer an older ping, but not one later than the last ping sent. Without this
  // check, a pingTime ahead of now would wrap the unsigned subtraction below into a huge sample.
  if (m_lastPingTime < pingTime) {
    KLOG_WARNING << "Late pong packet. Expected time == " << m_lastPingTime << " pong time == " << pingTime;
    return;
  }
  m_samples[m_sampleCursor] = now - pingTime;
  m_sampleCursor = std::uint8_t((m_sampleCursor + 1) % SampleCount);
  // While the ring fills, the flag stays false. It turns true on the first sample after the ring
  // is full, so it takes SampleCount + 1 accepted pongs; tact waits for it before a non-host
  // treats a peer as online.
  if (m_sampleFill < SampleCount) {
    ++m_sampleFill;
  } else if (!m_delayCalculated) {
    KLOG_DEBUG << "Multiplayer: set delay calculated";
    m_delayCalculated = true;
  }
  // The average of the samples so far; a 0 ms sample (a fast link) counts like any other.
  std::uint64_t sum = 0;
  for (std::uint8_t i = 0; i < m_sampleFill; ++i)
    sum += m_samples[i];
  // m_sampleFill is at least 1 here because it was raised above on the first sample. Samples of
  // 40, 60 and 50 ms give 150 / 3 = 50.
  m_roundTrip = std::uint32_t(sum / m_sampleFill);
  if (m_delayCalculated)
    KLOG_DEBUG << "Multiplayer: Updated round trip time to " << m_roundTrip << " milliseconds";
}

} // namespace detail

// The session's mutex is released on return, so a caller that reads or changes the record still
// has to take the record's own mutex. An unknown index gives null.
Session::ParticipantPtr Session::findParticipant(std::uint8_t index) {
  std::lock_guard lock(m_mutex);
  auto found = m_participants.find(index);
  return found == m_participants.end() ? nullptr : found->second;
}

namespace {

void packPing(Packet &packet, std::uint32_t time) {
  Ping ping;
  ping.set_time(time);
  packet.mutable_payload()->PackFrom(ping);
}

// An absent payload reads as an empty ping.
bool unpackPing(const Packet &packet, Ping &ping) { return !packet.has_payload() || packet.payload().UnpackTo(&ping); }

} // namespace

// Does nothing for an unknown peer, without a lobby, or when the peer's connection isn't open. The
// stamps are then left alone, so tact picks the peer again on its next pass.
void Session::sendPing(std::uint8_t index) {
  const ParticipantPtr record = findParticipant(index);
  detail::ISessionPrivate *client = lobby();
  if (!record || !client || !client->isParticipantOpen(index))
    return;
  std::shared_ptr<Packet> packet = createPacket(PingPacket, true);
  const std::uint32_t now = clock();
  {
    // Both stamps are set before the packet is queued, so a quick pong already finds the
    // m_lastPingTime it is checked against. m_lastOutTime is set here because senderLoop leaves it
    // alone for ping packets.
    std::lock_guard lock(record->m_mutex);
    record->m_lastPingTime = now;
    record->m_lastOutTime = now;
  }
  packPing(*packet, now);
  send(index, std::move(packet));
  KLOG_DEBUG << "Multiplayer: sent ping to: " << unsigned(index);
}

void Session::handlePing(const std::shared_ptr<Message> &message) {
  const std::uint8_t sender = message->senderIndex;
  KLOG_DEBUG << "Multiplayer: Got ping from " << unsigned(sender);
  Ping ping;
  if (!unpackPing(message->packet, ping)) {
    KLOG_ERROR << "Multiplayer: Failed to unpack ping packet!";
    return;
  }
  if (!findParticipant(sender)) {
    KLOG_ERROR << "Multiplayer: Can't find participant with id == " << unsigned(sender);
    return;
  }
  std::shared_ptr<Packet> pong = createPacket(PongPacket, true);
  // The sender's time goes back unchanged. The peer subtracts it from its own clock in
  // updateRoundTrip.
  packPing(*pong, ping.time());
  KLOG_DEBUG << "Multiplayer: Send pong to " << unsigned(sender);
  send(sender, std::move(pong));
}

void Session::handlePong(const std::shared_ptr<Message> &message) {
  const std::uint8_t sender = message->senderIndex;
  KLOG_DEBUG << "Multiplayer: Got pong from " << unsigned(sender);
  Ping pong;
  if (!unpackPing(message->packet, pong)) {
    KLOG_ERROR << "Multiplayer: Failed to unpack pong packet!";
    return;
  }
  const ParticipantPtr record = findParticipant(sender);
  if (!record) {
    KLOG_ERROR << "Multiplayer: Can't find participant with id == " << unsigned(sender);
    return;
  }
  KLOG_DEBUG << "Multiplayer: Try to update round trip for " << unsigned(sender);
  record->updateRoundTrip(clock(), pong.time());
}

// Puts the local player online, announces it, and starts the sync timeout for each other
// participant with an open connection. A call before the host is known is refused and changes
// nothing, so it can be repeated later.
void Session::localPlayerReady() {
  const std::uint8_t local = m_localIndex;
  const ParticipantPtr record = findParticipant(local);
  if (!record) {
    KLOG_ERROR << "Multiplayer: Can't get participant with index " << unsigned(local);
    return;
  }
  detail::ISessionPrivate *client = lobby();
  if (!client || client->hostIndex() == 255) {
    KLOG_ERROR << "Multiplayer: Skip too early localPlayerReady() call " << unsigned(local);
    return;
  }
  // A repeated call stops here, so the join isn't announced twice and running sync timeouts aren't
  // restarted.
  if (record->isOnline()) {
    KLOG_DEBUG << "Multiplayer: Already set online. Skip it for " << unsigned(local);
    return;
  }
  KLOG_DEBUG << "Multiplayer: localPlayerReady";
  record->setOnline();
  announceJoin(local, true);
  const std::uint32_t now = clock();
  std::lock_guard lock(m_mutex);
  for (auto &[index, participant] : m_participants)
    if (index != local && client->isParticipantOpen(index)) {
      KLOG_DEBUG << "Multiplayer: start sync timeout here for: " << unsigned(index);
      participant->startSyncTimeout(now);
    }
}

void Session::announceJoin(std::uint8_t index, bool local) {
  KLOG_DEBUG << "Multiplayer: announce join for " << unsigned(index) << (local ? " local" : " remote");
  bool localIsHost;
  {
    // The host test needs the mutex, the listeners don't: the lock ends with this block, before
    // they are called.
    std::lock_guard lock(m_mutex);
    localIsHost = m_hostIndex == m_localIndex;
  }
  m_listeners.onParticipantJoined(index, local, localIsHost);
}

void Session::handleReady(std::uint8_t sender) {
  // Readiness only means something to the host; anyone else (also a machine not yet in a room) refuses it.
  if (m_localIndex == 255 || !isHost()) {
    KLOG_WARNING << "Multiplayer: refused ready packet from " << unsigned(sender) << ": not the host";
    return;
  }
  const ParticipantPtr record = findParticipant(sender);
  if (!record) {
    KLOG_ERROR << "Multiplayer: Can't handle ready packet from " << unsigned(sender);
    return;
  }
  KLOG_DEBUG << "Multiplayer: Participant " << unsigned(sender) << " now online";
  record->setOnline();
  detail::ISessionPrivate *client = lobby();
  // Worked out before eraseRoomIndex below is called for the same index. A participant counts as a
  // late joiner when the room still lists its index and the game has already started.
  const bool lateJoin = client && client->hasRoomIndex(sender) && m_roomState == RoomState::Started;
  if (client)
    client->eraseRoomIndex(sender);
  announceJoin(sender, false);
  if (lateJoin) {
    KLOG_DEBUG << "Multiplayer: Host send start to joined user " << unsigned(sender);
    // The game is already running, so the delay is 0: the newcomer's start time becomes its own
    // current clock value, and its next tact finds it reached.
    sendStart(0, sender);
  }
}

void Session::handleStart(const std::shared_ptr<Message> &message) {
  Ping start;
  if (!unpackPing(message->packet, start)) {
    KLOG_ERROR << "Multiplayer: Failed to unpack ping packet!";
    return;
  }
  // Only the room's host starts the game, only once, and never in the far future.
  const std::uint8_t sender = message->senderIndex;
  if (sender != hostIndex() || m_roomState != RoomState::Created || start.time() > StartDelayLimit) {
    KLOG_WARNING << "Multiplayer: refused start packet from " << unsigned(sender) << " with delay " << start.time();
    return;
  }
  KLOG_DEBUG << "Multiplayer: User will start in " << start.time() << " milliseconds";
  // The packet carries a delay and not a point in time, so it is added to this machine's clock and
  // the host's clock doesn't matter.
  setStartTime(start.time());
}

void Session::sendStart(std::uint32_t delay, std::uint8_t index) {
  std::shared_ptr<Packet> packet = createPacket(StartPacket, true);
  packPing(*packet, delay);
  send(index, std::move(packet));
}

// Schedules the start for tact, which reads a m_startTime of 0 as no start planned and sets it
// back to 0 once the start is carried out.
void Session::setStartTime(std::uint32_t delay) {
  std::lock_guard lock(m_mutex);
  m_startTime = clock() + delay;
}

// Counts the online participants and acts when that number changes. Returns true just for a host
// alone in the room, which starts in the same tact; otherwise the start comes later through
// m_startTime, set here on the host and by handleStart on the others.
bool Session::tryStart() {
  std::uint32_t count = 0, maxOneWay = 0;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> oneWays;
  const std::uint8_t local = m_localIndex;
  {
    std::lock_guard lock(m_mutex);
    for (auto &[index, record] : m_participants) {
      // Lock order is the session's mutex first, then the record's, as in tact. Taking them the
      // other way round elsewhere could deadlock.
      std::lock_guard recordLock(record->m_mutex);
      if (record->m_state != ParticipantState::Online)
        continue;
      ++count;
      if (index == local)
        continue;
      const std::uint32_t oneWay = record->m_roundTrip / 2;
      maxOneWay = std::max(maxOneWay, oneWay);
      oneWays.emplace_back(index, oneWay);
    }
    // tact calls this on each pass while the room is in the Created state. Without this test the
    // host would send its start packets again every time and keep pushing its own start back.
    if (count == m_onlineCount)
      return false;
    m_onlineCount = count;
  }
  const std::uint32_t users = m_usersCount;
  detail::ISessionPrivate *client = lobby();
  const std::uint8_t host = client ? client->hostIndex() : 255;
  if (host == local) {
    if (count < users) {
      KLOG_DEBUG << "Multiplayer: [host == " << unsigned(local) << "] Not all users online " << count << "/" << users;
      return false;
    }
    if (count == 1) {
      KLOG_DEBUG << "Multiplayer: Only one user in room start game now";
      if (client)
        client->eraseRoomIndex(local);
      setStartTime(0);
      return true;
    }
    KLOG_DEBUG << "Multiplayer: Send start from host";
    // Round trips of 80 and 200 ms give one-way times of 40 and 100, so the delay is 400. The
    // peers are sent 360 and 300, and adding the travel time brings both to 400, when the host
    // starts too. A tiny delay gets 100 ms more: a one-way time of 5 gives 20, then 120.
    std::uint32_t delay = 4 * maxOneWay;
    if (delay < 30)
      delay += 100;
    // The subtraction can't go below zero, since the delay is at least four times the largest
    // one-way time.
    for (const auto &[index, oneWay] : oneWays)
      sendStart(delay - oneWay, index);
    KLOG_DEBUG << "Multiplayer: Host will start in " << delay << " milliseconds";
    setStartTime(delay);
    return false;
  }
  if (count == users) {
    KLOG_DEBUG << "Multiplayer: m_previousHostIndex == " << unsigned(m_previousHostIndex.load())
               << ",  hostIndex == " << unsigned(host);
    // Ready goes out once per host. When the host index changes, the remembered one no longer
    // matches and the new host gets its own ready packet.
    if (m_previousHostIndex != host) {
      KLOG_DEBUG << "Multiplayer: Send ready to host";
      send(host, createPacket(ReadyPacket, true));
      m_previousHostIndex = host;
    }
    if (client)
      client->eraseRoomIndex(local);
    KLOG_DEBUG << "Multiplayer: Local (" << unsigned(local) << ") user joined";
    return false;
  }
  KLOG_DEBUG << "Multiplayer: [user == " << unsigned(local) << "] Not all users online " << count << "/" << users;
  return false;
}

// One step of the session: rejoin retries, then pings, sync timeouts and promotions to online,
// then the start. The result follows the state at entry, so a room that goes from Created to
// Started during this call returns true either way.
bool Session::tact() {
  const RoomState entry = m_roomState;
  detail::ISessionPrivate *client = lobby();
  if (entry == RoomState::Rejoining && m_rejoinErrorTime != 0) {
    // A retry waits a second after the error. Clearing m_rejoinErrorTime keeps the next passes
    // from retrying again until a new error sets it.
    if (clock() - m_rejoinErrorTime >= 1000) {
      ++m_rejoinAttempts;
      m_rejoinErrorTime = 0;
      STRING roomId;
      {
        std::lock_guard lock(m_mutex);
        roomId = m_rejoinRoomId;
      }
      // The counter was raised just above, so attempts 1, 2 and 3 may call rejoinRoom. The fourth,
      // a closed lobby or a refused call gives up, clears the rejoin data and reports the error.
      const bool retried = client && client->isLobbyOpen() && m_rejoinAttempts < 4 && client->rejoinRoom(roomId);
      if (!retried) {
        {
          std::lock_guard lock(m_mutex);
          m_rejoinRoomId = STRING();
        }
        m_rejoinAttempts = 0;
        onSessionError(131);
      }
    }
    return false;
  }

  const std::uint32_t now = clock();
  const std::uint8_t local = m_localIndex;
  const std::uint8_t host = client ? client->hostIndex() : 255;
  bool startReached = false;
  // Collected under the locks and handled after them, because sendPing and announceJoin take the
  // session's mutex themselves.
  std::vector<std::uint8_t> pings, announcements, timeouts;
  {
    std::lock_guard lock(m_mutex);
    if (m_startTime != 0 && m_startTime <= now) {
      startReached = true;
      KLOG_DEBUG << "Multiplayer: sync diff == " << now - m_startTime;
    }
    for (auto &[index, record] : m_participants) {
      if (index == local)
        continue;
      std::lock_guard recordLock(record->m_mutex);
      if (record->m_state == ParticipantState::Idle)
        continue;
      // Read again with the record locked, because other code may have stamped the record after
      // now was taken. A stamp later than the clock value would wrap the unsigned differences
      // below and look like a very long silence.
      const std::uint32_t now2 = clock();
      // Peers still syncing are pinged up to ten times as often, which fills the round trip
      // samples sooner.
      const std::uint32_t interval = record->m_state == ParticipantState::Online ? 1000 : 100;
      // A ping is due when both directions have been quiet for longer than the interval; recent
      // recorded traffic either way puts it off.
      if (now2 - record->m_lastOutTime > interval && now2 - record->m_lastInTime > interval) {
        // With the last packet at 10000, the timeout comes once the clock passes 15000. Clearing
        // m_syncStartTime reports it once per startSyncTimeout; later passes go on pinging the
        // peer.
        if (record->m_state == ParticipantState::Syncing && record->m_syncStartTime != 0 &&
            now2 - record->m_lastInTime > 5000) {
          KLOG_DEBUG << "Multiplayer: timeout == " << now2 - record->m_syncStartTime;
          record->m_syncStartTime = 0;
          if (host == local)
            KLOG_DEBUG << "Multiplayer: host, no answer from peer == " << unsigned(index);
          else if (host == index)
            KLOG_DEBUG << "Multiplayer: user, no answer from host == " << unsigned(index);
          else
            KLOG_DEBUG << "Multiplayer: user, no answer from peer = " << unsigned(index);
          timeouts.push_back(index);
          continue;
        }
        pings.push_back(index);
      }
      // A non-host promotes a peer by its measured delay. The host waits for the peer's ready
      // packet in handleReady instead.
      if (host != local && record->m_delayCalculated && record->m_state != ParticipantState::Online) {
        KLOG_DEBUG << "Multiplayer: Participant " << unsigned(index) << " now online";
        // Written directly because the record's mutex is already held here and setOnline would
        // lock it again.
        record->m_state = ParticipantState::Online;
        if (client)
          client->eraseRoomIndex(index);
        announcements.push_back(index);
      }
    }
  }
  // Events go out without the session's mutex.
  for (std::uint8_t index : timeouts)
    m_listeners.onParticipantSyncTimeout(index);
  for (std::uint8_t index : pings)
    sendPing(index);
  for (std::uint8_t index : announcements)
    announceJoin(index, false);

  // A start time that has been reached skips tryStart, so the online count isn't evaluated and no
  // start packets go out in that pass.
  if (startReached || (entry == RoomState::Created && tryStart())) {
    m_traffic->start(now);
    KLOG_DEBUG << "Multiplayer: " << (isHost() ? "host" : "user") << " session starting...";
    {
      std::lock_guard lock(m_mutex);
      m_startTime = 0;
    }
    resetGameClock();
    // A close that began meanwhile owns the state until it is over: the room it closes never starts.
    RoomState seen = m_roomState;
    bool started = false;
    // A failed exchange reloads seen, so each round tests the current state again. The weak form
    // may also fail without a change, which the loop absorbs.
    while (seen != RoomState::Closing && seen != RoomState::Closed && !started)
      started = m_roomState.compare_exchange_weak(seen, RoomState::Started);
    if (started) {
      m_listeners.onSessionOpened(true);
      if (client)
        client->sendRoomReady();
    }
  }
  m_traffic->tick(now);
  return entry == RoomState::Created || entry == RoomState::Started;
}

// Moves the game time to 3000 but keeps the length of the last frame, so the first step after the
// start isn't a jump. Times of 50016 and 50000 give a frame of 16, hence 3000 and 2984, with
// previousTick 16 before now. If game time didn't advance, a frame of 10 is used.
void Session::resetGameClock() {
  const std::uint32_t now = clock();
  withWorld([now](WorldPort &world) {
    GameClock times = world.clocks();
    const std::uint32_t frame = times.gameTime > times.previousGameTime ? times.gameTime - times.previousGameTime : 10;
    times.gameTime = 3000;
    times.pauseTime = 3000;
    times.previousGameTime = 3000 - frame;
    times.tick = now;
    times.previousTick = now - frame;
    world.setClocks(times);
  });
}

// May be called repeatedly: a lobby that is open or still connecting is left as it is.
void Session::onReadyForLobbyConnect() {
  detail::ISessionPrivate *client = lobby();
  if (!client)
    return;
  if (client->isLobbyOpen()) {
    KLOG_DEBUG << "Multiplayer: Already connected to lobby...";
  } else if (client->isLobbyConnecting()) {
    KLOG_DEBUG << "Multiplayer: Already connecting to lobby...";
  } else {
    KLOG_DEBUG << "Multiplayer: Ready for connect to lobby...";
    core::setSettingInt("temp.ready.for.connect.to.lobby", 0);
    client->connectToLobby();
  }
}

} // namespace multiplayer
