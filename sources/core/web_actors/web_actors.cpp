// Web actors and the configuration switch.
#include "core/web_actors/web_actors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/kv_store.h"
#include "core/log.h"
#include "core/web_client/client.h"
#include "script/promises.h"

namespace core::web_actors {

namespace {

// Runs web jobs started by name, each tied to a script promise, and parses the replies they fetch.
// runActor stores the actor before running it; the reply comes back on a pool worker, where
// onReply stores the pairs and finish settles the promise. The atomic id is the hand-over between
// threads: finish sets it last, and afterTact deletes only actors whose id reads finished. The
// actor map has no lock, so runActor and afterTact belong on one thread.
void trim(std::string &text) {
  const char *space = " \t\n\r";
  const std::size_t last = text.find_last_not_of(space);
  text.erase(last == std::string::npos ? 0 : last + 1);
  text.erase(0, std::min(text.find_first_not_of(space), text.size()));
}

bool hasControl(const std::string &text) {
  // Read as unsigned, bytes from 0x80 up pass; as negative signed values they would count as
  // control characters.
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f)
      return true;
  return false;
}

} // namespace

bool readSwitchPairs(BaseStream *body, const std::function<void(const STRING &, const STRING &)> &store) {
  if (!body)
    return true;
  if (body->size() > maxSwitchBody)
    return false;
  body->seek(0);
  std::string key, value;
  bool inValue = false;
  int pairs = 0;
  char c = 0;
  while (body->tell() < body->size() && body->read(&c, 1) == 1) {
    if (!inValue) {
      // Only the first '=' switches sides: " Foo = a=b ;x" stores "foo" with "a=b", and the
      // unfinished "x" is dropped.
      if (c == '=')
        inValue = true;
      else
        key += c;
      continue;
    }
    if (c != ';') {
      value += c;
      continue;
    }
    trim(value);
    trim(key);
    // Lengths are measured after trimming, and only stored pairs count towards the limit. A
    // skipped pair does not stop the reading.
    if (!key.empty() && !value.empty() && key.size() <= maxSwitchKey && value.size() <= maxSwitchValue &&
        !hasControl(key) && !hasControl(value) && pairs < maxSwitchPairs) {
      ++pairs;
      for (char &k : key)
        k = static_cast<char>(std::tolower(static_cast<unsigned char>(k)));
      store(STRING(key.c_str()), STRING(value.c_str()));
    }
    key.clear();
    value.clear();
    inValue = false;
  }
  return true;
}

BaseActor::BaseActor() : id(finished), promise_(finished) {
  if (script::Promises *promises = script::Promises::instancePtr())
    promise_ = promises->create();
  id.store(promise_);
}

void BaseActor::finish(bool resolved) {
  // The promise is settled while the actor still counts as running. After the store below its
  // owner may delete it, so nothing may touch the actor from then on.
  if (script::Promises *promises = script::Promises::instancePtr())
    promises->settle(promise_, resolved);
  id.store(finished, std::memory_order_release);
}

void SwitchConfiguration::run(const STRING &url) {
  core::web::Client *client = core::web::Client::instancePtr();
  // Scripts name the address: only https on a host the configuration allows is fetched.
  if (!core::web::isSwitchAddress(url)) {
    KLOG_WARNING << "SwitchConfiguration: address not allowed: " << url.c_str();
    finish(false);
    return;
  }
  if (!client) {
    KLOG_ERROR << "Request error.";
    finish(false);
    return;
  }
  core::web::Request request = client->createRequest();
  curl_easy_setopt(request.handle(), CURLOPT_HTTPGET, 1L);
  request.setUrl(url);
  // The handler keeps a plain pointer to this actor, which afterTact leaves in the map until
  // finish has marked it.
  request.setHandler({this, &SwitchConfiguration::onReply});
  request.start();
}

void SwitchConfiguration::onReply(const core::web::Reply &reply) {
  // Status 0 means that no response came or that the body passed the client's limit.
  if (reply.status < 1 || reply.status >= 400) {
    KLOG_ERROR << "Request error.";
    finish(false);
    return;
  }
  const bool read = readSwitchPairs(reply.body.get(), [](const STRING &key, const STRING &value) {
    if (core::IKVStore *store = core::settingsStore())
      store->setString(STRING("switch_configuration.") + key, value);
  });
  if (!read)
    KLOG_ERROR << "SwitchConfiguration: reply too large";
  finish(read);
}

WebActors::WebActors() = default;
WebActors::~WebActors() = default;

int WebActors::runActor(const STRING &name, const STRING &argument) {
  if (!(name == "SwitchConfiguration"))
    return BaseActor::finished;
  auto actor = std::make_unique<SwitchConfiguration>();
  const int id = actor->promise();
  if (id == BaseActor::finished)
    return id;
  // actor is empty after the move, so a plain pointer is kept for the call. run may finish at
  // once, for example on a refused address, but the object stays until afterTact.
  BaseActor *started = actor.get();
  actors_[id] = std::move(actor);
  started->run(argument);
  return id;
}

void WebActors::afterTact() {
  std::vector<int> done;
  // Keys are gathered first because erasing inside this loop would invalidate its iterator.
  for (const auto &[key, actor] : actors_)
    if (actor->id.load(std::memory_order_acquire) == BaseActor::finished)
      done.push_back(key);
  for (const int key : done)
    actors_.erase(key);
}

} // namespace core::web_actors
