// Client of the game's web backend (base address from the settings).
#pragma once

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/log.h"

namespace web_backend {

class BackendClient : public core::AutoSingleton<BackendClient>, public core::AbstractComponent {
public:
  const STRING &baseUrl() const { return baseUrl_; }
  // Redeems a coupon; the answer arrives later. The request comes with the backend's web client.
  virtual void consumeCoupon(const STRING &code) {
    KLOG_DEBUG << "BackendClient: coupon " << code.c_str() << " not sent, no backend in this build";
  }

private:
  STRING baseUrl_;
};

} // namespace web_backend
