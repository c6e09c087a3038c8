// The multiplayer session component: one peer-to-peer room, its participants, the packets between
// them, the start of the game and the events scripts and replication hear. It is a log sink for the
// lobby as well.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/log.h"
#include "settings/transition_trigger.h"
#include "core/utils.h"
#include "core/weak_holder.h"
#include "multiplayer/session_events.h"
#include "multiplayer/session_private.h"
#include "multiplayer/shared_value_ledger.h"

class SCRIPT;
class SPRITE;

namespace multiplayer {

class Packet;
struct Message;

namespace detail {

class PacketInflater;
struct TrafficStatistics;

enum class RoomState : std::uint8_t { Rejoining = 0, Opening = 1, Closed = 2, Created = 3, Started = 4, Closing = 5 };
enum class ParticipantState : std::uint8_t { Idle = 0, Syncing = 1, Online = 2 };

// One room member's timing state; every field under the record's mutex.
class Participant {
public:
  static constexpr int SampleCount = 5;

  bool isOnline();
  void setOnline();
  ParticipantState state();
  void setState(ParticipantState state);
  void startSyncTimeout(std::uint32_t now);
  // A pong for the ping sent at pingTime arrived at now.
  void updateRoundTrip(std::uint32_t now, std::uint32_t pingTime);

  std::uint32_t m_lastPingTime = 0;
  std::uint32_t m_roundTrip = 0;
  std::uint32_t m_lastInTime = 0;
  std::uint32_t m_lastOutTime = 0;
  std::mutex m_mutex;
  ParticipantState m_state = ParticipantState::Idle;
  bool m_delayCalculated = false;
  std::uint32_t m_samples[SampleCount] = {};
  std::uint8_t m_sampleCursor = 0;
  // Samples stored so far, at most SampleCount.
  std::uint8_t m_sampleFill = 0;
  std::uint32_t m_syncStartTime = 0;
};

struct OutgoingPacket {
  std::uint8_t index = 255;
  std::shared_ptr<Packet> packet;
};

} // namespace detail

class Session : public core::AbstractComponent, public core::AutoSingleton<Session>, public core::ILogger {
public:
  using PacketHandler = std::function<void(const std::shared_ptr<Message> &)>;
  using LobbyFactory = std::function<std::unique_ptr<detail::ISessionPrivate>(Session &)>;

  // What builds the lobby client of a new session; the disabled one unless set (tests link sessions
  // through their own).
  inline static LobbyFactory lobbyFactory;
  // The session's clock (milliseconds since start-up); tests put in their own.
  inline static std::uint32_t (*clock)() = &utils::timeFromStartup;
  // Received messages kept for kinds without a handler, at most.
  static constexpr std::size_t PendingLimit = 1024;
  // The longest start delay taken from a host.
  static constexpr std::uint32_t StartDelayLimit = 10000;

  Session();
  ~Session() override;

  // Component.
  bool initialize(const core::EngineDelegate &) override { return true; }
  void deinitialize() override;
  bool isRequired() const override { return true; }

  // Log sink: "Multiplayer: " lines up to warning go to the lobby.
  void log(std::uint8_t level, const char *text) override;

  // Rooms (game-loop thread).
  void openRoom(const SessionConfig &config);
  void closeRoom();
  // Starts a rejoin of the room; false (after error 131) when it could not be sent.
  bool rejoinRoom(const STRING &roomId);
  virtual std::vector<std::uint8_t> getParticipantIndexes();
  // The other participants whose state is online, in ascending index order.
  std::vector<std::uint8_t> onlineRemoteIndexes();
  bool isHost();
  bool findPlayers(const STRING &query, bool single, std::int32_t count);
  static std::int32_t participantAt(std::int32_t position, const std::vector<std::uint8_t> &indexes);
  static std::int32_t positionOf(std::uint8_t index, const std::vector<std::uint8_t> &indexes);
  detail::RoomState roomState() const { return m_roomState.load(); }
  std::uint8_t localIndex() const { return m_localIndex.load(); }
  std::uint32_t gameMode() const { return m_gameMode.load(); }
  void setSendLatency(std::int32_t milliseconds) { m_sendLatencyMs = milliseconds; }

  // The per-frame step; true while the room is created or started.
  virtual bool tact();
  void localPlayerReady();
  void onReadyForLobbyConnect();
  void resetGameClock();

  // Packets: any thread.
  std::shared_ptr<Packet> createPacket(std::uint64_t kind, bool reliable);
  void send(std::uint8_t index, std::shared_ptr<Packet> packet);
  void addPacketHandler(std::uint64_t kind, PacketHandler handler);
  void removePacketHandler(std::uint64_t kind);
  void dispatchPendingMessages();
  // Waits until every queued packet has been handed to the lobby client (not the delayed ones).
  void waitUntilSent();
  std::size_t pooledPackets();

  // Listeners of the session's events; the script announcer is always the first.
  detail::SessionEventsAnnouncer &listeners() { return m_listeners; }

  // Callbacks of the lobby client, on its threads.
  void onCreate(std::uint8_t usersCount);
  void onSessionError(std::uint32_t code);
  void onParticipantJoined(const detail::ParticipantInfo &info);
  void onParticipantConnected(const detail::ParticipantInfo &info);
  void onParticipantLeft(const detail::ParticipantInfo &info);
  void onParticipantData(std::uint8_t index, const std::uint8_t *data, std::uint32_t size);
  void onRoomInvitation(bool fromFriend);
  void onRoomInvitationCanceled(bool fromFriend);

  // The level script's multiplayer built-in: four operands (the sub-command, then three
  // arguments); `participants` is the map's list of participant indexes (session_script.cpp).
  virtual void handleScriptCommand(SCRIPT &script, const std::vector<std::uint8_t> &participants);
  // Whether the replication input averages the latency of received Ticks.
  bool tickLatencyMeasure() const { return m_tickLatencyMeasure.load(); }

  detail::ISessionPrivate *lobby() const { return m_private.load(); }
  // The shared values the room's other players wrote (any thread; they leave the store when another
  // room is entered).
  detail::SharedValueLedger &sharedValues() { return m_sharedValues; }

private:
  using ParticipantPtr = std::shared_ptr<detail::Participant>;

  // Reports error 3 for a room that cannot be opened in this state.
  bool refuseOpen(detail::RoomState state);
  void onApplicationPaused();
  void onApplicationResumed();
  void onNetworkStatusChanged(const int &oldValue, const int &newValue);
  void resetSessionState();

  // Transport.
  void enqueuePacket(std::shared_ptr<Packet> packet, std::uint8_t index, bool alreadyDelayed);
  void sendLater(std::shared_ptr<Packet> packet, std::uint8_t index, std::uint32_t delayMs, bool alreadyDelayed);
  void recyclePacket(std::shared_ptr<Packet> packet);
  void senderLoop();
  std::shared_ptr<Message> parseInData(std::uint8_t index, const std::uint8_t *data, std::uint32_t size);
  void updateInPacketTime(std::uint8_t index);
  void updateOutPacketTime(std::uint8_t index);
  void dispatchMessage(const std::shared_ptr<Message> &message);
  std::uint32_t drawRandom(std::uint32_t max);

  // Timing.
  ParticipantPtr findParticipant(std::uint8_t index);
  void sendPing(std::uint8_t index);
  void sendStart(std::uint32_t delay, std::uint8_t index);
  bool tryStart();
  void setStartTime(std::uint32_t delay);
  void announceJoin(std::uint8_t index, bool local);
  void handlePing(const std::shared_ptr<Message> &message);
  void handlePong(const std::shared_ptr<Message> &message);
  void handleReady(std::uint8_t sender);
  void handleStart(const std::shared_ptr<Message> &message);
  std::uint8_t hostIndex();

  std::atomic<detail::ISessionPrivate *> m_private{nullptr};
  std::unique_ptr<detail::ISessionPrivate> m_privateOwner;
  // Held while the sender hands bytes to the lobby client, so it is never deleted during a send.
  std::mutex m_sendMutex;
  std::atomic<std::int32_t> m_sendLatencyMs{0};
  std::function<void(std::shared_ptr<Packet>, std::uint8_t, bool)> m_sendFunction;
  std::deque<std::shared_ptr<Message>> m_pendingMessages;
  std::mutex m_mutex;
  std::atomic<std::uint8_t> m_localIndex{255};
  std::uint8_t m_hostIndex = 255;
  std::atomic<detail::RoomState> m_roomState{detail::RoomState::Closed};
  detail::SharedValueLedger m_sharedValues;
  std::map<std::uint8_t, ParticipantPtr> m_participants;
  std::unordered_map<std::uint64_t, PacketHandler> m_packetHandlers;
  std::atomic<bool> m_reconnectLobby{false};
  std::atomic<std::uint32_t> m_gameMode{0};
  std::uint32_t m_startTime = 0;
  detail::ScriptEventsAnnouncer m_scriptEvents;
  detail::SessionEventsAnnouncer m_listeners;
  core::TransitionTrigger m_lobbyConnectTrigger;
  std::atomic<std::uint8_t> m_usersCount{0};
  std::uint32_t m_onlineCount = 0;
  std::atomic<bool> m_tickLatencyMeasure{false};
  std::atomic<std::uint8_t> m_previousHostIndex{255};
  std::atomic<bool> m_noOutTraffic{false};
  std::atomic<std::int32_t> m_dropPacketsChance{0};
  std::atomic<std::int32_t> m_delayPacketsCount{0};
  std::atomic<std::int32_t> m_delayPacketsAfterPeriod{0};
  std::atomic<std::int32_t> m_delayPacketsTime{0};
  std::atomic<std::int32_t> m_delayedPackets{0};
  std::atomic<std::uint32_t> m_delayWindowStart{0};
  // Under m_mutex.
  STRING m_rejoinRoomId;
  std::atomic<std::uint32_t> m_rejoinErrorTime{0};
  std::atomic<std::uint8_t> m_rejoinAttempts{0};
  std::unique_ptr<detail::PacketInflater> m_inflater;
  std::deque<std::shared_ptr<Packet>> m_packetPool;
  std::mutex m_packetPoolMutex;
  std::deque<detail::OutgoingPacket> m_outQueue;
  std::uint32_t m_packetPoolCapacity = 10;
  std::thread m_senderThread;
  std::mutex m_outQueueMutex;
  std::condition_variable m_outQueueCondition;
  bool m_running = true;
  bool m_sending = false;
  std::unique_ptr<detail::TrafficStatistics> m_traffic;
  // The network simulation's own generator: it is drawn on the sending threads.
  utils::FastRandom m_random{0x5EED};
  std::mutex m_randomMutex;
  // Delayed sends hold it while they run; the destructor clears `alive` under it.
  struct Liveness {
    std::mutex mutex;
    bool alive = true;
  };
  std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

} // namespace multiplayer
