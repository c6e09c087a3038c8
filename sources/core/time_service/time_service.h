// Trusted time: a clock taken from web servers' "Date" headers and advanced by the machine's own
// steady clock, so that setting the machine's date moves nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

class Profile;

namespace core {

namespace web {
struct Reply;
}

// An HTTP "Date" value ("Sun, 06 Nov 1994 08:49:37 GMT"), read as UTC whatever zone it names, in
// seconds since 1970; false when the fields up to the seconds do not read or lie before 1970.
bool parseHttpDate(const char *text, std::size_t length, std::int64_t &seconds);

class TimeService : public AutoSingleton<TimeService>, public AbstractComponent {
public:
  // The clocks the service reads. Elapsed time comes from a steady clock in milliseconds (it may
  // wrap); the skew check compares with the machine's own clock in seconds since 1970.
  struct Clocks {
    std::uint32_t (*steadyMilliseconds)();
    std::int64_t (*systemSeconds)();
  };
  static Clocks machineClocks();

  // updateTime's answer while the time is unknown or a request is in flight.
  static constexpr std::int64_t unknown = -1;
  // The longest step the local clock may advance the time by; a longer gap asks again.
  static constexpr std::uint32_t maxStepSeconds = 300;
  static constexpr int maxRetrySeconds = 300;
  // A machine clock further than this from the server's is reported, once per run.
  static constexpr std::int64_t skewLimitSeconds = 600;
  // Used when the configuration has no [online] "timeUrls".
  static const std::vector<STRING> &defaultProbeAddresses();
  // The probes a configuration names: the https entries of [online] "timeUrls" when the key is there
  // (left empty, none: trusted time stays off, as for an offline installation), else the defaults.
  static std::vector<STRING> configuredProbeAddresses(const Profile *config);

  explicit TimeService(Clocks clocks = machineClocks());

  // Reads the probe addresses from the configuration.
  bool initialize(const EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }
  void afterTact() override { updateTime(); }

  // The script's clock: the low 32 bits of the trusted time, 0 while it is unknown.
  std::int32_t getTime();
  // The trusted time advanced by the local clock, or `unknown`; may start a request.
  std::int64_t updateTime();
  // Sends the probe request to the current address, when the network can be used.
  void requestTime();
  // The probe's reply, on a pool worker.
  void onReply(const web::Reply &reply);
  void onRequestFailed();

  // The https addresses of a configured list (separated by commas or spaces); others are dropped.
  static std::vector<STRING> probeAddressesFrom(const STRING &list);
  const std::vector<STRING> &probeAddresses() const { return probes_; }

protected:
  // The transport of the probes: the web client, whose HEAD request's reply reaches onReply.
  virtual bool canSend() const;
  virtual void send(const STRING &url);

private:
  Clocks clocks_;
  // Seconds since 1970; 0 while unset. While a request is in flight the reply handler owns every
  // field below and the game-loop thread reads none of them; clearing the flag hands them back.
  std::atomic<std::int64_t> time_{0};
  std::atomic<bool> inFlight_{false};
  std::uint32_t lastReading_ = 0;
  int retryInterval_ = 0;
  bool skewCheckPending_ = true;
  std::vector<STRING> probes_;
  std::uint32_t probeIndex_ = 0;
};

} // namespace core
