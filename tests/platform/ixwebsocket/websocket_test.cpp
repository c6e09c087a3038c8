// The WebSocket client against a local TLS server with a throw-away certificate authority.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "ixwebsocket/IXWebSocket.h"
#include "testca/test_ca.h"
#include "test_server.h"

namespace {

using ix::ReadyState;
using ix::WebSocketMessageType;
using testing_ws::Event;
using testing_ws::EventRecorder;
using testing_ws::Server;
using testing_ws::ServerOptions;

// Drives the client against the in-process TLS server and compares the events it reports with what
// the server saw. The certificate authorities are made once and shared by the tests, while each
// test builds its own server, recorder and client. A test attaches the recorder, starts the
// client, and waits on event or connection counts rather than on fixed pauses, since events arrive
// on the client's thread. The recorder is declared before the client so that it is destroyed after
// it. Later suites repeat one scenario over tables of statuses, certificates and settings.
struct Pki {
  testing_ca::TempDir dir;
  testing_ca::Authority authority{"Korvane Test Authority"};
  testing_ca::Authority stranger{"Some Other Authority"};
  // Members are initialised in the order declared, so dir and authority must stay above the two
  // that use them here.
  std::string caFile = dir.write("ca.pem", authority.certPem());
  testing_ca::Issued good = authority.issue({{"localhost"}, {"127.0.0.1", "::1"}});
};

// Built on first use and kept until the process exits, so the keys are generated once and the path
// in caFile stays valid for all tests.
Pki &pki() {
  static Pki instance;
  return instance;
}

// Fills the first two fields in order. The others keep their defaults, so the server neither
// refuses the upgrade nor stays silent.
ServerOptions goodServer() { return {pki().good.certPem, pki().good.keyPem}; }

// The client comes back unstarted, so that a test can attach its recorder first and miss no event.
// It trusts only the shared authority's file, and with automatic reconnection off, each new
// connection comes from a call to start().
std::unique_ptr<ix::WebSocket> makeClient(const std::string &url, const ix::WebSocketHttpHeaders &headers = {}) {
  auto ws = std::make_unique<ix::WebSocket>();
  ws->setUrl(url);
  ws->setExtraHeaders(headers);
  ix::SocketTLSOptions tls;
  tls.caFile = pki().caFile;
  tls.ciphers = "DEFAULT";
  ws->setTLSOptions(tls);
  ws->disableAutomaticReconnection();
  return ws;
}

// Connects by address, so the certificate has to list 127.0.0.1. The name localhost alone would
// not match.
std::string local(const Server &server, const std::string &path = "/") {
  return "wss://127.0.0.1:" + std::to_string(server.port()) + path;
}

TEST(WebSocketTls, ConnectsWithHeadersAndExchangesFramesOnItsOwnThread) {
  Server server(goodServer());
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient("wss://localhost:" + std::to_string(server.port()) + "/lobby?v=1",
                       {{"X-GAME-ID", "game-7"}, {"X-PLATFORM", "win"}, {"X-API-VERSION", "0"}, {"X-PLAYER-UID", ""}});
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1))
      << (rec.events().empty() ? "" : rec.events()[0].error.reason);

  // No wait on the server is needed: it records the request before it answers the upgrade, and
  // Open comes after that answer.
  auto seen = server.connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/lobby?v=1");
  EXPECT_EQ(seen[0].headers["x-game-id"], "game-7");
  EXPECT_EQ(seen[0].headers["x-platform"], "win");
  EXPECT_EQ(seen[0].headers["x-api-version"], "0");
  ASSERT_EQ(seen[0].headers.count("x-player-uid"), 1u); // sent even when empty
  EXPECT_EQ(seen[0].headers["x-player-uid"], "");
  EXPECT_EQ(seen[0].headers["host"], "localhost:" + std::to_string(server.port()));

  // The zero byte would cut the payload short if it were handled as a C string, and 0xff and 0x80
  // would fail as UTF-8 text.
  std::vector<uint8_t> bytes{0x0a, 0x00, 0xff, 0x80, 0x12};
  EXPECT_TRUE(ws->sendBinary(bytes).success);
  EXPECT_TRUE(ws->sendText("h\xc3\xa9llo").success);
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Message, 2));
  // stop returns after the client's thread has ended, so the list read next is final: Open, two
  // Messages and Close.
  ws->stop(1000, "Normal closure");

  auto events = rec.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, WebSocketMessageType::Open);
  EXPECT_EQ(events[0].open.uri, "wss://localhost:" + std::to_string(server.port()) + "/lobby?v=1");
  EXPECT_EQ(events[0].open.headers["upgrade"], "websocket"); // the response's headers, any case
  EXPECT_EQ(events[1].type, WebSocketMessageType::Message);
  EXPECT_TRUE(events[1].binary);
  EXPECT_EQ(events[1].str, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(events[2].type, WebSocketMessageType::Message);
  EXPECT_FALSE(events[2].binary);
  EXPECT_EQ(events[2].str, "h\xc3\xa9llo");
  EXPECT_EQ(events[3].type, WebSocketMessageType::Close);
  EXPECT_EQ(events[3].close.code, 1000);
  EXPECT_EQ(events[3].close.reason, "Normal closure");
  EXPECT_FALSE(events[3].close.remote);
  // The callbacks must share one thread, and it must not be the test's own.
  for (const Event &e : events) {
    EXPECT_NE(e.thread, std::this_thread::get_id());
    EXPECT_EQ(e.thread, events[0].thread);
  }
  // The server's worker may still be finishing when stop returns. It stores the close code before
  // it counts the connection as ended.
  ASSERT_TRUE(server.waitEnded(1));
  EXPECT_EQ(server.connections()[0].closeCode, 1000);
  EXPECT_EQ(server.connections()[0].closeReason, "Normal closure");
}

// Sets its flag when the thread that made it ends, after the last of that thread's own code ran.
struct ThreadExitMarker {
  // Null until the callback sets it, so a marker without a flag does nothing when its thread ends.
  std::atomic<bool> *flag = nullptr;
  ~ThreadExitMarker() {
    if (flag)
      flag->store(true);
  }
};

TEST(WebSocketTls, StopReturnsAfterTheSocketThreadHasEnded) {
  Server server(goodServer());
  std::atomic<bool> threadEnded{false};
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient(local(server));
  rec.attach(*ws, [&](const ix::WebSocketMessagePtr &m) {
    if (m->type == WebSocketMessageType::Open) {
      // Constructed on the socket's thread when Open arrives, so its destructor runs as that
      // thread exits. The flag lives in the test and is declared before the client, so it is still
      // there at that time.
      thread_local ThreadExitMarker marker;
      marker.flag = &threadEnded;
    }
  });
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));

  ws->stop(1000, "Normal closure");
  // Checked without waiting on purpose: if stop returned before the thread was gone, the flag
  // could still be false.
  EXPECT_TRUE(threadEnded.load());
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
  auto events = rec.events();
  ASSERT_EQ(events.size(), 2u); // the Close was delivered before stop returned
  EXPECT_EQ(events[1].type, WebSocketMessageType::Close);
  EXPECT_EQ(events[1].thread, events[0].thread);
  EXPECT_FALSE(ws->sendBinary(std::string("late")).success);
  ws->stop(); // a second stop does nothing
  EXPECT_EQ(rec.events().size(), 2u);
}

TEST(WebSocketTls, ReadyStatesFollowConnectingOpenClosingClosed) {
  Server server(goodServer());
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient(local(server));
  rec.attach(*ws);
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
  EXPECT_FALSE(ws->sendBinary(std::string("too early")).success);

  ws->start();
  // The state has to change inside start() itself, not later when the new thread gets going.
  EXPECT_EQ(ws->getReadyState(), ReadyState::Connecting);
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));
  EXPECT_EQ(rec.events()[0].state, ReadyState::Open);
  EXPECT_EQ(ws->getReadyState(), ReadyState::Open);
  ws->start(); // already open: nothing happens

  // Unlike stop, close returns before the closing handshake is over, so Closing can be observed
  // here and the Close event has to be waited for.
  ws->close(4100, "going");
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closing);
  EXPECT_FALSE(ws->sendBinary(std::string("after close")).success);
  ASSERT_TRUE(rec.waitEnd());
  auto close = rec.ofType(WebSocketMessageType::Close).at(0);
  EXPECT_EQ(close.state, ReadyState::Closed);
  EXPECT_EQ(close.close.code, 4100);
  EXPECT_EQ(close.close.reason, "going");
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
  EXPECT_EQ(rec.ofType(WebSocketMessageType::Open).size(), 1u);
  // A single upgrade request shows that the second start() made no connection of its own.
  EXPECT_EQ(server.upgradeRequests(), 1);
}

TEST(WebSocketTls, ServerCloseIsRemoteAndStartReconnects) {
  Server server(goodServer());
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient(local(server));
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));
  // The server takes this text as a command and sends a close frame with code 4001 and reason
  // "bye" instead of an echo.
  ws->sendText("close 4001 bye");
  ASSERT_TRUE(rec.waitEnd());
  auto close = rec.ofType(WebSocketMessageType::Close).at(0);
  EXPECT_TRUE(close.close.remote);
  EXPECT_EQ(close.close.code, 4001);
  EXPECT_EQ(close.close.reason, "bye");
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);

  // The client never reconnects by itself, but start() opens a new connection.
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 2));
  ws->sendText("drop");
  // The recorder counts from the start of the test, so 2 stands for the first connection's end
  // plus this one.
  ASSERT_TRUE(rec.waitEnd(2));
  auto dropped = rec.ofType(WebSocketMessageType::Close).at(1);
  EXPECT_TRUE(dropped.close.remote);
  // The server sent no close frame, so the client has to supply this code itself.
  EXPECT_EQ(dropped.close.code, ix::WebSocketCloseConstants::kAbnormalCloseCode);
  EXPECT_EQ(server.upgradeRequests(), 2);
}

TEST(WebSocketTls, StartFromTheCloseCallbackReconnects) {
  Server server(goodServer());
  EventRecorder rec; // outlives the client, whose thread calls it
  std::atomic<int> restarts{0};
  auto ws = makeClient(local(server));
  rec.attach(*ws, [&](const ix::WebSocketMessagePtr &m) {
    // Only the first Close restarts the client. Without the counter, the Close caused by stop()
    // below would open yet another connection. The type is tested first, so other events leave the
    // counter alone.
    if (m->type == WebSocketMessageType::Close && restarts++ == 0)
      ws->start();
  });
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));
  ws->sendText("close 4002 again");
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 2));
  ws->stop();
  // One Close comes from the server's 4002 and the other from stop().
  EXPECT_EQ(rec.ofType(WebSocketMessageType::Close).size(), 2u);
  EXPECT_EQ(server.upgradeRequests(), 2);
}

TEST(WebSocketTls, AMessageBeyondTheLimitIsRefusedByItsHead) {
  Server server(goodServer());
  EventRecorder rec;
  auto ws = makeClient(local(server));
  EXPECT_EQ(ws->getMaxMessageSize(), ix::WebSocket::kDefaultMaxMessageSize);
  ws->setMaxMessageSize(1000);
  EXPECT_EQ(ws->getMaxMessageSize(), 1000u);
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));
  // Exactly 1000 bytes must pass, so the limit is inclusive.
  EXPECT_TRUE(ws->sendBinary(std::string(1000, 'a')).success);
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Message, 1)) << "the limit itself is taken";
  // The server states 2 MiB, sends 100 bytes of them and waits: only the head can end it.
  EXPECT_TRUE(ws->sendText("big 2097152 100").success);
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Close, 1));
  auto events = rec.events();
  // Open, the echo of 1000 bytes, and Close. The oversized frame must not show up as a message,
  // not even in part.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].close.code, ix::WebSocketCloseConstants::kMessageTooBigCode);
  EXPECT_EQ(events[2].close.reason, "Message too big");
  EXPECT_FALSE(events[2].close.remote) << "the client refused it";
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
  ASSERT_TRUE(server.waitEnded(1));
  EXPECT_EQ(server.connections()[0].closeCode, 1009) << "the server was told why";
}

TEST(WebSocketTls, ServerPingIsReported) {
  Server server(goodServer());
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient(local(server));
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));
  ws->sendText("ping knock");
  // The server handles messages in order, so once this echo is back the ping has already arrived.
  // The "ping" command itself is not echoed, which leaves one message.
  ws->sendText("after");
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Message, 1));
  auto pings = rec.ofType(WebSocketMessageType::Ping);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].str, "knock");
  EXPECT_EQ(rec.ofType(WebSocketMessageType::Message).at(0).str, "after");
}

// Several threads send at once while the callback sends replies from the socket's own thread.
TEST(WebSocketTls, SendsFromManyThreadsAndFromTheCallback) {
  Server server(goodServer());
  EventRecorder rec; // outlives the client, whose thread calls it
  std::atomic<int> fromCallback{0};
  auto ws = makeClient(local(server));
  rec.attach(*ws, [&](const ix::WebSocketMessagePtr &m) {
    // Every tenth echo is answered from inside the callback.
    if (m->type == WebSocketMessageType::Message && m->str[0] == 'T' && m->str.back() == '0') {
      if (ws->sendBinary("R" + m->str.substr(1)).success)
        ++fromCallback;
    }
  });
  ws->start();
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Open, 1));

  constexpr int kThreads = 4;
  constexpr int kEach = 60;
  std::atomic<int> accepted{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::vector<uint8_t> payload;
        std::string text = "T" + std::to_string(t) + "-" + std::to_string(i);
        payload.assign(text.begin(), text.end());
        // For t = 0 and i = 3 the text "T0-3" has 4 bytes, then come 1 + 3 * 37 = 112 bytes of x
        // and the digit 3, which makes 117. The size check at the end of the test rebuilds that
        // number from the position of the first x.
        payload.resize(payload.size() + 1 + static_cast<size_t>(i) * 37, 'x'); // various sizes
        payload.push_back('0' + static_cast<uint8_t>(i % 10));
        if (ws->sendBinary(payload, [](int current, int total) { return current <= total; }).success)
          ++accepted;
      }
    });
  }
  for (auto &s : senders)
    s.join();
  EXPECT_EQ(accepted.load(), kThreads * kEach);
  // 4 * 60 = 240 echoes of the senders' messages plus 4 * 6 = 24 echoes of the callback's replies,
  // 264 in all.
  const size_t expected = kThreads * kEach + kThreads * (kEach / 10);
  ASSERT_TRUE(rec.waitCount(WebSocketMessageType::Message, expected)) << rec.events().size();
  // Once the client's thread has ended, fromCallback can no longer change and the events are
  // complete.
  ws->stop();

  // Each sender's messages come back whole and in the order it sent them.
  std::map<int, int> next;
  int replies = 0;
  for (const Event &e : rec.ofType(WebSocketMessageType::Message)) {
    ASSERT_TRUE(e.binary);
    if (e.str[0] == 'R') {
      ++replies;
      continue;
    }
    // stoi stops at the first character that is not a digit. "T2-17xxx" gives t = 2 from "2-17xxx"
    // and i = 17 from the part after the dash.
    int t = std::stoi(e.str.substr(1));
    int i = std::stoi(e.str.substr(e.str.find('-') + 1));
    EXPECT_EQ(i, next[t]++) << e.str.substr(0, 10);
    EXPECT_EQ(e.str.size(), e.str.find('x') + 2 + static_cast<size_t>(i) * 37);
  }
  EXPECT_EQ(replies, fromCallback.load());
  EXPECT_EQ(replies, kThreads * (kEach / 10));
}

// The parameter is the HTTP status that the server answers the upgrade with.
class WebSocketRefusal : public ::testing::TestWithParam<int> {};

TEST_P(WebSocketRefusal, RefusedUpgradeReportsTheHttpStatus) {
  ServerOptions options = goodServer();
  options.refuseStatus = GetParam();
  Server server(options);
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient(local(server));
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitEnd());
  auto events = rec.events();
  // The TLS handshake succeeds here and only the upgrade fails, so there must be one Error and
  // neither Open nor Close.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WebSocketMessageType::Error);
  EXPECT_EQ(events[0].error.http_status, GetParam());
  EXPECT_NE(events[0].error.reason.find(std::to_string(GetParam())), std::string::npos) << events[0].error.reason;
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
  EXPECT_EQ(server.upgradeRequests(), 1);
  auto begin = std::chrono::steady_clock::now();
  ws->stop(); // the thread is not kept waiting on the handshake's timer
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(Statuses, WebSocketRefusal, ::testing::Values(401, 403, 406, 500));

// One way for the server's certificate to be unacceptable. The name becomes part of the test's
// name, so it must be unique in the table and made of letters, digits or underscores.
struct UntrustedCase {
  const char *name;
  bool otherAuthority;
  testing_ca::Names names;
  bool expired;
  const char *host;
  const char *expected; // part of the Error reason
};

class WebSocketUntrusted : public ::testing::TestWithParam<UntrustedCase> {};

TEST_P(WebSocketUntrusted, ServerIsRefusedWithoutOpening) {
  const UntrustedCase &c = GetParam();
  // The client trusts only the shared authority's file, so a certificate from the stranger has no
  // issuer it knows.
  const testing_ca::Authority &issuer = c.otherAuthority ? pki().stranger : pki().authority;
  testing_ca::Issued cert = issuer.issue(c.names, c.expired);
  Server server({cert.certPem, cert.keyPem});
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient("wss://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/");
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitEnd());
  auto events = rec.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WebSocketMessageType::Error);
  // The failure comes before any HTTP answer, so there is no status to report.
  EXPECT_EQ(events[0].error.http_status, 0);
  EXPECT_NE(events[0].error.reason.find(c.expected), std::string::npos) << events[0].error.reason;
  EXPECT_EQ(server.upgradeRequests(), 0); // nothing was said over the unverified channel
  EXPECT_FALSE(ws->sendBinary(std::string("secret")).success);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, WebSocketUntrusted,
    ::testing::Values(
        UntrustedCase{"OtherAuthority",
                      true,
                      {{"localhost"}, {"127.0.0.1"}},
                      false,
                      "127.0.0.1",
                      "unable to get local issuer certificate"},
        UntrustedCase{"WrongHostName", false, {{"other.test"}, {}}, false, "localhost", "hostname mismatch"},
        UntrustedCase{
            "WrongIpAddress", false, {{"localhost"}, {"127.0.0.2"}}, false, "127.0.0.1", "IP address mismatch"},
        UntrustedCase{"Expired", false, {{"localhost"}, {"127.0.0.1"}}, true, "127.0.0.1", "certificate has expired"}),
    [](const ::testing::TestParamInfo<UntrustedCase> &info) { return std::string(info.param.name); });

// A client setting or address that cannot lead to a connection, with a part of the reason that the
// Error event must give.
struct SettingsCase {
  const char *name;
  std::string url; // "{port}" is replaced by a closed port
  ix::WebSocketHttpHeaders headers;
  std::string caFile; // empty: the test authority
  const char *expected;
};

class WebSocketSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(WebSocketSettings, BadSettingsGiveOneErrorEvent) {
  const SettingsCase &c = GetParam();
  std::string url = c.url;
  if (auto at = url.find("{port}"); at != std::string::npos) {
    // A port that nothing listens on: bind one, then let it go.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The address is zeroed, so the port is 0 and bind picks a free one. getsockname then reads it
    // back in network byte order, hence ntohs.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    // 6 is the length of "{port}".
    url.replace(at, 6, std::to_string(ntohs(addr.sin_port)));
    close(fd);
  }
  EventRecorder rec; // outlives the client, whose thread calls it
  auto ws = makeClient(url, c.headers);
  // Replaces the whole set of TLS options from makeClient, not just the authority file.
  if (!c.caFile.empty()) {
    ix::SocketTLSOptions tls;
    tls.caFile = c.caFile;
    ws->setTLSOptions(tls);
  }
  rec.attach(*ws);
  ws->start();
  ASSERT_TRUE(rec.waitEnd());
  auto events = rec.events();
  // Even settings that are wrong from the outset are reported through the callback, once, rather
  // than by start() itself.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WebSocketMessageType::Error);
  EXPECT_EQ(events[0].error.http_status, 0);
  EXPECT_NE(events[0].error.reason.find(c.expected), std::string::npos) << events[0].error.reason;
  ws->stop();
  EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
}

// Port 70000 is above the largest port, 65535. The rows with port 1 expect the header's name or
// the file's path in the reason, so the bad setting has to be reported ahead of any failed
// connection. The header value with a line break would otherwise add a header line of its own to
// the request.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketSettings,
    ::testing::Values(
        SettingsCase{"HttpScheme", "http://127.0.0.1/", {}, "", "scheme"},
        SettingsCase{"NoHost", "wss:///path", {}, "", "no host"},
        SettingsCase{"BadPort", "wss://127.0.0.1:70000/", {}, "", "bad port"},
        SettingsCase{"SpaceInUrl", "wss://127.0.0.1/a b", {}, "", "space"},
        SettingsCase{"HeaderNameWithSpace", "wss://127.0.0.1:1/", {{"X BAD", "1"}}, "", "X BAD"},
        SettingsCase{
            "HeaderValueWithNewline", "wss://127.0.0.1:1/", {{"X-PLAYER-UID", "a\r\nX-Evil: 1"}}, "", "X-PLAYER-UID"},
        SettingsCase{
            "MissingAuthorityFile", "wss://127.0.0.1:1/", {}, "/nonexistent/cacert.pem", "/nonexistent/cacert.pem"},
        SettingsCase{"NobodyListens", "wss://127.0.0.1:{port}/", {}, "", "Cannot connect"}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) { return std::string(info.param.name); });

// A server that takes the TCP connection but never answers the TLS handshake.
TEST(WebSocketTls, CloseAndStopAbandonAConnectionAttempt) {
  ServerOptions options = goodServer();
  options.silentTls = true;
  Server server(options);
  int attempts = 0;
  // The first pass ends the attempt with close and the second with stop. Both use the same server,
  // whose accepted count keeps growing, so the passes wait for 1 and then 2 connections.
  for (bool useStop : {false, true}) {
    EventRecorder rec; // outlives the client, whose thread calls it
    auto ws = makeClient(local(server));
    rec.attach(*ws);
    ws->start();
    // The attempt is under way once the server holds its TCP connection (a loaded machine may
    // take a while to get there; a fixed pause raced it).
    ASSERT_TRUE(server.waitAccepted(++attempts));
    EXPECT_EQ(ws->getReadyState(), ReadyState::Connecting);
    auto begin = std::chrono::steady_clock::now();
    if (useStop) {
      ws->stop(1000, "Normal closure");
      // Read without waiting, because stop must deliver the Close before it returns. The close
      // branch needs waitEnd since close does not wait for the thread.
      EXPECT_EQ(rec.events().size(), 1u);
    } else {
      ws->close(1000, "Normal closure");
      ASSERT_TRUE(rec.waitEnd());
    }
    // Well under the 10 s handshake limit: the attempt was abandoned, not timed out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
    auto events = rec.events();
    ASSERT_EQ(events.size(), 1u);
    // Giving up an attempt counts as a Close from this side, not as an Error, even though no Open
    // came before it.
    EXPECT_EQ(events[0].type, WebSocketMessageType::Close);
    EXPECT_FALSE(events[0].close.remote);
    EXPECT_EQ(ws->getReadyState(), ReadyState::Closed);
  }
  // The silent server notices an end only when the client's TCP connection goes away, so this
  // shows that both attempts really released their sockets.
  EXPECT_TRUE(server.waitEnded(2));
  EXPECT_EQ(server.tlsAccepted(), 0);
}

} // namespace
