// Basic types of the WebRTC data-channel layer: messages, log levels, process-wide start and stop.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <variant>
#include <vector>

namespace rtc {

using binary = std::vector<std::byte>;
using message_variant = std::variant<binary, std::string>;

enum class LogLevel : int {
  None = 0,
  Fatal = 1,
  Error = 2,
  Warning = 3,
  Info = 4,
  Debug = 5,
  Verbose = 6,
};

using LogCallback = std::function<void(LogLevel level, std::string message)>;

// Lines up to `level` reach `callback` on whichever thread wrote them; without a callback they go
// to standard error.
void InitLogger(LogLevel level, LogCallback callback = nullptr);

// Starts the layer's threads and makes the process certificate ahead of the first connection.
void Preload();

// Closes every connection and stops every thread of the layer; the future is ready once they
// have all ended. Connection objects stay safe to use and destroy afterwards; a later connection
// starts the layer again.
std::shared_future<void> Cleanup();

} // namespace rtc
