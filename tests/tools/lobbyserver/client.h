// A WebSocket client of the test lobby server, trusting the authority file it is given.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ixwebsocket/IXWebSocket.h"
#include "platform/ixwebsocket/event_recorder.h"

namespace lobbytest {

struct Client {
  testing_ws::EventRecorder events; // outlives the socket, whose thread calls it
  std::unique_ptr<ix::WebSocket> ws = std::make_unique<ix::WebSocket>();

  Client(const std::string &url, const std::string &caFile, const ix::WebSocketHttpHeaders &headers) {
    ws->setUrl(url);
    ws->setExtraHeaders(headers);
    ix::SocketTLSOptions tls;
    tls.caFile = caFile;
    tls.ciphers = "DEFAULT";
    ws->setTLSOptions(tls);
    ws->disableAutomaticReconnection();
    events.attach(*ws);
    ws->start();
  }
  ~Client() { ws->stop(); }

  bool opened() { return events.waitCount(ix::WebSocketMessageType::Open, 1); }
  bool waitMessages(size_t count) { return events.waitCount(ix::WebSocketMessageType::Message, count); }
  std::string message(size_t i) const { return events.ofType(ix::WebSocketMessageType::Message).at(i).str; }
};

inline ix::WebSocketHttpHeaders lobbyHeaders(const std::string &uid) {
  return {{"X-GAME-ID", "korvane-test"}, {"X-PLATFORM", "linux"}, {"X-API-VERSION", "3"}, {"X-PLAYER-UID", uid}};
}

// A fresh folder for the server's authority file.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-lobby-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

} // namespace lobbytest
