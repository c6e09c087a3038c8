// The layer's own log: lines gated by the level given to rtc::InitLogger.
#pragma once

#include <sstream>

#include "rtc/common.hpp"

namespace rtc::impl {

bool logEnabled(LogLevel level);
void logWrite(LogLevel level, const std::string &message);

class LogLine {
public:
  explicit LogLine(LogLevel level) : mLevel(level) {}
  ~LogLine() { logWrite(mLevel, mStream.str()); }
  template <typename T>
  LogLine &operator<<(const T &value) {
    mStream << value;
    return *this;
  }

private:
  LogLevel mLevel;
  std::ostringstream mStream;
};

struct LogVoidify {
  void operator&(LogLine &) {}
};

// Last OpenSSL error queue entries as text (the queue is emptied).
std::string opensslErrors();

} // namespace rtc::impl

#define RTC_LOG(level) \
  !::rtc::impl::logEnabled(::rtc::LogLevel::level) \
      ? (void)0 \
      : ::rtc::impl::LogVoidify() & ::rtc::impl::LogLine(::rtc::LogLevel::level)
#define RTC_VERBOSE RTC_LOG(Verbose)
#define RTC_DEBUG RTC_LOG(Debug)
#define RTC_INFO RTC_LOG(Info)
#define RTC_WARNING RTC_LOG(Warning)
#define RTC_ERROR RTC_LOG(Error)
#define RTC_FATAL RTC_LOG(Fatal)
