// The WebSocket client against an independent server: the npm package ws under Node.js.
#include <gtest/gtest.h>

#include <string>

#include "event_recorder.h"
#include "ixwebsocket/IXWebSocket.h"
#include "node_process.h"
#include "testca/test_ca.h"

namespace {

using ix::WebSocketMessageType;
using testing_ws::EventRecorder;

// Checks the client against a WebSocket server that shares no code with it, run by a Node.js child
// process. SetUp issues a certificate, writes it and its key to files for the script, and stops
// the test if the script gives no port. client() builds a client that trusts the fixture's own
// authority but does not start it, so each test can attach its recorder before the first event.
// The tests then compare the recorded events with what the script sends back.
class WsPackageServer : public ::testing::Test {
protected:
  void SetUp() override {
    testing_ca::Issued cert = authority_.issue({{"localhost"}, {"127.0.0.1"}});
    caFile_ = dir_.write("ca.pem", authority_.certPem());
    std::string certFile = dir_.write("server.pem", cert.certPem);
    std::string keyFile = dir_.write("server.key", cert.keyPem);
    ASSERT_TRUE(node_.start("ws_echo_server.js", {certFile, keyFile})) << node_.error();
  }

  std::unique_ptr<ix::WebSocket> client(const ix::WebSocketHttpHeaders &headers) {
    auto ws = std::make_unique<ix::WebSocket>();
    ws->setUrl("wss://127.0.0.1:" + std::to_string(node_.port()) + "/lobby");
    ws->setExtraHeaders(headers);
    ix::SocketTLSOptions tls;
    tls.caFile = caFile_;
    ws->setTLSOptions(tls);
    ws->disableAutomaticReconnection();
    return ws;
  }

  // Members are destroyed in reverse order, so node_ ends the script before the directory with its
  // certificate files goes.
  testing_ca::TempDir dir_;
  testing_ca::Authority authority_{"Korvane Node Test Authority"};
  std::string caFile_;
  testing_ws::NodeProcess node_;
};

TEST_F(WsPackageServer, ExchangesFramesAndCloses) {
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = client({{"X-GAME-ID", "game-7"}, {"X-PLAYER-UID", "p-1"}});
  rec.attach(*ws);
  ws->start();
  // The server's first message lists the upgrade request it saw.
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Message, 1))
      << (rec.events().empty() ? "" : rec.events()[0].error.reason);
  auto hello = rec.ofType(WebSocketMessageType::Message).at(0);
  EXPECT_FALSE(hello.binary);
  EXPECT_NE(hello.str.find("\"url\":\"/lobby\""), std::string::npos) << hello.str;
  EXPECT_NE(hello.str.find("\"x-game-id\":\"game-7\""), std::string::npos) << hello.str;
  EXPECT_NE(hello.str.find("\"x-player-uid\":\"p-1\""), std::string::npos) << hello.str;

  // 70000 is above 65535, so the frame needs the 64-bit length form. The values wrap at 256 (index
  // 37 gives 259, stored as 3), so all byte values occur.
  std::vector<uint8_t> bytes(70000); // longer than one 16-bit length frame
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  EXPECT_TRUE(ws->sendBinary(bytes).success);
  EXPECT_TRUE(ws->sendText("\xe2\x9c\x93 text").success);
  EXPECT_FALSE(ws->sendText("\xff not utf-8").success);
  // Three messages are the greeting and the two accepted sends. The text starting with 0xff was
  // refused before sending, so it has no echo and the check mark text sits at index 2.
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Message, 3));
  auto messages = rec.ofType(WebSocketMessageType::Message);
  EXPECT_TRUE(messages[1].binary);
  EXPECT_EQ(messages[1].str, std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(messages[2].binary);
  EXPECT_EQ(messages[2].str, "\xe2\x9c\x93 text");

  ws->sendText("close");
  ASSERT_TRUE(rec.waitEnd());
  auto close = rec.ofType(WebSocketMessageType::Close).at(0);
  EXPECT_TRUE(close.close.remote);
  EXPECT_EQ(close.close.code, 4000);
  EXPECT_EQ(close.close.reason, "bye");
  EXPECT_EQ(rec.ofType(WebSocketMessageType::Open).size(), 1u);

  // Reconnect, then close from this side and wait for the thread.
  ws->start();
  // The recorder still holds the first connection's events, so the second Open is number 2 and its
  // Close is at index 1.
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 2));
  ws->stop(1000, "Normal closure");
  auto second = rec.ofType(WebSocketMessageType::Close).at(1);
  EXPECT_FALSE(second.close.remote);
  EXPECT_EQ(second.close.code, 1000);
  EXPECT_EQ(ws->getReadyState(), ix::ReadyState::Closed);
}

TEST_F(WsPackageServer, RefusedUpgradeReportsTheHttpStatus) {
  EventRecorder rec; // outlives the client, whose thread calls it
  // The script reads the status to refuse with from this header. A refused upgrade must give a
  // single Error, with no Open before it and no Close after it.
  auto ws = client({{"X-Refuse", "403"}});
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitEnd());
  auto events = rec.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WebSocketMessageType::Error);
  EXPECT_EQ(events[0].error.http_status, 403);
}

} // namespace
