// Log gate and sink of the layer, and the bridge from GLib/libnice warnings.
#include "log.hpp"

#include <glib.h>
#include <openssl/err.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace rtc::impl {
namespace {

// Decides which log lines pass and where they go. InitLogger sets the level and the sink; callers
// ask logEnabled first and then hand finished text to logWrite, which falls back to stderr without
// a sink. Until InitLogger runs the level is None and logEnabled refuses every line.
std::atomic<int> gLevel{static_cast<int>(LogLevel::None)};
std::mutex gSinkMutex;
std::shared_ptr<LogCallback> gSink;

const char *levelName(LogLevel level) {
  switch (level) {
  case LogLevel::Fatal: return "FATAL";
  case LogLevel::Error: return "ERROR";
  case LogLevel::Warning: return "WARN";
  case LogLevel::Info: return "INFO";
  case LogLevel::Debug: return "DEBUG";
  case LogLevel::Verbose: return "VERBOSE";
  default: return "";
  }
}

void glibBridge(const gchar *domain, GLogLevelFlags flags, const gchar *message, gpointer) {
  LogLevel level = LogLevel::Debug;
  // The flags are a bit mask that can also carry the fatal and recursion bits, so they are tested
  // by bit and not compared.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    level = LogLevel::Error;
  else if (flags & G_LOG_LEVEL_WARNING)
    level = LogLevel::Warning;
  else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    level = LogLevel::Info;
  else
    level = LogLevel::Verbose;
  if (logEnabled(level))
    logWrite(level, std::string(domain ? domain : "glib") + ": " + (message ? message : ""));
}

} // namespace

bool logEnabled(LogLevel level) {
  return static_cast<int>(level) <= gLevel.load(std::memory_order_relaxed) && level != LogLevel::None;
}

void logWrite(LogLevel level, const std::string &message) {
  std::shared_ptr<LogCallback> sink;
  {
    std::lock_guard lock(gSinkMutex);
    // Copied under the lock but called outside it: the callback may log or replace the sink
    // without deadlock, and it stays alive until it returns.
    sink = gSink;
  }
  if (sink && *sink) {
    (*sink)(level, message);
  } else {
    std::fprintf(stderr, "rtc %s: %s\n", levelName(level), message.c_str());
  }
}

std::string opensslErrors() {
  std::string text;
  // ERR_get_error removes the oldest entry of this thread's queue and returns 0 once it is empty.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty())
      text += "; ";
    text += buffer;
  }
  return text.empty() ? "no OpenSSL error recorded" : text;
}

} // namespace rtc::impl

namespace rtc {

void InitLogger(LogLevel level, LogCallback callback) {
  static std::once_flag glibOnce;
  // Each g_log_set_handler call would add another handler.
  std::call_once(glibOnce, [] {
    g_log_set_handler("libnice", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      impl::glibBridge, nullptr);
  });
  {
    std::lock_guard lock(impl::gSinkMutex);
    impl::gSink = callback ? std::make_shared<LogCallback>(std::move(callback)) : nullptr;
  }
  // Raised after the sink is in place, so newly enabled lines reach the new sink.
  impl::gLevel.store(static_cast<int>(level));
}

} // namespace rtc
