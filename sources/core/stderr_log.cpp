// The standard-error sink for records at level error.
#include "core/stderr_log.h"

#include <cstdio>
#include <string>

#include "core/log.h"

namespace core {
namespace {

class StandardErrorSink final : public ILogger {
public:
  StandardErrorSink() { level = LOG_ERROR; }
  void log(std::uint8_t recordLevel, const char *text) override {
    // The banner line (no level) is the log file's own.
    if (recordLevel != LOG_ERROR && recordLevel != LOG_FATAL)
      return;
    // The dispatcher hands records over one at a time, so lines never interleave.
    std::string line = text ? text : "";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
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

} // namespace core
