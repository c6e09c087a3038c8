// Levelled log records, the sink list they go to, and the log file sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>

namespace core {

enum LogLevel : std::uint8_t {
  LOG_UNDEFINED = 0,
  LOG_FATAL = 1,
  LOG_ERROR = 2,
  LOG_WARNING = 3,
  LOG_INFO = 4,
  LOG_DEBUG = 5,
  LOG_NONE = 255,
};

// A log sink: receives every record whose level does not exceed its own.
class ILogger {
public:
  std::uint8_t level = LOG_DEBUG;
  virtual ~ILogger() = default;
  virtual void log(std::uint8_t level, const char *text) = 0;
};

class LogDispatcher {
public:
  static void addLogger(ILogger *sink);
  static void removeLogger(ILogger *sink);
  // Calls every admitting sink outside the lock; the text is rendered on first demand.
  static void write(std::uint8_t level, const std::function<const char *()> &text);
  static bool exists();
};

// One record under construction; emitted by its destructor.
class LogRecord {
public:
  explicit LogRecord(std::uint8_t level);
  // A record that ends with the error suffix " in '<signature>' <path> at <line>".
  LogRecord(std::uint8_t level, const char *signature, const char *path, int line);
  ~LogRecord();
  LogRecord(const LogRecord &) = delete;
  LogRecord &operator=(const LogRecord &) = delete;

  std::ostringstream &stream() { return stream_; }

private:
  std::ostringstream stream_;
  std::uint8_t level_;
  const char *signature_ = nullptr;
  const char *path_ = nullptr;
  int line_ = 0;
};

class LoggerPrivate;

// The log file sink: "logs/<name>.log", one flushed line per record.
class Logger : public ILogger {
public:
  explicit Logger(const char *name);
  ~Logger() override;
  void log(std::uint8_t level, const char *text) override;

  // The gate: the main logger's level, or the default level while there is none.
  static std::uint8_t globalLevel();
  static const char *globalLevelName();
  static const char *levelName(std::uint8_t level);
  static void setDefaultLevel(std::uint8_t level);
  static std::uint8_t defaultLevel();
  // Creates, levels and registers the main logger; failures leave the process without a log file.
  static void initialize(const char *name);
  // Unregisters and deletes the main logger.
  static void shutdown();
  static Logger *mainLogger();

private:
  std::unique_ptr<LoggerPrivate> d_;
  std::mutex mutex_;
};

} // namespace core

namespace core {
// Makes a composed record one void expression, so a logging line is a single statement that no
// `else` of the caller can bind to.
struct LogVoidify {
  void operator&(std::ostream &) {}
};
} // namespace core

// The gate is tested before a record is composed, so a disabled level costs one comparison.
#define KLOG(lvl) \
  (::core::Logger::globalLevel() < (lvl)) ? (void)0 : ::core::LogVoidify() & ::core::LogRecord(lvl).stream()

// Records that end with the error suffix (signature, source path, line).
#define KLOG_AT(lvl) \
  (::core::Logger::globalLevel() < (lvl)) \
      ? (void)0 \
      : ::core::LogVoidify() & ::core::LogRecord(lvl, __PRETTY_FUNCTION__, __FILE__, __LINE__).stream()

#define KLOG_FATAL KLOG_AT(::core::LOG_FATAL)
#define KLOG_ERROR KLOG_AT(::core::LOG_ERROR)
#define KLOG_WARNING KLOG(::core::LOG_WARNING)
#define KLOG_INFO KLOG(::core::LOG_INFO)
#define KLOG_DEBUG KLOG(::core::LOG_DEBUG)
