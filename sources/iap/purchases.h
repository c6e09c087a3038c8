// In-app purchases: registered products, their bookkeeping, and the platform back end.
#pragma once

#include <list>
#include <map>
#include <memory>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/pimpl.h"

namespace iap {

class Purchases;

// Kinds of product: 0 cannot be bought, 1 is consumable, others are bought once.
struct PurchaseRecord {
  int type = 0;
  int period = 0;
  std::list<STRING> storeIds;
};

// Adds a store id to the record unless an equal text is already listed.
void addStoreId(PurchaseRecord &record, const STRING &storeId);

namespace detail {

class IPurchasesPrivate : private core::NonCopyable {
public:
  virtual ~IPurchasesPrivate() = default;
  virtual bool isPurchasesEnabled() const = 0;
  virtual void purchase(const STRING &alias) = 0;
  virtual void registerProduct(const STRING &alias, const PurchaseRecord &record) = 0;
  virtual void registerSubscription(const STRING &alias, const PurchaseRecord &record) = 0;
  virtual void requestPurchases() = 0;
  virtual bool isSubscriptionExpired(const STRING &subscriptionTime, int period) const = 0;
  virtual void setup(const STRING &setupData) = 0;
  virtual void restorePurchases() = 0;
  virtual int getSubscriptionTime(const STRING &subscriptionTime, int period) const = 0;
  virtual bool isNetworkAvailable() const = 0;
};

// The desktop has no store: allowed purchases complete at once.
class PurchasesPrivate : public Private<Purchases>, public IPurchasesPrivate {
public:
  explicit PurchasesPrivate(Purchases *owner) : Private<Purchases>(owner) {}
  bool isPurchasesEnabled() const override { return true; }
  void purchase(const STRING &alias) override;
  void registerProduct(const STRING &, const PurchaseRecord &) override {}
  void registerSubscription(const STRING &, const PurchaseRecord &) override {}
  void requestPurchases() override {}
  bool isSubscriptionExpired(const STRING &, int) const override { return false; }
  void setup(const STRING &) override {}
  void restorePurchases() override;
  int getSubscriptionTime(const STRING &, int) const override { return 86400; }
  bool isNetworkAvailable() const override { return true; }
};

} // namespace detail

class Purchases : public core::AutoSingleton<Purchases>, public core::AbstractComponent {
public:
  Purchases();
  ~Purchases() override;
  bool initialize(const core::EngineDelegate &delegate) override { return true; }

  void registerPurchase(const STRING &id, int type, const STRING &storeId);
  // The script's purchase commands.
  virtual bool isPurchasesEnabled() { return d_->isPurchasesEnabled(); }
  virtual void purchase(const STRING &id) { d_->purchase(id); }
  // How many units of the purchase are owned.
  virtual int isPurchased(const STRING &id);
  // Takes one owned unit; false when none is owned.
  virtual bool consumePurchase(const STRING &id);
  virtual void restorePurchases() { d_->restorePurchases(); }
  virtual int getSubscriptionTime(const STRING &id);
  bool canPurchase(const STRING &id) const;
  void purchaseBought(const STRING &id);
  detail::IPurchasesPrivate &backend() { return *d_; }

private:
  std::map<STRING, PurchaseRecord> records_;
  std::unique_ptr<detail::PurchasesPrivate> d_;
};

} // namespace iap
