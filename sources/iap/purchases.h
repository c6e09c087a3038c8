// In-app purchases: the registered items, their counts in the settings store, and the platform
// store back end.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/pimpl.h"

namespace iap {

class Purchases;

struct Purchase {
  enum Type : int {
    NotSold = 0,
    Consumable = 1,
    NonConsumable = 2,
    Subscription = 3,
  };
  Type type = NotSold;
  STRING alias;
  // Kept for a store back end; nothing here fills or reads them.
  STRING texts[3];
  int period = 0;
  // The store's product ids, in order of registration, without duplicates.
  std::vector<STRING> storeIds;
};

namespace detail {

class IPurchasesPrivate : private core::NonCopyable {
public:
  virtual ~IPurchasesPrivate() = default;
  virtual bool isPurchasesEnabled() const = 0;
  // Starts the store's purchase; on success the back end calls Purchases::purchaseBought on the
  // game-loop thread.
  virtual void purchase(const STRING &alias) = 0;
  virtual void registerProduct(const Purchase &purchase) = 0;
  virtual void registerSubscription(const Purchase &purchase) = 0;
  virtual void requestPurchases() = 0;
  virtual bool isSubscriptionExpired(const STRING &subscriptionTime, int period) const = 0;
  virtual void setup(const STRING &setupData) = 0;
  virtual void restorePurchases() = 0;
  virtual int getSubscriptionTime(const STRING &subscriptionTime, int period) const = 0;
  virtual bool isNetworkAvailable() const = 0;
};

// The desktop has no store: an allowed purchase completes at once.
class PurchasesPrivate : public Private<Purchases>, public IPurchasesPrivate {
public:
  explicit PurchasesPrivate(Purchases *owner) : Private<Purchases>(owner) {}
  bool isPurchasesEnabled() const override { return true; }
  void purchase(const STRING &alias) override;
  void registerProduct(const Purchase &) override {}
  void registerSubscription(const Purchase &) override {}
  void requestPurchases() override {}
  bool isSubscriptionExpired(const STRING &, int) const override { return false; }
  void setup(const STRING &) override {}
  void restorePurchases() override;
  int getSubscriptionTime(const STRING &, int) const override { return 86400; }
  bool isNetworkAvailable() const override { return true; }

  // Appends the store id unless an equal one is listed.
  static void addAlias(Purchase &purchase, const STRING &storeId);
};

// Tells the scripts when a subscription's count changes ("on_subscription_changed").
class SubscriptionTrigger {
public:
  SubscriptionTrigger(const STRING &key, const STRING &alias);
  virtual ~SubscriptionTrigger();
  SubscriptionTrigger(const SubscriptionTrigger &) = delete;
  SubscriptionTrigger &operator=(const SubscriptionTrigger &) = delete;
  void onTrigger(const int &oldValue, const int &newValue);

private:
  STRING key_;
  STRING alias_;
};

} // namespace detail

class Purchases : public core::AutoSingleton<Purchases>, public core::AbstractComponent {
public:
  using BackEndFactory = std::function<std::unique_ptr<detail::IPurchasesPrivate>(Purchases *)>;
  // The platform's back end (the desktop one when no factory is given).
  explicit Purchases(const BackEndFactory &makeBackEnd = {});
  ~Purchases() override;

  // Watches "temp.game.startup" and "temp.network.status".
  bool initialize(const core::EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }

  void registerPurchase(const STRING &alias, Purchase::Type type, const STRING &storeId);
  bool isPurchasesEnabled() { return backend_->isPurchasesEnabled(); }
  void purchase(const STRING &alias);
  // The store reports a completed purchase (game-loop thread).
  void purchaseBought(const STRING &alias);
  bool canPurchase(const STRING &alias) const;
  // How many times the item is owned.
  int isPurchased(const STRING &alias);
  // Takes one unit of an owned consumable.
  bool consumePurchase(const STRING &alias);
  void restorePurchases() { backend_->restorePurchases(); }
  int getSubscriptionTime(const STRING &alias);

  const Purchase *find(const STRING &alias) const;
  bool isSetUp() const { return setUp_; }
  detail::IPurchasesPrivate &backend() { return *backend_; }

private:
  void onStartupTrigger(const int &oldValue, const int &newValue);
  void onNetworkTrigger(const int &oldValue, const int &newValue);
  void showAlert(const char *messageKey) const;

  std::unique_ptr<detail::IPurchasesPrivate> backend_;
  bool setUp_ = false;
  std::unordered_map<STRING, Purchase> purchases_;
  std::list<std::shared_ptr<detail::SubscriptionTrigger>> triggers_;
  bool watching_ = false;
};

} // namespace iap
