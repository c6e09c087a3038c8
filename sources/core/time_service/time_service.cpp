// Trusted time: HEAD probes of web servers, the "Date" of their replies, and "temp.today." fields.
#include "core/time_service/time_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <strings.h>

#include "analytics/analytics.h"
#include "core/configuration.h"
#include "core/log.h"
#include "services/platform_components.h"
#include "settings/registry.h"
#include "core/utils.h"
#include "core/web_client/client.h"

namespace core {

namespace {

std::int64_t timeServiceSystemSeconds() { return utils::ticks(); }

// The reply's "Date" header; HTTP/2 servers send the name in lower case.
const STRING *timeServiceDateHeader(const web::Headers &headers) {
  static const STRING name("Date");
  if (auto found = headers.find(name); found != headers.end())
    return &found->second;
  for (const auto &[key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0)
      return &value;
  return nullptr;
}

} // namespace

bool parseHttpDate(const char *text, std::size_t length, std::int64_t &seconds) {
  std::istringstream in(std::string(text, length));
  in.imbue(std::locale::classic());
  std::tm fields{};
  // The zone name after the seconds is not used: servers send GMT, and the fields are read as UTC.
  in >> std::get_time(&fields, "%a, %d %b %Y %H:%M:%S");
  if (in.fail())
    return false;
  const std::time_t t = timegm(&fields);
  if (t < 0)
    return false;
  seconds = static_cast<std::int64_t>(t);
  return true;
}

TimeService::Clocks TimeService::machineClocks() { return {&utils::timeFromStartup, &timeServiceSystemSeconds}; }

const std::vector<STRING> &TimeService::defaultProbeAddresses() {
  // A large public site by name and one of its servers by address (its certificate names the
  // address), then the maker's web site and source-code server.
  static const std::vector<STRING> addresses{"https://www.cloudflare.com/", "https://1.1.1.1/",
                                             "https://www.quillfen.invalid/", "https://git.quillfen.invalid/"};
  return addresses;
}

TimeService::TimeService(Clocks clocks) : clocks_(clocks), probes_(defaultProbeAddresses()) {}

std::vector<STRING> TimeService::probeAddressesFrom(const STRING &list) {
  std::vector<STRING> addresses;
  const std::string text = list.c_str();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of(", ", at), text.size());
    const STRING address(text.substr(at, end - at).c_str());
    if (!address.isEmpty()) {
      // Only verified https: a plain answer could be any on-path machine's idea of the time.
      if (web::httpsHost(address).empty())
        KLOG_WARNING << "Trusted time: ignored time URL " << address.c_str() << " (not https)";
      else
        addresses.push_back(address);
    }
    at = end + 1;
  }
  return addresses;
}

bool TimeService::initialize(const EngineDelegate &) {
  probes_ = configuredProbeAddresses(Configuration::instancePtr());
  return true;
}

std::vector<STRING> TimeService::configuredProbeAddresses(const Profile *config) {
  // No configuration value is a lone control character, so this tells a missing key from an empty one.
  const STRING missing("\x01");
  const STRING list = config ? config->getString("online", "timeUrls", missing) : missing;
  if (list == missing)
    return defaultProbeAddresses();
  return probeAddressesFrom(list);
}

std::int32_t TimeService::getTime() {
  const std::int64_t t = updateTime();
  return t == unknown ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
}

std::int64_t TimeService::updateTime() {
  if (inFlight_.load())
    return unknown;
  std::int64_t t = time_.load();
  const std::uint32_t now = clocks_.steadyMilliseconds();
  const std::uint32_t elapsed = (now - lastReading_) / 1000;
  if (t != 0) {
    if (elapsed == 0)
      return t;
    if (elapsed <= maxStepSeconds) {
      // The milliseconds left over are not carried: this reading is the new reference.
      lastReading_ = now;
      t += elapsed;
      time_.store(t);
      return t;
    }
  } else if (static_cast<std::int32_t>(elapsed) < retryInterval_) {
    return unknown;
  }
  requestTime();
  return unknown;
}

void TimeService::requestTime() {
  NetworkObserver *observer = NetworkObserver::instancePtr();
  if (!observer || !canSend() || probes_.empty())
    return;
  if (observer->status() == 0)
    observer->backend().setStatus();
  if (observer->status() <= 1)
    return;
  const STRING &url = probes_[probeIndex_ % probes_.size()];
  KLOG_DEBUG << "Trusted time: Try to update time from server: " << url.c_str();
  inFlight_.store(true);
  send(url);
}

bool TimeService::canSend() const { return web::Client::instancePtr() != nullptr; }

void TimeService::send(const STRING &url) {
  web::Request request = web::Client::instance().createRequest();
  curl_easy_setopt(request.handle(), CURLOPT_NOBODY, 1L);
  request.setUrl(url);
  request.setHandler({this, &TimeService::onReply});
  request.start();
}

void TimeService::onReply(const web::Reply &reply) {
  lastReading_ = clocks_.steadyMilliseconds();
  if (reply.status <= 0) {
    KLOG_ERROR << "Time request error with code: " << reply.status;
    if (++probeIndex_ >= probes_.size()) {
      KLOG_ERROR << "Time request: All time URLs failed!";
      probeIndex_ = 0;
      if (analytics::Analytics *tracker = analytics::Analytics::instancePtr())
        tracker->timeEvent("time_fails", static_cast<int>(probeIndex_), "no_response", "");
    }
    onRequestFailed();
    return;
  }
  const STRING *date = timeServiceDateHeader(reply.headers);
  if (!date) {
    onRequestFailed();
    return;
  }
  std::int64_t t = 0;
  const bool parsed = parseHttpDate(date->c_str(), date->length(), t);
  const std::time_t asTimeT = static_cast<std::time_t>(t);
  std::tm local{};
  if (!parsed || !localtime_r(&asTimeT, &local)) {
    KLOG_ERROR << "Can't get time from string";
    onRequestFailed();
    return;
  }
  retryInterval_ = 0;
  if (Registry *store = Registry::instancePtr()) {
    store->setInt("temp.today.year", 1900 + local.tm_year);
    store->setInt("temp.today.month", local.tm_mon);
    store->setInt("temp.today.day", local.tm_mday);
    store->setInt("temp.today.weekday", local.tm_wday);
    store->setInt("temp.today.yearday", local.tm_yday);
    store->setInt("temp.today.hour", local.tm_hour);
    store->setInt("temp.today.minute", local.tm_min);
  }
  time_.store(t);
  if (skewCheckPending_) {
    // Positive when the machine's clock is ahead of the server's.
    const std::int64_t skew = clocks_.systemSeconds() - t;
    if (std::llabs(skew) > skewLimitSeconds) {
      skewCheckPending_ = false;
      if (analytics::Analytics *tracker = analytics::Analytics::instancePtr())
        tracker->timeEvent("hacks", static_cast<std::int32_t>(skew), "timeskew", "");
    }
  }
  // The probe index stays: the next request asks the same server again.
  inFlight_.store(false);
}

void TimeService::onRequestFailed() {
  retryInterval_ = std::min(2 * retryInterval_ + 2, maxRetrySeconds);
  time_.store(0);
  inFlight_.store(false);
}

} // namespace core
