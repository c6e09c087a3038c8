// The input is one "Date" header value; the trusted time's reply handler reads it, and a value that
// parses must become the time the service answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "core/time_service/time_service.h"
#include "core/web_client/client.h"

namespace {

std::uint32_t fuzzDateSteady() { return 5000; }
std::int64_t fuzzDateSystem() { return 1700000000; }

class FuzzDateTimeService : public core::TimeService {
public:
  FuzzDateTimeService() : core::TimeService({&fuzzDateSteady, &fuzzDateSystem}) {}

protected:
  bool canSend() const override { return false; }
  void send(const STRING &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool quiet = (core::Logger::setDefaultLevel(core::LOG_NONE), true);
  (void)quiet;
  const char *text = reinterpret_cast<const char *>(data);
  std::int64_t seconds = -1;
  const bool parsed = core::parseHttpDate(text, size, seconds);
  if (parsed && seconds < 0)
    __builtin_trap();

  FuzzDateTimeService service;
  core::web::Reply reply;
  reply.status = 200;
  reply.headers[STRING("Date")] = STRING(text, static_cast<unsigned>(size));
  service.onReply(reply);
  // 0 is the unset time: the epoch itself reads as unknown.
  const bool known = parsed && seconds != 0;
  if (service.updateTime() != (known ? seconds : core::TimeService::unknown))
    __builtin_trap();
  return 0;
}
