// Coupon redemption against the web backend.
#include "web_backend/backend_client.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "core/configuration.h"
#include "core/kv_store.h"
#include "core/log.h"
#include "core/web_client/client.h"
#include "script/script.h"
#include "web_backend/proto/coupon_response.pb.h"

namespace web_backend {

namespace {

// Sends a player's coupon code to the web backend and passes the outcome to the scripts. A code is
// checked locally first, then posted; the reply handler turns status and body into a result code
// plus a list of attributes. Refusals before sending, a missing web client and replies alike end
// in one reporting step, which rewrites the attribute keys in the settings store and then hands a
// script runner to the task sink. The sink is shared by the whole process and must be set
// beforehand, since without it a report is dropped and the store stays as it was.
const char attributePrefix[] = "temp.coupon_attributes";

std::mutex g_sinkMutex;
BackendClient::TaskSink g_sink;

// Hands protobuf the bytes of a reply body; no body reads as empty.
class ResponseStream : public google::protobuf::io::CopyingInputStream {
public:
  explicit ResponseStream(std::shared_ptr<BaseStream> body) : body_(std::move(body)) {}
  int Read(void *buffer, int size) override {
    // Protobuf takes a return of 0 as the end of the stream.
    return body_ ? static_cast<int>(body_->read(buffer, static_cast<std::uint32_t>(size))) : 0;
  }

private:
  std::shared_ptr<BaseStream> body_;
};

} // namespace

// Leaves `attributes` untouched when parsing fails; on success the old contents are replaced.
bool readCouponAttributes(const std::shared_ptr<BaseStream> &body, std::vector<std::string> &attributes) {
  ResponseStream stream(body);
  google::protobuf::io::CopyingInputStreamAdaptor input(&stream);
  CouponResponse response;
  if (!response.ParseFromZeroCopyStream(&input))
    return false;
  attributes.assign(response.attributes().begin(), response.attributes().end());
  return true;
}

// The accepted characters need no escaping in a URL path, and the minimum of 3 leaves at least one
// character after the two that consumeCoupon splits off.
bool isValidCouponCode(const STRING &code) {
  if (code.length() < 3 || code.length() > 64)
    return false;
  for (unsigned i = 0; i < code.length(); ++i) {
    const char c = code.c_str()[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  }
  return true;
}

BackendClient::~BackendClient() = default;

// Reports call the sink under this same lock, so once this returns the previous sink is no longer
// running. A sink must not call back into here, or it would deadlock.
void BackendClient::setTaskSink(TaskSink sink) {
  const std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

// Worked out on first use and then kept, so later changes to the configuration or to the script
// key have no effect on this object.
STRING BackendClient::backendUrl() {
  if (baseUrl_.length() == 0) {
    const core::Configuration *config = core::Configuration::instancePtr();
    STRING base = config ? config->getString("online", "backendUrl", builtInBaseUrl) : STRING(builtInBaseUrl);
    if (core::web::httpsHost(base).empty()) {
      KLOG_WARNING << "BackendClient: [online] backendUrl is no https address, using the built-in one";
      base = builtInBaseUrl;
    }
    // Scripts can write this key, so only an address the configuration allows replaces the base.
    const STRING scripted =
        core::settingsStore() ? core::settingsStore()->getString("temp.backendUrl", "") : STRING("");
    if (scripted.length() > 0) {
      if (core::web::isSwitchAddress(scripted))
        base = scripted;
      else
        KLOG_WARNING << "BackendClient: temp.backendUrl is not an allowed https address, ignored";
    }
    // Callers append relative paths directly, so the base must end in a slash.
    if (base.c_str()[base.length() - 1] != '/')
      base = base + "/";
    baseUrl_ = base;
  }
  return baseUrl_;
}

void BackendClient::consumeCoupon(const STRING &code) {
  // The code itself is a secret of the player's: the log never shows it.
  if (!isValidCouponCode(code)) {
    KLOG_DEBUG << "BackendClient: coupon *** refused before sending";
    reportCouponResult({}, COUPON_REFUSED);
    return;
  }
  core::web::Client *client = core::web::Client::instancePtr();
  if (!client) {
    reportCouponResult({}, COUPON_FAILED);
    return;
  }
  const std::string text = code.c_str();
  const std::string path = std::string(backendUrl().c_str()) + "coupons/consume/";
  // A dash goes in after the second character: "ABCDE" is posted to ".../coupons/consume/AB-CDE".
  const std::string url = path + text.substr(0, 2) + "-" + text.substr(2);
  core::web::Request request = client->createPostRequest();
  request.setHeaders({{"X-QUILLFEN-COUPON", "YES"}});
  request.setUrl(STRING(url.c_str()), STRING((path + "***").c_str()));
  request.setHandler({this, &BackendClient::onCouponReply});
  KLOG_DEBUG << "BackendClient: coupon *** sent";
  request.start();
}

void BackendClient::onCouponReply(const core::web::Reply &reply) {
  std::vector<std::string> attributes;
  int result = COUPON_FAILED;
  if (reply.status == 200) {
    // A 200 reply that can't be parsed or carries no attributes counts as failed, not accepted.
    if (readCouponAttributes(reply.body, attributes) && !attributes.empty())
      result = COUPON_ACCEPTED;
    else
      attributes.clear();
  } else if (reply.status == 400 || reply.status == 404) {
    result = COUPON_REFUSED;
  }
  reportCouponResult(attributes, result);
}

void BackendClient::reportCouponResult(const std::vector<std::string> &attributes, int result) {
  // One report at a time: its keys and its event never mix with another's.
  const std::lock_guard<std::mutex> lock(reportMutex_);
  const std::lock_guard<std::mutex> sinkLock(g_sinkMutex);
  if (!g_sink)
    return;
  if (core::IKVStore *store = core::settingsStore()) {
    const STRING prefix = STRING(attributePrefix) + ".";
    // The count names the numbered keys of the earlier reply; numbered keys past it go as well.
    const int earlier = store->getInt(prefix + "count", 0);
    store->remove(prefix + "count");
    const STRING absent("\x01");
    for (int i = 0;; ++i) {
      const STRING key = prefix + STRING(std::to_string(i).c_str());
      // With an earlier count of 2 and keys 0 to 4 present, 0 and 1 go unconditionally, 2 to 4
      // because they exist, and the loop stops at 5.
      if (i >= earlier && store->getString(key, absent) == absent)
        break;
      store->remove(key);
    }
    if (!attributes.empty()) {
      store->setInt(prefix + "count", static_cast<int>(attributes.size()));
      for (std::size_t i = 0; i < attributes.size(); ++i)
        store->setString(prefix + STRING(std::to_string(i).c_str()), STRING(attributes[i].c_str()));
    }
  }
  // Queued after the keys are written, so the script handling the event finds the attributes of
  // this result.
  auto runner = std::make_shared<script::ScriptRunner>("coupon_response");
  runner->arguments[0] = script::StackObject(result);
  g_sink(std::move(runner));
}

} // namespace web_backend
