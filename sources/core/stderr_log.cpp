// The standard-error sink for records at level error.
#include "core/stderr_log.h"

#include <cstdio>
#include <string>

#include "core/log.h"

namespace core {
namespace {

// The dispatcher hands a record to the sinks on the thread that made it, so both are per thread.
thread_local std::uint64_t t_lines = 0;
thread_local bool t_held = false;

class StandardErrorSink final : public ILogger {
public:
  StandardErrorSink() { level = LOG_ERROR; }
  void log(std::uint8_t recordLevel, const char *text) override {
    // The banner line (no level) is the log file's own.
    if (recordLevel != LOG_ERROR && recordLevel != LOG_FATAL)
      return;
    if (t_held)
      return;
    // The dispatcher hands records over one at a time, so lines never interleave.
    std::string line = text ? text : "";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    ++t_lines;
  }
};

} // namespace

void logErrorsToStandardError() {
  // Never destroyed: records may come during static teardown.
  static StandardErrorSink *sink = [] {
    auto *made = new StandardErrorSink;
    LogDispatcher::addLogger(made);
    return made;
  }();
  (void)sink;
}

std::uint64_t standardErrorLines() { return t_lines; }

StandardErrorHold::StandardErrorHold(bool hold) : previous_(t_held) { t_held = t_held || hold; }

StandardErrorHold::~StandardErrorHold() { t_held = previous_; }

} // namespace core
