// The global gate and level names (the file sink itself lives in logger.cpp).
#include "core/log.h"

#include <atomic>

namespace core {
namespace {
// Keeps the state behind the logging gate: a default level and the main logger, whose own level
// takes precedence once it is set. The default starts at 255, which no level exceeds, so the KLOG
// macros compose every record until another level is set.
std::atomic<std::uint8_t> g_defaultLevel{LOG_NONE};
std::atomic<Logger *> g_mainLogger{nullptr};
} // namespace

namespace detail {
void setMainLogger(Logger *logger) { g_mainLogger.store(logger); }
} // namespace detail

Logger *Logger::mainLogger() { return g_mainLogger.load(); }

std::uint8_t Logger::globalLevel() {
  Logger *main = g_mainLogger.load(std::memory_order_relaxed);
  return main ? main->level : g_defaultLevel.load(std::memory_order_relaxed);
}

void Logger::setDefaultLevel(std::uint8_t level) {
  g_defaultLevel.store(level);
  // A running main logger changes at once; one created later copies the default in
  // Logger::initialize.
  if (Logger *main = g_mainLogger.load())
    main->level = level;
}

std::uint8_t Logger::defaultLevel() { return g_defaultLevel.load(); }

const char *Logger::levelName(std::uint8_t level) {
  switch (level) {
  case LOG_UNDEFINED: return "undefined";
  case LOG_FATAL: return "fatal";
  case LOG_ERROR: return "error";
  case LOG_WARNING: return "warning";
  case LOG_INFO: return "info";
  case LOG_DEBUG: return "debug";
  case LOG_NONE: return "none";
  default: return "";
  }
}

const char *Logger::globalLevelName() { return levelName(globalLevel()); }

} // namespace core
