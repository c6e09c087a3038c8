// Web actors: long-running web jobs polled once per frame.
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace core::web_actors {

class WebActors : public core::AutoSingleton<WebActors>, public core::AbstractComponent {
public:
  void afterTact() override {}
};

} // namespace core::web_actors
