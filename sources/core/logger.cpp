// The log file sink: one flushed line per record in "logs/<name>.log", with thread names.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "core/bytestring.h"
#include "core/fstream.h"
#include "core/log.h"
#include "core/pimpl.h"
#include "core/utils.h"

namespace core {

namespace detail {
void setMainLogger(Logger *logger);
} // namespace detail

class LoggerPrivate : public Private<Logger> {
public:
  explicit LoggerPrivate(Logger *owner) : Private<Logger>(owner) {}
  ~LoggerPrivate() override { file.close(); }

  ::detail::FSBackend file;
};

namespace {

const char *levelTag(std::uint8_t level) {
  switch (level) {
  case LOG_UNDEFINED: return "[!] ";
  case LOG_FATAL: return "[F] ";
  case LOG_ERROR: return "[E] ";
  case LOG_WARNING: return "[W] ";
  case LOG_INFO: return "[I] ";
  default: return "[D] ";
  }
}

// Each thread is named "thread_N" by the order of its first line; names are never reused.
// The table has its own lock because several loggers may write at once.
STRING threadName() {
  static std::mutex mutex;
  static std::unordered_map<std::uint32_t, STRING> names;
  static unsigned int counter = 0;
  const auto id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  std::lock_guard<std::mutex> lock(mutex);
  auto found = names.find(id);
  if (found != names.end())
    return found->second;
  std::string name = "thread_" + std::to_string(counter++);
  return names.emplace(id, STRING(name.c_str())).first->second;
}

// A path of the log as the player finds it: absolute, with '/' between folders.
std::string shownPath(const STRING &path) {
  std::string where(path.c_str(), path.length());
  for (char &c : where)
    if (c == '\\')
      c = '/';
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(where, ec);
  return ec ? where : full.string();
}

} // namespace

Logger::Logger(const char *name) : d_(std::make_unique<LoggerPrivate>(this)) {
  STRING baseName(name ? name : "");
  // createDirectories is also false when "logs" exists as a plain file: then the working folder
  // takes the log instead of losing it.
  errno = 0;
  const bool inFolder = utils::createDirectories("logs");
  const int folderError = errno;
  STRING path = inFolder ? STRING("logs\\") + baseName + ".log" : baseName + ".log";
  errno = 0;
  if (!d_->file.open(path, "wt")) {
    // The game plays on without a log; the player is told once where it could not be written.
    const int error = errno;
    std::fprintf(stderr, "Log: cannot write the log file %s: %s; running on without a log\n", shownPath(path).c_str(),
                 error != 0 ? std::strerror(error) : "cannot open");
  } else if (!inFolder) {
    // The log is not where the player looks for it: told once, with where it went instead.
    const char *why = utils::fileExists("logs") ? "a file of that name is in the way"
                      : folderError != 0        ? std::strerror(folderError)
                                                : "cannot create it";
    std::fprintf(stderr, "Log: no log folder %s (%s); the log goes to %s\n", shownPath("logs").c_str(), why,
                 shownPath(path).c_str());
  }
}

Logger::~Logger() = default;

void Logger::log(std::uint8_t recordLevel, const char *text) {
  if (!text || recordLevel > level)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!d_->file.isOpen())
    return;
  std::string line = levelTag(recordLevel);
  line += utils::currentTimeString(true).c_str();
  line += " - [";
  line += threadName().c_str();
  line += "] ";
  line += text;
  d_->file.write(line.data(), static_cast<std::uint32_t>(line.size()));
  d_->file.write("\n", 1);
  d_->file.flush();
}

void Logger::initialize(const char *name) {
  // The set-up runs once; a second one replaces the earlier file sink.
  shutdown();
  try {
    auto logger = std::make_unique<Logger>(name);
    logger->level = defaultLevel();
    LogDispatcher::addLogger(logger.get());
    detail::setMainLogger(logger.release());
  } catch (const std::exception &) {
    // The process runs on without a log file.
  }
}

void Logger::shutdown() {
  Logger *main = mainLogger();
  if (!main)
    return;
  detail::setMainLogger(nullptr);
  LogDispatcher::removeLogger(main);
  delete main;
}

} // namespace core
