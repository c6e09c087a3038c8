// Test helpers for the web services: a client on its own pool, and replies copied out of handlers.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/thread_pool.h"
#include "core/web_client/client.h"

namespace web_test {

struct Got {
  std::uint64_t id = 0;
  int status = -1;
  core::web::Headers headers;
  std::optional<std::string> body;
};

// Keeps a copy of the reply a request delivers.
class Catcher {
public:
  void onReply(const core::web::Reply &reply) {
    Got got;
    got.id = reply.id;
    got.status = reply.status;
    got.headers = reply.headers;
    if (reply.body) {
      std::string bytes(reply.body->size(), '\0');
      reply.body->read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      got.body = bytes;
    }
    promise_.set_value(got);
  }
  core::web::ReplyHandler handler() { return {this, &Catcher::onReply}; }
  Got get() { return future_.get(); }

private:
  std::promise<Got> promise_;
  std::future<Got> future_ = promise_.get_future();
};

// The client component on a pool of its own, with debug logging open for the captures.
struct ClientScope {
  ClientScope() {
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
    client.setThreadPool(&pool);
  }
  ~ClientScope() { client.deinitialize(); }
  core::ThreadPool pool{8};
  core::web::Client client;
};

} // namespace web_test
