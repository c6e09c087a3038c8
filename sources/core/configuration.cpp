// The configuration component and the choice of its file from the command line.
#include "core/configuration.h"

#include <cstring>
#include <string>
#include <vector>

#include "winapi/commandline.h"

namespace core {

Configuration::Configuration() : Profile(fileName()) {}

Configuration::~Configuration() = default;

bool Configuration::initialize(const EngineDelegate &) {
  if (!loaded) {
    // The file's own record came before the log was set up: this one names it.
    KLOG_ERROR << "Configuration file not loaded! (" << fileName() << ")";
  }
  return loaded;
}

STRING Configuration::fileName() {
  static const char prefix[] = "--config=";
  constexpr std::size_t prefixLength = sizeof(prefix) - 1;
  // Arguments are bytes on this platform, so file names pass through unchanged.
  const std::vector<std::string> arguments = winapi::commandLineArguments();
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    if (it->compare(0, prefixLength, prefix) == 0)
      return STRING(it->data() + prefixLength, static_cast<unsigned int>(it->size() - prefixLength));
  }
  return STRING("game.cfg");
}

} // namespace core
