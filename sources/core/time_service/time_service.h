// Trusted time: probes of web servers' "Date" headers.
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace core {

class TimeService : public core::AutoSingleton<TimeService>, public core::AbstractComponent {
public:
  void afterTact() override {}
};

} // namespace core
