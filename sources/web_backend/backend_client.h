// Client of the game's web backend (base address from the settings).
#pragma once

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

namespace web_backend {

class BackendClient : public core::AutoSingleton<BackendClient>, public core::AbstractComponent {
public:
  const STRING &baseUrl() const { return baseUrl_; }

private:
  STRING baseUrl_;
};

} // namespace web_backend
