// Advertisement manager: provider look-ups, the start-up drop of unused providers and the
// script's command table.
#include "ad/ad_manager.h"

#include <vector>

#include "core/enum_string.h"
#include "core/log.h"
#include "core/method/method2.h"
#include "services/platform_components.h"
#include "settings/registry.h"
#include "script/script.h"

namespace ad {

namespace {

// Turns script commands into calls on named advertisement providers. handleScriptCommand pops the
// command and its arguments, adCommandOf finds the command in a table, and a manager method does
// the work. Methods given an advertisement id go through providerOf, which maps the id to a
// provider name and that to the provider; those given a provider name use findProvider directly.
// When the start-up key leaves 0, onStartupTrigger starts the providers and erases the unused
// ones.
struct AdCommandTag;
using AdCommandName = upal::EnumString<AdCommandTag>;

enum class AdCommand {
  SetupProvider,
  RegisterAdvertisement,
  IsContentAvailable,
  Show,
  Hide,
  IsShown,
  ShowOffers,
  Cache,
  IsRegistred,
  HasTestSuite,
  ShowTestSuite,
  Unknown,
};

struct AdCommandRow {
  AdCommandName name;
  AdCommand command;
};

// A new command needs an enum value, a row here and a case in handleScriptCommand. Unknown has no
// row because it is the result when no row matches.
const AdCommandRow adCommandTable[] = {
    {AdCommandName(AdCommandName::Literal{}, "SetupProvider"), AdCommand::SetupProvider},
    {AdCommandName(AdCommandName::Literal{}, "RegisterAdvertisement"), AdCommand::RegisterAdvertisement},
    {AdCommandName(AdCommandName::Literal{}, "IsContentAvailable"), AdCommand::IsContentAvailable},
    {AdCommandName(AdCommandName::Literal{}, "Show"), AdCommand::Show},
    {AdCommandName(AdCommandName::Literal{}, "Hide"), AdCommand::Hide},
    {AdCommandName(AdCommandName::Literal{}, "IsShown"), AdCommand::IsShown},
    {AdCommandName(AdCommandName::Literal{}, "ShowOffers"), AdCommand::ShowOffers},
    {AdCommandName(AdCommandName::Literal{}, "Cache"), AdCommand::Cache},
    {AdCommandName(AdCommandName::Literal{}, "IsRegistred"), AdCommand::IsRegistred},
    {AdCommandName(AdCommandName::Literal{}, "HasTestSuite"), AdCommand::HasTestSuite},
    {AdCommandName(AdCommandName::Literal{}, "ShowTestSuite"), AdCommand::ShowTestSuite},
};

// Case-blind, and the text must match too: another name that shares the hash selects nothing.
AdCommand adCommandOf(const STRING &text) {
  const AdCommandName given(text.c_str());
  for (const AdCommandRow &row : adCommandTable)
    if (row.name.sameName(given))
      return row.command;
  return AdCommand::Unknown;
}

const STRING &adStartupKey() {
  static const STRING key("temp.game.startup");
  return key;
}

} // namespace

AdManager::AdManager() = default;

// The registry holds a callback bound to this object, so it must be removed before the object
// goes. Key and method have to be the same as in initialize for the registry to find the entry.
AdManager::~AdManager() {
  if (core::Registry *store = core::Registry::instancePtr(); store && watching_)
    store->removeTrigger(adStartupKey(), core::method2<int, int>(this, &AdManager::onStartupTrigger));
}

bool AdManager::initialize(const core::EngineDelegate &delegate) {
  delegate.onAdManagerInitialize();
  core::Registry *store = core::Registry::instancePtr();
  // Tested after the delegate call, so providers added during that call count. With no providers
  // there is nothing to start and no trigger is set; watching_ keeps a repeated initialize from
  // adding a second one.
  if (!providers_.empty() && store && !watching_) {
    store->addTrigger(adStartupKey(), core::method2<int, int>(this, &AdManager::onStartupTrigger));
    watching_ = true;
  }
  return true;
}

// A second provider under the same name replaces and destroys the first. The pointer must not be
// null, since onStartupTrigger calls every entry without a check.
void AdManager::addProvider(const STRING &name, std::unique_ptr<AdProvider> provider) {
  providers_[name] = std::move(provider);
}

// The map keeps ownership: the pointer is good until the provider is replaced or erased, so look
// it up for each use rather than storing it.
AdProvider *AdManager::findProvider(const STRING &name) const {
  auto found = providers_.find(name);
  return found == providers_.end() ? nullptr : found->second.get();
}

// Null has two causes: the id was never registered, or its provider was erased at start-up while
// the route in advertisements_ stayed.
AdProvider *AdManager::providerOf(const STRING &id) const {
  auto found = advertisements_.find(id);
  return found == advertisements_.end() ? nullptr : findProvider(found->second);
}

void AdManager::onStartupTrigger(const int &oldValue, const int &newValue) {
  // Only a step from 0 to another value counts: 0 to 1 goes on, while 1 to 2 and 1 to 0 return
  // here.
  if (oldValue != 0 || newValue == 0)
    return;
  // Names are copied here and erased in a second loop, because erasing inside the first would
  // invalidate the iterator it stands on.
  std::vector<STRING> unused;
  for (const auto &[name, provider] : providers_) {
    provider->start();
    if (!provider->inUse)
      unused.push_back(name);
  }
  for (const STRING &name : unused) {
    KLOG_ERROR << "[AD] Remove unused provider '" << name.c_str() << "'.";
    providers_.erase(name);
  }
}

bool AdManager::setupProvider(const STRING &name, const STRING &text) {
  AdProvider *provider = findProvider(name);
  if (!provider) {
    KLOG_ERROR << "[AD:setup] Can't find provider '" << name.c_str() << "'.";
    return false;
  }
  // Only stores the text, replacing any former one; the provider isn't called and has to read
  // setupData itself.
  provider->setupData = std::make_unique<STRING>(text);
  return true;
}

bool AdManager::registerAdvertisement(const STRING &id, const STRING &providerName, const STRING &text) {
  AdProvider *provider = findProvider(providerName);
  if (!provider) {
    KLOG_ERROR << "[AD:registerAd] Can't find provider '" << providerName.c_str() << "'.";
    return false;
  }
  // The first registration wins, even across providers: once "banner" is routed to one provider,
  // registering it for another returns false and leaves both maps as they were.
  if (advertisements_.count(id)) {
    KLOG_ERROR << "[AD] Ingored duplicate Advertisement id: '" << id.c_str() << "'";
    return false;
  }
  provider->advertisements[id] = text;
  advertisements_[id] = providerName;
  return true;
}

bool AdManager::isRegistered(const STRING &id) const { return providerOf(id) != nullptr; }

bool AdManager::contentAvailable(const STRING &id) {
  AdProvider *provider = providerOf(id);
  if (!provider) {
    KLOG_ERROR << "[AD:available] Can't find provider for Ad '" << id.c_str() << "'.";
    return false;
  }
  KLOG_DEBUG << "[Ad] Try to check content for '" << id.c_str() << "'";
  return provider->isContentAvailable(id);
}

void AdManager::show(const STRING &id) {
  AdProvider *provider = providerOf(id);
  if (!provider) {
    KLOG_ERROR << "[AD:show] Can't find provider for Ad '" << id.c_str() << "'.";
    return;
  }
  KLOG_DEBUG << "[Ad] Try to show '" << id.c_str() << "'";
  provider->show(id);
}

void AdManager::hide(const STRING &id) {
  AdProvider *provider = providerOf(id);
  if (!provider) {
    KLOG_ERROR << "[AD:hide] Can't find provider for Ad '" << id.c_str() << "'.";
    return;
  }
  KLOG_DEBUG << "[Ad] Try to hide '" << id.c_str() << "'";
  provider->hide(id);
}

bool AdManager::isShow(const STRING &id) {
  AdProvider *provider = providerOf(id);
  if (!provider) {
    KLOG_ERROR << "[AD:isShown] Can't find provider for Ad '" << id.c_str() << "'.";
    return false;
  }
  return provider->isShown(id);
}

void AdManager::cache(const STRING &id) {
  AdProvider *provider = providerOf(id);
  if (!provider) {
    KLOG_ERROR << "[AD:cache] Can't find provider for Ad '" << id.c_str() << "'.";
    return;
  }
  KLOG_DEBUG << "[Ad] Try to cache '" << id.c_str() << "'";
  provider->cache(id);
}

bool AdManager::showOffers(const STRING &name) {
  core::NetworkObserver *observer = core::NetworkObserver::instancePtr();
  if (!observer)
    return false;
  // At status 0 the backend is asked to set it, and the status is then read again. 0 or 1 at that
  // point returns false without a log line, while 2 or more goes on to the provider.
  if (observer->status() == 0)
    observer->backend().setStatus();
  if (observer->status() <= 1)
    return false;
  AdProvider *provider = findProvider(name);
  if (!provider) {
    KLOG_ERROR << "[AD] Can't find provider '" << name.c_str() << "'.";
    return false;
  }
  KLOG_DEBUG << "[Ad] Try to show offers for '" << name.c_str() << "'";
  return provider->showOffers();
}

bool AdManager::hasTestSuite(const STRING &name) {
  AdProvider *provider = findProvider(name);
  if (!provider) {
    KLOG_ERROR << "[AD] Can't find provider '" << name.c_str() << "'.";
    return false;
  }
  KLOG_DEBUG << "[Ad] Try to check test suite '" << name.c_str() << "'";
  return provider->hasTestSuite();
}

void AdManager::showTestSuite(const STRING &name) {
  AdProvider *provider = findProvider(name);
  if (!provider) {
    KLOG_ERROR << "[AD] Can't find provider '" << name.c_str() << "'.";
    return;
  }
  KLOG_DEBUG << "[Ad] Try to check test suite '" << name.c_str() << "'";
  provider->showTestSuite();
}

// Four strings are popped whatever the command, so a script must push all four even where fewer
// are used. They come off in reverse: after pushing SetupProvider, a name, a text and a filler,
// third holds the filler, second the text and first the name.
void AdManager::handleScriptCommand(SCRIPT &script) {
  // Copies: each pop's text lives only until the next push.
  const STRING third = script.popString();
  const STRING second = script.popString();
  const STRING first = script.popString();
  const STRING name = script.popString();
  switch (adCommandOf(name)) {
  case AdCommand::SetupProvider: script.pushBool(setupProvider(first, second)); break;
  case AdCommand::RegisterAdvertisement: script.pushBool(registerAdvertisement(first, second, third)); break;
  case AdCommand::IsContentAvailable: script.pushBool(contentAvailable(first)); break;
  case AdCommand::Show:
    show(first);
    // show() returns nothing, so the script gets 1 even when no provider was found.
    script.pushInt(1);
    break;
  case AdCommand::Hide:
    hide(first);
    script.pushInt(1);
    break;
  case AdCommand::IsShown: script.pushBool(isShow(first)); break;
  case AdCommand::ShowOffers: script.pushBool(showOffers(first)); break;
  case AdCommand::Cache:
    cache(first);
    // A constant as well: 0 here doesn't report a failure.
    script.pushInt(0);
    break;
  case AdCommand::IsRegistred: script.pushBool(isRegistered(first)); break;
  case AdCommand::HasTestSuite: script.pushBool(hasTestSuite(first)); break;
  case AdCommand::ShowTestSuite: showTestSuite(first); break;
  case AdCommand::Unknown: KLOG_WARNING << "Unknown Ad command: " << name.c_str(); break;
  }
}

} // namespace ad
