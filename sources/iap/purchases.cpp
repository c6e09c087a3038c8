// Purchases: counts in "purchases.<alias>", the start-up announcement to the store, and the
// subscription watchers.
#include "iap/purchases.h"

#include <algorithm>

#include "core/localized_strings.h"
#include "core/log.h"
#include "core/method/method2.h"
#include "services/platform_components.h"
#include "settings/registry.h"
#include "script/game_loop_tasks.h"
#include "script/script.h"

namespace iap {

namespace {

// Keeps purchase counts in the registry and passes buying on to a store back end. Records are
// registered first; the start-up trigger then announces them to the back end once, and a later
// rise of the network status asks it for purchases. Purchases::purchase raises a wait flag, and
// purchaseBought adds to the count and lowers the flag again. Subscription counts are watched so
// that a script hears of their changes.
const STRING &purchasesShowWaitKey() {
  static const STRING key("scrambled.ShowWait");
  return key;
}

// An alias of gold is counted under purchases.gold; with another prefix, counts already stored
// would no longer be found.
STRING purchasesCountKey(const STRING &alias) { return STRING("purchases.") + alias; }

STRING purchasesTimeKey(const STRING &alias) { return STRING("purchases.subscription_time.") + alias; }

void purchasesSetShowWait(int value) {
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(purchasesShowWaitKey(), value);
}

} // namespace

namespace detail {

void PurchasesPrivate::purchase(const STRING &alias) {
  // This back end grants the purchase at once, without asking a store. The check keeps an item
  // already owned for good from being counted twice.
  if (publicPtr->canPurchase(alias)) {
    publicPtr->purchaseBought(alias);
    return;
  }
  // Refused: nothing will complete this purchase, so the menus must not stay locked.
  purchasesSetShowWait(0);
}

void PurchasesPrivate::restorePurchases() {
  KLOG_INFO << "iap::detail::PurchasesPrivate::restorePurchases"
            << ": not implemented on Win!";
}

void PurchasesPrivate::addAlias(Purchase &purchase, const STRING &storeId) {
  if (std::find(purchase.storeIds.begin(), purchase.storeIds.end(), storeId) == purchase.storeIds.end())
    purchase.storeIds.push_back(storeId);
}

SubscriptionTrigger::SubscriptionTrigger(const STRING &key, const STRING &alias) : key_(key), alias_(alias) {
  if (core::Registry *store = core::Registry::instancePtr())
    store->addTrigger(key_, core::method2<int, int>(this, &SubscriptionTrigger::onTrigger));
}

SubscriptionTrigger::~SubscriptionTrigger() {
  // The registered callback points at this object, so it must be gone before the object is.
  if (core::Registry *store = core::Registry::instancePtr())
    store->removeTrigger(key_, core::method2<int, int>(this, &SubscriptionTrigger::onTrigger));
}

void SubscriptionTrigger::onTrigger(const int &oldValue, const int &newValue) {
  // Only a count going from 0 to 1 reports 1 to the script; an expiry, 1 to 0, reports 0. The
  // script is queued for the game loop, not run inside the registry's callback.
  const int value = oldValue == 0 && newValue == 1 ? 1 : 0;
  KLOG_DEBUG << "iap: detail::SubscriptionTrigger::onTrigger: " << alias_.c_str() << ", value == " << value;
  auto runner = std::make_shared<script::ScriptRunner>("on_subscription_changed");
  runner->arguments[0] = script::StackObject(alias_);
  runner->arguments[1] = script::StackObject(value);
  script::postGameLoopTask(std::move(runner));
}

} // namespace detail

// The back end receives this pointer before construction has finished, so its constructor may keep
// it but must not call through it. An empty factory selects PurchasesPrivate.
Purchases::Purchases(const BackEndFactory &makeBackEnd)
    : backend_(makeBackEnd ? makeBackEnd(this) : std::make_unique<detail::PurchasesPrivate>(this)) {}

Purchases::~Purchases() {
  if (core::Registry *store = core::Registry::instancePtr(); store && watching_) {
    store->removeTrigger("temp.game.startup", core::method2<int, int>(this, &Purchases::onStartupTrigger));
    store->removeTrigger("temp.network.status", core::method2<int, int>(this, &Purchases::onNetworkTrigger));
  }
  triggers_.clear();
}

bool Purchases::initialize(const core::EngineDelegate &) {
  // The hooks are added once, however often this is called. Without a registry the result is still
  // true, and a later call can add them.
  if (core::Registry *store = core::Registry::instancePtr(); store && !watching_) {
    store->addTrigger("temp.game.startup", core::method2<int, int>(this, &Purchases::onStartupTrigger));
    store->addTrigger("temp.network.status", core::method2<int, int>(this, &Purchases::onNetworkTrigger));
    watching_ = true;
  }
  return true;
}

void Purchases::registerPurchase(const STRING &alias, Purchase::Type type, const STRING &storeId) {
  if (storeId.isEmpty()) {
    KLOG_ERROR << "iap: Can't register purchase with empty store Id";
    return;
  }
  if (auto found = purchases_.find(alias); found != purchases_.end()) {
    // The type registered first stays; a different one is only logged, and the store id is added
    // all the same.
    if (found->second.type != type)
      KLOG_WARNING << "iap: Inconsistent purchase alias type: " << alias.c_str() << ", storeId: " << storeId.c_str();
    detail::PurchasesPrivate::addAlias(found->second, storeId);
    return;
  }
  Purchase record;
  record.type = type;
  record.alias = alias;
  record.storeIds.push_back(storeId);
  purchases_.emplace(alias, std::move(record));
}

const Purchase *Purchases::find(const STRING &alias) const {
  auto found = purchases_.find(alias);
  return found == purchases_.end() ? nullptr : &found->second;
}

void Purchases::showAlert(const char *messageKey) const {
  core::Alert *alert = core::Alert::instancePtr();
  if (!alert)
    return;
  const Profile *strings = core::localizedStrings();
  auto text = [strings](const char *key) { return strings ? strings->getString("iap", key, "") : STRING(); };
  alert->show(text("error.title"), text(messageKey), STRING());
}

void Purchases::purchase(const STRING &alias) {
  const Purchase *record = find(alias);
  if (!record) {
    KLOG_WARNING << "Purchases with id '" << alias.c_str() << "' not found.";
    return;
  }
  if (record->type == Purchase::NotSold) {
    showAlert("error.purchaseNotAvailable");
    KLOG_WARNING << "iap: Purchase with id '" << alias.c_str() << "' not sold.";
    return;
  }
  if (!backend_->isNetworkAvailable()) {
    showAlert("error.noInternet");
    return;
  }
  if (!backend_->isPurchasesEnabled()) {
    showAlert("error.purchasesDisabled");
    return;
  }
  // Raised before the back end runs, because PurchasesPrivate::purchase completes within the call
  // and lowers the flag; raised afterwards, it would stay up. The refusals above return without
  // touching it.
  purchasesSetShowWait(1);
  backend_->purchase(alias);
}

void Purchases::purchaseBought(const STRING &alias) {
  if (alias.isEmpty()) {
    KLOG_ERROR << "iap: invalid purchase id";
    return;
  }
  // isPurchased drops an expired subscription first, so a renewal counts from 0 to 1 again, not
  // from 1 to 2.
  const int owned = isPurchased(alias);
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(purchasesCountKey(alias), owned + 1);
  // Asked after the count rose, so that an item bought for good shows no price any more.
  if (!canPurchase(alias))
    if (Profile *strings = core::localizedStrings())
      strings->setString("menu", STRING("iap.") + alias + ".price", STRING());
  purchasesSetShowWait(0);
}

bool Purchases::canPurchase(const STRING &alias) const {
  const Purchase *record = find(alias);
  if (!record || record->type == Purchase::NotSold)
    return false;
  // A consumable can be bought again whatever its count; the other types need a stored count of 0,
  // read here without an expiry check.
  if (record->type == Purchase::Consumable)
    return true;
  core::Registry *store = core::Registry::instancePtr();
  return store && store->getInt(purchasesCountKey(alias), 0) == 0;
}

int Purchases::isPurchased(const STRING &alias) {
  const Purchase *record = find(alias);
  core::Registry *store = core::Registry::instancePtr();
  if (!record || !store)
    return 0;
  // An item that is not sold counts as owned, whatever the registry holds.
  if (record->type == Purchase::NotSold)
    return 1;
  const int owned = store->getInt(purchasesCountKey(alias), 0);
  if (record->type != Purchase::Subscription || owned < 1)
    return owned;
  // Asking has a side effect: an expired subscription loses its count and its time together.
  if (backend_->isSubscriptionExpired(store->getString(purchasesTimeKey(alias), ""), record->period)) {
    store->remove(purchasesCountKey(alias));
    store->remove(purchasesTimeKey(alias));
    return 0;
  }
  return owned;
}

bool Purchases::consumePurchase(const STRING &alias) {
  const Purchase *record = find(alias);
  core::Registry *store = core::Registry::instancePtr();
  if (!record || !store || record->type != Purchase::Consumable)
    return false;
  const int owned = isPurchased(alias);
  if (owned == 0)
    return false;
  store->setInt(purchasesCountKey(alias), owned - 1);
  return true;
}

int Purchases::getSubscriptionTime(const STRING &alias) {
  const Purchase *record = find(alias);
  core::Registry *store = core::Registry::instancePtr();
  if (!record || !store || record->type != Purchase::Subscription)
    return 0;
  return backend_->getSubscriptionTime(store->getString(purchasesTimeKey(alias), ""), record->period);
}

void Purchases::onStartupTrigger(const int &oldValue, const int &newValue) {
  // Acts once, on a change from 0 to another value. Purchases registered later are not announced,
  // so registration has to come first.
  if (oldValue != 0 || newValue == 0 || setUp_)
    return;
  for (const auto &[alias, record] : purchases_) {
    switch (record.type) {
    case Purchase::Consumable:
    case Purchase::NonConsumable: backend_->registerProduct(record); break;
    case Purchase::Subscription:
      // The watcher goes in before setup, so that a count changed by the back end from then on is
      // noticed.
      triggers_.push_back(std::make_shared<detail::SubscriptionTrigger>(purchasesCountKey(alias), alias));
      backend_->registerSubscription(record);
      break;
    default: break;
    }
  }
  core::Registry *store = core::Registry::instancePtr();
  backend_->setup(store ? store->getString("temp.purchases.setup_data", "") : STRING());
  setUp_ = true;
}

void Purchases::onNetworkTrigger(const int &oldValue, const int &newValue) {
  // Only a rise across 1 counts: 1 to 2 and 0 to 2 go on to the request, 2 to 3 does not.
  if (oldValue > 1 || newValue <= 1)
    return;
  KLOG_DEBUG << "iap: Try to request purchases...";
  if (!setUp_)
    return;
  KLOG_DEBUG << "iap: Request purchases";
  backend_->requestPurchases();
}

} // namespace iap
