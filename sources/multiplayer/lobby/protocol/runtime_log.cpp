#include "runtime_log.h"

#include <google/protobuf/stubs/logging.h>

#include <string>

#include "core/log.h"

namespace multiplayer::lobby::protocol {
namespace {

// The runtime names its own file and line; records that carry an error suffix name ours instead.
void toEngineLog(google::protobuf::LogLevel level, const char *, int, const std::string &message) {
  switch (level) {
  case google::protobuf::LOGLEVEL_INFO: KLOG_INFO << message; break;
  case google::protobuf::LOGLEVEL_WARNING: KLOG_WARNING << message; break;
  case google::protobuf::LOGLEVEL_ERROR: KLOG_ERROR << message; break;
  default: KLOG_FATAL << message; break;
  }
}

} // namespace

void routeRuntimeLog() { google::protobuf::SetLogHandler(&toEngineLog); }

} // namespace multiplayer::lobby::protocol
