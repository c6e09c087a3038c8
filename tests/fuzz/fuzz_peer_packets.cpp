// libFuzzer target: the first byte names the sending participant (0 to 3, modulo 4), the rest is one
// data-channel message handed to the session's receive path. The session hosts a created room of
// three members whose channels are open, so pings are answered, pongs measured, ready and start
// packets weighed and replication kinds queued for their handlers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "multiplayer/message.h"
#include "multiplayer/session.h"

namespace {

// A lobby client whose channels are all open and which drops what it is given.
class OpenLobby : public multiplayer::detail::DisabledSessionPrivate {
public:
  using DisabledSessionPrivate::DisabledSessionPrivate;
  bool isParticipantOpen(std::uint8_t) override { return true; }
  std::uint8_t hostIndex() override { return 0; }
  bool hasRoomIndex(std::uint8_t) override { return true; }
};

multiplayer::Session &session() {
  static multiplayer::Session *made = [] {
    multiplayer::Session::lobbyFactory = [](multiplayer::Session &owner) { return std::make_unique<OpenLobby>(owner); };
    auto *s = new multiplayer::Session();
    s->onParticipantJoined({0, true, true});
    s->onParticipantJoined({1, false, false});
    s->onParticipantJoined({2, false, false});
    s->onCreate(3);
    // Half of the replication kinds are handled, the others wait.
    s->addPacketHandler(multiplayer::TickPacket, [](const std::shared_ptr<multiplayer::Message> &) {});
    s->addPacketHandler(multiplayer::SyncJoinedPacket, [](const std::shared_ptr<multiplayer::Message> &) {});
    return s;
  }();
  return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  multiplayer::Session &s = session();
  s.onParticipantData(std::uint8_t(data[0] % 4), data + 1, std::uint32_t(size - 1));
  s.waitUntilSent();
  return 0;
}
