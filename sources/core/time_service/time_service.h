// Trusted time: probes of web servers' "Date" headers.
#pragma once

#include <cstdint>

#include "core/auto_singleton.h"
#include "core/component.h"

namespace core {

class TimeService : public core::AutoSingleton<TimeService>, public core::AbstractComponent {
public:
  void afterTact() override {}
  // The trusted time in seconds since the epoch; 0 while unknown.
  virtual std::int64_t getTime() const { return 0; }
};

} // namespace core
