// Records a WebSocket client's events, with the thread and ready state each was seen on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ixwebsocket/IXWebSocket.h"

namespace testing_ws {

// Collects a WebSocket client's callback events so that a test can wait for them and inspect them
// from its own thread. The callback copies each message into an Event, appends it under the mutex
// and wakes the waiters, which test a condition against the whole list. The list only grows, so
// counts are totals since the recorder was created.
struct Event {
  ix::WebSocketMessageType type;
  std::string str;
  bool binary = false;
  ix::WebSocketErrorInfo error;
  ix::WebSocketCloseInfo close;
  ix::WebSocketOpenInfo open;
  std::thread::id thread;
  ix::ReadyState state = ix::ReadyState::Closed; // getReadyState() inside the callback
};

class EventRecorder {
public:
  // Installs the recorder as the client's callback; `then` runs after each event is recorded.
  void attach(ix::WebSocket &socket, std::function<void(const ix::WebSocketMessagePtr &)> then = {}) {
    // Captures this recorder and the socket by address, so both must outlive the last callback.
    socket.setOnMessageCallback([this, &socket, then](const ix::WebSocketMessagePtr &m) {
      Event e;
      e.type = m->type;
      e.str = m->str;
      e.binary = m->binary;
      e.error = m->errorInfo;
      e.close = m->closeInfo;
      e.open = m->openInfo;
      e.thread = std::this_thread::get_id();
      e.state = socket.getReadyState();
      {
        // The lock ends before `then` runs, so `then` may call events() without deadlocking.
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
      }
      changed_.notify_all();
      if (then)
        then(m);
    });
  }

  bool waitFor(const std::function<bool(const std::vector<Event> &)> &done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Runs `done` with the mutex held, so it must not call events() or ofType(). Returns false on
    // timeout.
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
  }

  bool waitCount(ix::WebSocketMessageType type, size_t count,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return waitFor([&](const std::vector<Event> &all) { return countOf(all, type) >= count; }, limit);
  }

  // Waits for the event that ends a connection (Error or Close).
  bool waitEnd(size_t count = 1) {
    return waitFor([&](const std::vector<Event> &all) {
      return countOf(all, ix::WebSocketMessageType::Error) + countOf(all, ix::WebSocketMessageType::Close) >= count;
    });
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<Event> ofType(ix::WebSocketMessageType type) const {
    std::vector<Event> out;
    // events() does the locking; taking the mutex here as well would deadlock.
    for (auto &e : events())
      if (e.type == type)
        out.push_back(e);
    return out;
  }

  // Takes no lock, so it can be used inside waitFor conditions.
  static size_t countOf(const std::vector<Event> &all, ix::WebSocketMessageType type) {
    size_t n = 0;
    for (auto &e : all)
      n += e.type == type;
    return n;
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

} // namespace testing_ws
