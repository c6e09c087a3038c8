// HTTP client component over libcurl: one transfer per request, run on a worker of the
// application's pool; the caller's handler gets the finished reply on that worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/stream.h"

typedef void CURL;
struct curl_slist;

namespace core {
class ThreadPool;
}

namespace core::web {

using Headers = std::unordered_map<STRING, STRING>;

// One header line as the transfer delivers it, line break included: the name is the text before
// the first ':' (the whole line without one), the value the rest with spaces cut from both ends.
// Empty lines are skipped; a later line of the same name wins.
void parseHeaderLine(const char *data, std::size_t size, Headers &headers);

// The host of an "https://" address as the transfer would read it, lower case; empty for any
// other address or one that does not parse.
std::string httpsHost(const STRING &url);
// An https address on a host the configuration lists in [online] "switchHosts" (names separated
// by commas or spaces): the only addresses that scripts may make the game fetch.
bool isSwitchAddress(const STRING &url);

struct Reply {
  Reply();
  ~Reply();
  Reply(const Reply &) = delete;
  Reply &operator=(const Reply &) = delete;

  std::uint64_t id;
  std::int32_t status = 0; // 0: no response arrived
  Headers headers;
  std::shared_ptr<BaseStream> body; // at 0; null when no body bytes arrived
};

// A member function bound to its object; empty while the object is null.
class ReplyHandler {
public:
  ReplyHandler() = default;
  template <class T>
  ReplyHandler(T *object, void (T::*method)(const Reply &))
      : object_(object), call_([object, method](const Reply &reply) { (object->*method)(reply); }) {}
  bool empty() const { return object_ == nullptr; }
  void operator()(const Reply &reply) const { call_(reply); }

private:
  void *object_ = nullptr;
  std::function<void(const Reply &)> call_;
};

class Client;

namespace detail {
class RequestImpl;
}

class Request {
public:
  Request(std::shared_ptr<detail::RequestImpl> impl, Client *client) : impl_(std::move(impl)), client_(client) {}

  void setUrl(const STRING &url);
  // For a URL that carries a secret: `shown` is what the log says instead.
  void setUrl(const STRING &url, const STRING &shown);
  // An empty map leaves an earlier header list in place.
  void setHeaders(const Headers &headers);
  void setHandler(ReplyHandler handler);
  // The transfer handle, for the method options (HTTPGET, NOBODY).
  CURL *handle() const;
  // Queues the transfer; the reply's id.
  std::uint64_t start();

private:
  std::shared_ptr<detail::RequestImpl> impl_;
  Client *client_;
};

class Client : public core::AutoSingleton<Client>, public core::AbstractComponent {
public:
  static constexpr const char *userAgent = "Norlex/1.0";
  // Transfers that hold pool workers at one time; the rest wait their turn.
  static constexpr int maxRunning = 4;
  // Largest reply body; a longer one ends the transfer (status 0, no body).
  static constexpr std::size_t maxBody = 1u << 20;
  // A transfer slower than 1 byte/s for this long ends.
  static constexpr long stallSeconds = 30;
  // Shut-down waits this long for pending transfers, then aborts the rest.
  static constexpr int shutdownWaitMs = 2000;

  // Initialises libcurl for the whole process, once.
  Client();
  ~Client() override;

  bool initialize(const EngineDelegate &) override { return true; }
  bool isRequired() const override { return true; }
  void deinitialize() override;

  Request createRequest();
  // A POST with an empty body.
  Request createPostRequest();

  int pendingRequests() const;
  // How often libcurl was initialised in this process (once).
  static int curlInitCount();

  // The pool the transfers run on; the running application's when not set, else one of its own.
  void setThreadPool(ThreadPool *pool) { pool_ = pool; }
  // Tests trust their own authority (a PEM file) instead of the system's.
  void setAuthorityFile(const std::string &path) { authorityFile_ = path; }

  // Called by a request's run at its end.
  void onRequestFinished(std::uint64_t id);
  bool aborting() const { return abort_.load(); }
  const std::string &authorityFile() const { return authorityFile_; }

private:
  friend class Request;
  void enqueue(std::uint64_t id, std::shared_ptr<detail::RequestImpl> request);
  void drain();
  ThreadPool *pool();

  std::unordered_map<std::uint64_t, std::shared_ptr<detail::RequestImpl>> pending_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<detail::RequestImpl>> waiting_;
  int running_ = 0;
  std::atomic<bool> abort_{false};
  ThreadPool *pool_ = nullptr;
  std::unique_ptr<ThreadPool> ownPool_;
  std::string authorityFile_;
};

} // namespace core::web
