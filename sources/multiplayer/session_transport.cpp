// The session's packets: pool, send path with the network simulation, sender thread, receive path
// and dispatch by kind.
#include <chrono>

#include "core/timer_service.h"
#include "multiplayer/message.h"
#include "multiplayer/packet_codec.h"
#include "multiplayer/session.h"
#include "multiplayer/world_port.h"

namespace multiplayer {

// Reuses a pooled packet if there is one. recyclePacket has cleared it, so no payload from its
// last use remains, and the three fields set here are filled in anew.
std::shared_ptr<Packet> Session::createPacket(std::uint64_t kind, bool reliable) {
  std::shared_ptr<Packet> packet;
  {
    std::lock_guard lock(m_packetPoolMutex);
    if (!m_packetPool.empty()) {
      packet = std::move(m_packetPool.front());
      m_packetPool.pop_front();
    }
  }
  if (!packet)
    packet = std::make_shared<Packet>();
  packet->set_kind(kind);
  packet->set_reliable(reliable);
  packet->set_time(clock());
  return packet;
}

// The caller has to move its pointer in. A copy kept by the caller raises the use count to 2 and
// the packet stays out of the pool.
void Session::recyclePacket(std::shared_ptr<Packet> packet) {
  // A packet someone else still holds is theirs, not the pool's.
  if (!packet || packet.use_count() != 1)
    return;
  std::lock_guard lock(m_packetPoolMutex);
  // With the pool full, the packet is simply freed when the pointer goes out of scope.
  if (m_packetPool.size() >= m_packetPoolCapacity)
    return;
  packet->Clear();
  m_packetPool.push_back(std::move(packet));
}

std::size_t Session::pooledPackets() {
  std::lock_guard lock(m_packetPoolMutex);
  return m_packetPool.size();
}

void Session::send(std::uint8_t index, std::shared_ptr<Packet> packet) {
  if (!packet)
    return;
  // The simulated latency passes false for alreadyDelayed, so the packet can still be dropped or
  // delayed again in enqueuePacket when the timer fires.
  if (const std::int32_t latency = m_sendLatencyMs; latency > 0) {
    sendLater(std::move(packet), index, std::uint32_t(latency), false);
    return;
  }
  enqueuePacket(std::move(packet), index, false);
}

void Session::sendLater(std::shared_ptr<Packet> packet, std::uint8_t index, std::uint32_t delayMs,
                        bool alreadyDelayed) {
  core::TimerService *timers = core::TimerService::instancePtr();
  if (!timers) {
    // Without timers the packet is queued at once. It is marked as delayed because enqueuePacket
    // could otherwise choose to delay it again and call straight back here without end.
    enqueuePacket(std::move(packet), index, true);
    return;
  }
  auto call = m_sendFunction;
  // The callback captures no session pointer, just a copy of the send function and the shared
  // liveness record, so it can fire after the session is gone.
  timers->schedule(delayMs, [liveness = m_liveness, call = std::move(call), packet = std::move(packet), index,
                             alreadyDelayed]() mutable {
    // Held through the call, so code that clears alive under this mutex waits until a send in
    // progress is done.
    std::lock_guard lock(liveness->mutex);
    if (liveness->alive)
      call(std::move(packet), index, alreadyDelayed);
  });
}

std::uint32_t Session::drawRandom(std::uint32_t max) {
  std::lock_guard lock(m_randomMutex);
  return m_random.next(max);
}

// Applies the simulated drop and delay, then hands the packet to senderLoop. With outgoing traffic
// switched off or no lobby, the packet goes back to the pool.
void Session::enqueuePacket(std::shared_ptr<Packet> packet, std::uint8_t index, bool alreadyDelayed) {
  if (m_noOutTraffic || !lobby()) {
    recyclePacket(std::move(packet));
    return;
  }
  std::uint32_t gameTime = 0;
  // Without a world both simulations below are skipped and the packet is queued directly.
  const bool world = withWorld([&](WorldPort &port) { gameTime = port.sharedGameTime(); });
  if (const std::int32_t chance = m_dropPacketsChance; chance > 0 && world && packet->reliable()) {
    if (std::int32_t(drawRandom(100)) < chance) {
      recyclePacket(std::move(packet));
      return;
    }
  }
  // With a period of 2000, a count of 3 and a window start of 10000, the first three unreliable
  // packets after game time 12000 are delayed. The fourth is queued at once and restarts the
  // window at its own game time.
  if (const std::int32_t count = m_delayPacketsCount;
      count > 0 && !alreadyDelayed && world && !packet->reliable() &&
      gameTime > m_delayWindowStart + std::uint32_t(std::int32_t(m_delayPacketsAfterPeriod))) {
    if (m_delayedPackets < count) {
      ++m_delayedPackets;
      const std::uint32_t delay = drawRandom(std::uint32_t(std::max<std::int32_t>(m_delayPacketsTime, 0)));
      sendLater(std::move(packet), index, delay, true);
      return;
    }
    m_delayedPackets = 0;
    m_delayWindowStart = gameTime;
  }
  {
    std::lock_guard lock(m_outQueueMutex);
    m_outQueue.push_back(detail::OutgoingPacket{index, std::move(packet)});
  }
  // senderLoop and waitUntilSent wait on the same condition. Waking a single thread might pick a
  // waiter that can't use the new packet and leave the sender asleep.
  m_outQueueCondition.notify_all();
}

void Session::waitUntilSent() {
  std::unique_lock lock(m_outQueueMutex);
  // An empty queue isn't enough, since senderLoop takes a packet out before sending it; m_sending
  // covers that gap. Packets still held by a timer aren't waited for.
  m_outQueueCondition.wait(lock, [this] { return !m_running || (m_outQueue.empty() && !m_sending); });
}

// Sends queued packets one by one until m_running turns false; what is still queued then isn't
// sent here. The queue lock is released while serializing and sending, so other threads can go on
// adding packets.
void Session::senderLoop() {
  detail::PacketWithCompressionSerializer serializer;
  std::unique_lock lock(m_outQueueMutex);
  while (m_running) {
    m_outQueueCondition.wait(lock, [this] { return !m_running || !m_outQueue.empty(); });
    while (m_running && !m_outQueue.empty()) {
      // Taken out before the lock is let go: the destructor may clear the queue meanwhile.
      detail::OutgoingPacket element = std::move(m_outQueue.front());
      m_outQueue.pop_front();
      m_sending = true;
      lock.unlock();

      const std::size_t size = serializer.serialize(*element.packet);
      // No receiver could inflate it.
      if (size > detail::InflateBufferSize) {
        KLOG_ERROR << "Multiplayer: packet of kind " << element.packet->kind() << " dropped, serialized size " << size
                   << " is above " << detail::InflateBufferSize;
      } else if (!serializer.data.empty()) {
        const bool reliable = element.packet->reliable();
        {
          std::lock_guard sendLock(m_sendMutex);
          // The lobby is asked for again because it may have gone since the packet was queued.
          if (detail::ISessionPrivate *client = lobby())
            client->send(reliable ? detail::Reliable : detail::Unreliable, serializer.data, element.index);
        }
        // sendPing has already stamped its own packets. Unreliable ones don't count as outgoing
        // activity for the ping test in tact.
        if (reliable && element.packet->kind() != PingPacket)
          updateOutPacketTime(element.index);
        m_traffic->out.add(size, serializer.data.size());
      }
      recyclePacket(std::move(element.packet));

      lock.lock();
      m_sending = false;
      // Wakes waiters for an empty queue as well as the next round of this loop.
      m_outQueueCondition.notify_all();
    }
  }
}

void Session::updateOutPacketTime(std::uint8_t index) {
  if (const ParticipantPtr record = findParticipant(index)) {
    std::lock_guard lock(record->m_mutex);
    record->m_lastOutTime = clock();
    return;
  }
  KLOG_ERROR << "Multiplayer: Can't find participant with id == " << unsigned(index);
}

// Feeds both the ping interval and the sync timeout in tact.
void Session::updateInPacketTime(std::uint8_t index) {
  if (const ParticipantPtr record = findParticipant(index)) {
    std::lock_guard lock(record->m_mutex);
    record->m_lastInTime = clock();
    return;
  }
  KLOG_ERROR << "Multiplayer: Can't find participant with id == " << unsigned(index);
}

std::shared_ptr<Message> Session::parseInData(std::uint8_t index, const std::uint8_t *data, std::uint32_t size) {
  auto message = std::make_shared<Message>();
  message->localIndex = m_localIndex;
  message->senderIndex = index;
  bool parsed = false;
  // A compressed frame carries its data after the first 4 bytes. Parsing happens inside the
  // callback, which is where the inflated bytes are handed over; if it doesn't run, parsed stays
  // false and the message is refused.
  if (detail::isCompressedFrame(data, size)) {
    const auto result = m_inflater->inflate(data + 4, size - 4, [&](const std::uint8_t *bytes, std::size_t n) {
      parsed = message->packet.ParseFromArray(bytes, int(n));
      m_traffic->in.add(n, size);
    });
    // Checked even if the callback parsed the packet: a failed inflate discards the message.
    switch (result) {
    case detail::InflateResult::Ok: break;
    case detail::InflateResult::EndFailed:
      KLOG_ERROR << "Multiplayer: inflateEnd error " << unsigned(index);
      return nullptr;
    case detail::InflateResult::NoSpace:
      KLOG_ERROR << "Multiplayer: not enouth buffet to decompress input packet for " << unsigned(index);
      return nullptr;
    case detail::InflateResult::Unfinished:
      KLOG_ERROR << "Multiplayer: unknow error - can't decompress input packet for " << unsigned(index);
      return nullptr;
    case detail::InflateResult::Failed:
      KLOG_ERROR << "Multiplayer: can't decompress input packet for " << unsigned(index);
      return nullptr;
    }
  } else {
    parsed = message->packet.ParseFromArray(data, int(size));
    m_traffic->in.add(size, size);
  }
  if (!parsed) {
    // Whatever fields were read before the damage are not trusted.
    KLOG_ERROR << "Multiplayer: can't parse input packet for " << unsigned(index);
    return nullptr;
  }
  return message;
}

void Session::onParticipantData(std::uint8_t index, const std::uint8_t *data, std::uint32_t size) {
  const std::shared_ptr<Message> message = parseInData(index, data, size);
  if (!message)
    return;
  // Stamped before dispatch. Pings and pongs are created as reliable, so a peer that merely
  // answers pings still counts as heard from.
  if (message->packet.reliable())
    updateInPacketTime(index);
  dispatchMessage(message);
}

// Ping, pong, ready and start are handled by the session and don't reach the listeners. Other
// kinds go to the listeners first, then to their handler, or wait in the pending queue until one
// is added.
void Session::dispatchMessage(const std::shared_ptr<Message> &message) {
  const std::uint64_t kind = message->packet.kind();
  switch (kind) {
  case PingPacket: handlePing(message); return;
  case PongPacket: handlePong(message); return;
  case ReadyPacket: handleReady(message->senderIndex); return;
  case StartPacket: handleStart(message); return;
  default: break;
  }
  m_listeners.onMessage(message);
  if (kind < TickPacket || kind > OwnershipPacket)
    return; // no handler can ever take it; keeping it would only let a peer fill the queue
  std::lock_guard lock(m_mutex);
  if (auto found = m_packetHandlers.find(kind); found != m_packetHandlers.end()) {
    // Runs with the session's mutex held, so removePacketHandler on another thread waits until the
    // handler has returned.
    found->second(message);
    return;
  }
  if (m_pendingMessages.size() >= PendingLimit) {
    KLOG_WARNING << "Multiplayer: pending messages full, dropped the oldest of kind "
                 << m_pendingMessages.front()->packet.kind();
    m_pendingMessages.pop_front();
  }
  m_pendingMessages.push_back(message);
}

void Session::addPacketHandler(std::uint64_t kind, PacketHandler handler) {
  std::lock_guard lock(m_mutex);
  // emplace doesn't replace: a second handler for the same kind is ignored until the first is
  // removed. Messages already waiting aren't delivered here but by dispatchPendingMessages.
  m_packetHandlers.emplace(kind, std::move(handler));
}

void Session::removePacketHandler(std::uint64_t kind) {
  std::lock_guard lock(m_mutex);
  m_packetHandlers.erase(kind);
}

// Delivers the waiting messages in order of arrival. Those still without a handler are put back in
// the same order for a later call.
void Session::dispatchPendingMessages() {
  std::lock_guard lock(m_mutex);
  std::deque<std::shared_ptr<Message>> kept;
  while (!m_pendingMessages.empty()) {
    std::shared_ptr<Message> message = std::move(m_pendingMessages.front());
    m_pendingMessages.pop_front();
    if (auto found = m_packetHandlers.find(message->packet.kind()); found != m_packetHandlers.end())
      found->second(message);
    else
      kept.push_back(std::move(message));
  }
  m_pendingMessages.swap(kept);
}

} // namespace multiplayer
