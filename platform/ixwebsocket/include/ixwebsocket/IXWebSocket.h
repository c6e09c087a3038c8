// WebSocket client with its own thread: connects, reports events through one callback, sends from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ixwebsocket/IXSocketTLSOptions.h"
#include "ixwebsocket/IXWebSocketCloseConstants.h"
#include "ixwebsocket/IXWebSocketHttpHeaders.h"
#include "ixwebsocket/IXWebSocketMessage.h"
#include "ixwebsocket/IXWebSocketSendData.h"
#include "ixwebsocket/IXWebSocketSendInfo.h"

namespace ix {

enum class ReadyState {
  Connecting = 0,
  Open = 1,
  Closing = 2,
  Closed = 3,
};

// Every event reaches the callback on the socket's own thread, one at a time, in the order it
// happened. A connection started by start() ends with exactly one Error (it never opened) or
// Close (it opened, or it was cancelled by close/stop while connecting) event, after which the
// thread ends. The client never reconnects by itself; start() again after that to reconnect.
//
// The settings (URL, headers, TLS options) are read when a connection starts.
// The object must not be destroyed on its own thread (from inside its callback).
class WebSocket {
public:
  // The longest message received unless setMaxMessageSize says otherwise.
  static constexpr size_t kDefaultMaxMessageSize = 16 * 1024 * 1024;

  WebSocket();
  ~WebSocket();
  WebSocket(const WebSocket &) = delete;
  WebSocket &operator=(const WebSocket &) = delete;

  void setUrl(const std::string &url); // ws:// or wss://
  const std::string getUrl() const;
  void setExtraHeaders(const WebSocketHttpHeaders &headers); // sent with the upgrade request
  void setTLSOptions(const SocketTLSOptions &options);
  // A message longer than this many bytes (at least 1) is refused as soon as a frame header says
  // so, before its payload is read: the connection closes with kMessageTooBigCode.
  void setMaxMessageSize(size_t bytes);
  size_t getMaxMessageSize() const;
  void setOnMessageCallback(const OnMessageCallback &callback);
  // Kept for the call shape: this client has no automatic reconnection to disable.
  void disableAutomaticReconnection();

  // Starts the thread and connects; returns at once. Does nothing while a connection is
  // connecting, open or closing.
  void start();
  // Closes (or abandons a connection attempt) and returns once the thread has ended. Called on
  // the socket's own thread it only starts the close.
  void stop(uint16_t code = WebSocketCloseConstants::kNormalClosureCode,
            const std::string &reason = WebSocketCloseConstants::kNormalClosureMessage);
  // Starts the closing handshake (or abandons a connection attempt) and returns at once.
  void close(uint16_t code = WebSocketCloseConstants::kNormalClosureCode,
             const std::string &reason = WebSocketCloseConstants::kNormalClosureMessage);

  // Queue one message; safe from any thread, the callback's included, and never waits for the
  // socket's thread. Fails when the connection is not open. The bytes are copied before the
  // call returns; onProgress is then called once with (1, 1).
  WebSocketSendInfo sendBinary(const std::string &data, const OnProgressCallback &onProgress = nullptr);
  WebSocketSendInfo sendBinary(const IXWebSocketSendData &data, const OnProgressCallback &onProgress = nullptr);
  // Text must be valid UTF-8, otherwise nothing is sent.
  WebSocketSendInfo sendText(const std::string &text, const OnProgressCallback &onProgress = nullptr);

  ReadyState getReadyState() const;
  static std::string readyStateToString(ReadyState state);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ix
