// Client of the game's web backend: coupon redemption, answered to the scripts as the event
// "coupon_response" with the coupon's attributes in the settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/stream.h"

namespace core::web {
struct Reply;
}
namespace script {
class ScriptRunner;
}

namespace web_backend {

// Coupon results the scripts see.
enum CouponResult : int { COUPON_ACCEPTED = 0, COUPON_REFUSED = 1, COUPON_FAILED = 2 };

// Reads the attributes of a coupon reply body; false when it is no valid reply.
bool readCouponAttributes(const std::shared_ptr<BaseStream> &body, std::vector<std::string> &attributes);
// A code the backend may be sent: 3 to 64 bytes of letters, digits and '-'.
bool isValidCouponCode(const STRING &code);

class BackendClient : public core::AutoSingleton<BackendClient>, public core::AbstractComponent {
public:
  static constexpr const char *builtInBaseUrl = "https://backend.korvane.invalid/api/";

  BackendClient() = default;
  ~BackendClient() override;

  bool initialize(const core::EngineDelegate &) override { return true; }
  bool isRequired() const override { return true; }

  // The backend's base address, '/' ended, fixed on first use.
  STRING backendUrl();
  // Redeems a coupon; the answer reaches the scripts later.
  virtual void consumeCoupon(const STRING &code);
  void onCouponReply(const core::web::Reply &reply);

  // The world's task queue, named by the map while it lives; reports without one are dropped.
  using TaskSink = std::function<void(std::shared_ptr<script::ScriptRunner>)>;
  static void setTaskSink(TaskSink sink);

private:
  void reportCouponResult(const std::vector<std::string> &attributes, int result);

  STRING baseUrl_;
  std::mutex reportMutex_;
};

} // namespace web_backend
