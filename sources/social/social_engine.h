// Front end of the social providers (none on this platform).
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace social {

class SocialEngine : public core::AutoSingleton<SocialEngine>, public core::AbstractComponent {
public:
  bool initialize(const core::EngineDelegate &) override { return true; }
};

} // namespace social
