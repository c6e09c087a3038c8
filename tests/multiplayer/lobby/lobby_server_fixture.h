// The lobby client against the test lobby server: a session whose client connects to a server of
// this program, and what the server saw.
#pragma once

#include <google/protobuf/any.pb.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lobbyserver/server.h"
#include "multiplayer/lobby/lobby_fixture.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"

namespace lobby_test {

namespace lp = multiplayer::lobby::protocol;

// The client reads "ssl/cacert.pem" under the current folder, made absolute once per process: every
// server of this program writes its authority there. The folder goes when the program ends.
inline const std::string &workFolder() {
  static const struct Made {
    std::string path;
    Made() : path((std::filesystem::temp_directory_path() / "korvane-lobby-XXXXXX").string()) {
      const char *made = mkdtemp(path.data());
      EXPECT_NE(made, nullptr);
      EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~Made() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

class LobbyServerTest : public LobbyTest {
protected:
  LobbyServerTest() {
    registry.setString("temp.lobby.uri", server.url().c_str());
    registry.setString("temp.multiplayer.id", "korvane-test");
  }
  ~LobbyServerTest() override {
    endSession();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(workFolder()) / "ssl", ignored);
  }

  bool connections(std::size_t count, bool open) {
    return server.waitFor([&](const std::vector<lobbyserver::Connection> &all) {
      return all.size() >= count && (!open || all[count - 1].open);
    });
  }
  bool waitUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 2000; ++i) {
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Connects with the stored id and waits for the lobby to be open.
  void connectAs(const char *id) {
    registry.setString("self.multiplayer.player-id", id);
    const std::size_t before = server.connections().size();
    client->connectToLobby();
    ASSERT_TRUE(connections(before + 1, true));
    ASSERT_TRUE(waitUntil([&] { return client->isLobbyConnected(); }));
  }
  std::vector<lp::Sdp> sdpReceived(std::size_t connection) {
    std::vector<lp::Sdp> out;
    const lobbyserver::Connection seen = server.connections().at(connection);
    for (const std::string &frame : seen.frames) {
      google::protobuf::Any any;
      lp::Sdp sdp;
      if (any.ParseFromString(frame) && any.UnpackTo(&sdp))
        out.push_back(sdp);
    }
    return out;
  }

  std::string folder = workFolder();
  lobbyserver::Server server{{folder, lobbyserver::Face::Scripted}};
  // For the client's socketEventHold: it outlives the session, which the destructor ends.
  Hold socketCloseHold;

  // The messages of type T the server received on a connection, in order.
  template <class T>
  std::vector<T> received(std::size_t connection) {
    std::vector<T> out;
    const std::vector<lobbyserver::Connection> all = server.connections();
    if (connection >= all.size())
      return out;
    for (const std::string &frame : all[connection].frames) {
      google::protobuf::Any any;
      T message;
      if (any.ParseFromString(frame) && any.Is<T>() && any.UnpackTo(&message))
        out.push_back(message);
    }
    return out;
  }
  // Waits until the server holds `count` messages of type T on a connection.
  template <class T>
  bool receivedAtLeast(std::size_t connection, std::size_t count) {
    return waitUntil([&] { return received<T>(connection).size() >= count; });
  }
};

} // namespace lobby_test
