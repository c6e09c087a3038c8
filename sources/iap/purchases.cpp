// Purchase bookkeeping in the settings store ("purchases.<id>" counts).
#include "iap/purchases.h"

#include <algorithm>

#include "core/log.h"
#include "core/registry.h"

namespace iap {

void addStoreId(PurchaseRecord &record, const STRING &storeId) {
  if (std::find(record.storeIds.begin(), record.storeIds.end(), storeId) == record.storeIds.end())
    record.storeIds.push_back(storeId);
}

namespace detail {

void PurchasesPrivate::purchase(const STRING &storeId) {
  if (publicPtr->canPurchase(storeId))
    publicPtr->purchaseBought(storeId);
}

void PurchasesPrivate::restorePurchases() {
  KLOG_INFO << "iap::detail::PurchasesPrivate::restorePurchases"
            << ": not implemented on Win!";
}

} // namespace detail

Purchases::Purchases() : d_(std::make_unique<detail::PurchasesPrivate>(this)) {}
Purchases::~Purchases() = default;

void Purchases::registerPurchase(const STRING &id, int type, const STRING &storeId) {
  PurchaseRecord &record = records_[id];
  record.type = type;
  if (!storeId.isEmpty())
    addStoreId(record, storeId);
}

bool Purchases::canPurchase(const STRING &id) const {
  auto it = records_.find(id);
  if (it == records_.end() || it->second.type == 0)
    return false;
  if (it->second.type == 1)
    return true;
  return core::Registry::instance().getInt(STRING("purchases.") + id, 0) == 0;
}

int Purchases::isPurchased(const STRING &id) {
  core::Registry *store = core::Registry::instancePtr();
  return store && !id.isEmpty() ? store->getInt(STRING("purchases.") + id, 0) : 0;
}

bool Purchases::consumePurchase(const STRING &id) {
  core::Registry *store = core::Registry::instancePtr();
  const int owned = isPurchased(id);
  if (!store || owned <= 0)
    return false;
  store->setInt(STRING("purchases.") + id, owned - 1);
  return true;
}

int Purchases::getSubscriptionTime(const STRING &id) {
  auto it = records_.find(id);
  return d_->getSubscriptionTime(id, it == records_.end() ? 0 : it->second.period);
}

void Purchases::purchaseBought(const STRING &id) {
  if (id.isEmpty()) {
    KLOG_ERROR << "iap: invalid purchase id";
    return;
  }
  core::Registry &store = core::Registry::instance();
  const STRING key = STRING("purchases.") + id;
  store.setInt(key, store.getInt(key, 0) + 1);
}

} // namespace iap
