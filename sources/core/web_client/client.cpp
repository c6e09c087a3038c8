// HTTP client component: process-wide libcurl set-up and a clean shut-down.
#include "core/web_client/client.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace core::web {

namespace {
std::once_flag g_curlOnce;
std::atomic<int> g_curlInits{0};
} // namespace

Client::Client() {
  std::call_once(g_curlOnce, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    ++g_curlInits;
  });
}

int Client::curlInitCount() { return g_curlInits.load(); }

void Client::deinitialize() {
  // Requests run on pool workers; wait until the last one is finished.
  while (pending_.load() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace core::web
