// The lobby face of the test server: a small lobby over the connections the transport hands it.
// Every call comes from the server's one network thread.
#pragma once

#include <memory>
#include <string>

namespace lobbyserver::detail {

// What the lobby may do with one connection.
class Link {
public:
  virtual ~Link() = default;
  virtual void sendFrame(std::string frame) = 0;
  virtual void setUid(const std::string &uid) = 0;
};

class Lobby {
public:
  // `leaveNotices` false: a dropped connection leaves its room without a `LeaveRoom` to the others.
  explicit Lobby(bool leaveNotices = true);
  ~Lobby();
  // The upgrade was accepted; `playerUid` is the "X-PLAYER-UID" header (empty for a new player).
  void opened(Link &link, const std::string &playerUid);
  // One data frame; false when it does not parse, and the connection is then closed.
  bool received(Link &link, const std::string &frame);
  void closed(Link &link);

private:
  struct State;
  std::unique_ptr<State> d_;
};

} // namespace lobbyserver::detail
