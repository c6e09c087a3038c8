// Start-up of logging from the configuration: file name, level gate and the banner line.
#include "core/log_setup.h"

#include <cstring>

#include "core/log.h"
#include "core/profile.h"
#include "core/utils.h"

namespace core {
namespace {

// The log name becomes part of a path: only a plain file name is accepted.
bool isPlainFileName(const STRING &name) {
  const char *text = name.c_str();
  return !std::strchr(text, '/') && !std::strchr(text, '\\') && !std::strstr(text, "..");
}

int levelFromText(const STRING &text) {
  static const struct {
    const char *name;
    std::uint8_t level;
  } names[] = {
      {"debug", LOG_DEBUG}, {"warning", LOG_WARNING}, {"error", LOG_ERROR}, {"info", LOG_INFO}, {"fatal", LOG_FATAL}};
  for (const auto &entry : names) {
    if (text == entry.name)
      return entry.level;
  }
  return -1;
}

} // namespace

void setupLogger(const Profile &config, const STRING &programName) {
  STRING name = config.getString("common", "LogName", programName);
  const bool refused = !isPlainFileName(name);
  STRING refusedName;
  if (refused) {
    refusedName = name;
    name = programName;
  }
  const int level = levelFromText(config.getString("common", "LogLevel", "").toLower());

  Logger::initialize(name.c_str());
  if (level >= 0 && level != Logger::globalLevel())
    Logger::setDefaultLevel(static_cast<std::uint8_t>(level));

  KLOG(LOG_UNDEFINED) << programName << " >----< " << utils::currentDateString(STRING()) << " "
                      << utils::currentTimeString(true) << " >---- (" << Logger::globalLevelName() << ")";
  if (refused) {
    KLOG_ERROR << "Log name '" << refusedName << "' refused: a path separator or \"..\" is not allowed; logging to '"
               << name << ".log'";
  }
}

} // namespace core
