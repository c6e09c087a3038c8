// Purchases over the desktop back end and a recording one: counts, refusals, subscriptions and
// the start-up announcement.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/localized_strings.h"
#include "settings/memory_registry_p.h"
#include "services/platform_components.h"
#include "core/profile.h"
#include "settings/registry.h"
#include "iap/purchases.h"
#include "script/game_loop_tasks.h"
#include "script/script.h"
#include "support/settings_support.h"

namespace {

using iap::Purchase;

// The desktop back end, with what the store was told noted and its answers set by the test.
class RecordingStore : public iap::detail::PurchasesPrivate {
public:
  RecordingStore(iap::Purchases *owner, std::vector<std::string> &calls) : PurchasesPrivate(owner), calls(calls) {}
  bool isPurchasesEnabled() const override { return enabled; }
  bool isNetworkAvailable() const override { return network; }
  bool isSubscriptionExpired(const STRING &time, int period) const override {
    calls.push_back("expired?" + std::string(time.c_str()) + "/" + std::to_string(period));
    return expired;
  }
  // Notes the call and then lets the desktop back end carry it out. That one completes the
  // purchase at once, so tests can check the count right after purchase returns.
  void purchase(const STRING &alias) override {
    calls.push_back("purchase " + std::string(alias.c_str()));
    PurchasesPrivate::purchase(alias);
  }
  // Only noted, like the other calls below: the tests check what is announced to the store and in
  // which order.
  void registerProduct(const Purchase &p) override { calls.push_back("product " + std::string(p.alias.c_str())); }
  void registerSubscription(const Purchase &p) override {
    calls.push_back("subscription " + std::string(p.alias.c_str()));
  }
  void requestPurchases() override { calls.push_back("request"); }
  void setup(const STRING &data) override { calls.push_back("setup " + std::string(data.c_str())); }

  std::vector<std::string> &calls;
  bool enabled = true;
  bool network = true;
  bool expired = false;
};

class PurchaseTestSink : public script::GameLoopTaskSink {
public:
  // Stores the task as text instead of running it, for example "on_subscription_changed(vip, 1)".
  // It reads two arguments, so a task posted with fewer would index past the end.
  void postTask(std::shared_ptr<script::ScriptRunner> task) override {
    posted.push_back(std::string(task->name.c_str()) + "(" + task->arguments[0].toString().c_str() + ", " +
                     std::to_string(task->arguments[1].toInt()) + ")");
  }
  std::vector<std::string> posted;
};

class Purchases : public ::testing::Test {
protected:
  // The strings and the task sink are installed globally before initialize, so both are in place
  // when the purchases begin to work.
  Purchases() {
    test_support::useTestKeyMaterial();
    core::setLocalizedStrings(&strings);
    script::setGameLoopTaskSink(&sink);
    purchases.initialize(delegate);
  }
  // The body runs before the members are destroyed, so the global pointers are cleared while the
  // sink and the strings still exist.
  ~Purchases() override {
    script::setGameLoopTaskSink(nullptr);
    core::setLocalizedStrings(nullptr);
  }
  // Gives -1 for a missing key, which keeps "never bought" apart from 0, "bought and used up".
  int count(const char *alias) { return registry.getInt(STRING("purchases.") + alias, -1); }
  // Reads -1 while no purchase has ever started and 0 once one has ended, so a test can tell a
  // refusal up front from a finished purchase.
  int showWait() { return registry.getInt("scrambled.ShowWait", -1); }
  std::string price(const char *alias) {
    return strings.getString("menu", STRING("iap.") + alias + ".price", "<none>").c_str();
  }
  // Writes the key and lets the game loop fire its watchers.
  void change(const char *key, int value) {
    registry.setInt(key, value);
    registry.fireTriggers();
  }

  struct NoDelegate : core::EngineDelegate {
    STRING programName() const override { return "Korvane"; }
  } delegate;
  test_support::GameThreadScope gameThread;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  Profile strings;
  core::Alert alert;
  PurchaseTestSink sink;
  test_support::LogCollector log;
  std::vector<std::string> calls;
  // Declared before purchases, so its null initialiser has already run when the factory below sets
  // it.
  RecordingStore *store = nullptr;
  // The factory hands the store over to purchases but keeps a plain pointer, through which tests
  // change the store's answers later. The pointer is valid as long as purchases owns the store.
  iap::Purchases purchases{[this](iap::Purchases *owner) {
    auto made = std::make_unique<RecordingStore>(owner, calls);
    store = made.get();
    return made;
  }};
};

// Two purchases raise the count to 2 and two uses bring it back to 0. The third use returns false
// and leaves the count at 0 instead of going negative.
TEST_F(Purchases, ConsumableIsBoughtAnyNumberOfTimesAndConsumed) {
  purchases.registerPurchase("coins", Purchase::Consumable, "store.coins");
  strings.setString("menu", "iap.coins.price", "0.99");
  for (int expected : {1, 2}) {
    purchases.purchase("coins");
    EXPECT_EQ(count("coins"), expected);
    EXPECT_EQ(showWait(), 0);
  }
  EXPECT_EQ(price("coins"), "0.99") << "still for sale";
  EXPECT_TRUE(purchases.consumePurchase("coins"));
  EXPECT_EQ(count("coins"), 1);
  EXPECT_TRUE(purchases.consumePurchase("coins"));
  EXPECT_FALSE(purchases.consumePurchase("coins")) << "none left";
  EXPECT_EQ(count("coins"), 0);
}

// Once bought, the item can be neither bought again nor consumed: consumePurchase returns false
// although the count is 1.
TEST_F(Purchases, NonConsumableIsBoughtOnceAndLosesItsPrice) {
  purchases.registerPurchase("sword", Purchase::NonConsumable, "store.sword");
  strings.setString("menu", "iap.sword.price", "4.99");
  EXPECT_TRUE(purchases.canPurchase("sword"));
  purchases.purchase("sword");
  EXPECT_EQ(purchases.isPurchased("sword"), 1);
  EXPECT_FALSE(purchases.canPurchase("sword"));
  EXPECT_EQ(price("sword"), "") << "the price of an item bought for good reads empty";
  EXPECT_EQ(showWait(), 0);
  purchases.purchase("sword");
  EXPECT_EQ(purchases.isPurchased("sword"), 1) << "a second purchase adds nothing";
  EXPECT_EQ(showWait(), 0) << "the refused purchase does not leave the menus locked";
  EXPECT_FALSE(purchases.consumePurchase("sword"));
  EXPECT_EQ(count("sword"), 1);
}

// An item that is not sold counts as owned although its key is never written, so count gives -1
// while isPurchased gives 1.
TEST_F(Purchases, NotSoldAndUnknownAliasesAreRefused) {
  purchases.registerPurchase("gift", Purchase::NotSold, "store.gift");
  EXPECT_EQ(purchases.isPurchased("gift"), 1) << "owned without a key";
  EXPECT_FALSE(purchases.canPurchase("gift"));
  purchases.purchase("gift");
  EXPECT_TRUE(log.has("iap: Purchase with id 'gift' not sold.", core::LOG_WARNING));
  EXPECT_EQ(log.count("Alert::show", core::LOG_INFO), 1);
  EXPECT_EQ(count("gift"), -1);

  purchases.purchase("ghost");
  EXPECT_TRUE(log.has("Purchases with id 'ghost' not found.", core::LOG_WARNING));
  // The log has not been cleared, so this 1 is still the alert for 'gift'.
  EXPECT_EQ(log.count("Alert::show"), 1) << "no alert for an unknown alias";
  EXPECT_EQ(purchases.isPurchased("ghost"), 0);
  EXPECT_EQ(showWait(), -1) << "no purchase started";
  // Both refusals happen before the store is asked.
  EXPECT_EQ(calls, std::vector<std::string>{});
}

// A missing network or a disabled store is enough for a refusal, each alone or both together.
// ShowWait stays at -1, not 0, because the refusal comes before the key is touched.
TEST_F(Purchases, StoreThatCannotSellShowsAnAlertAndStartsNothing) {
  purchases.registerPurchase("coins", Purchase::Consumable, "store.coins");
  struct Case {
    bool network;
    bool enabled;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case &c : cases) {
    log.clear();
    store->network = c.network;
    store->enabled = c.enabled;
    purchases.purchase("coins");
    EXPECT_EQ(log.count("Alert::show"), 1);
    EXPECT_EQ(showWait(), -1);
  }
  EXPECT_EQ(count("coins"), -1);
  EXPECT_EQ(calls, std::vector<std::string>{});
}

// An empty store id is refused without leaving a record. After that the ids a, b, a, c give a, b,
// c: the repeated one is dropped, while c is kept even though its type conflicts. The conflict
// only logs a warning, and the type stays Consumable.
TEST_F(Purchases, RegistrationKeepsTheFirstTypeAndCollectsStoreIds) {
  purchases.registerPurchase("coins", Purchase::Consumable, "");
  EXPECT_TRUE(log.has("iap: Can't register purchase with empty store Id", core::LOG_ERROR));
  EXPECT_EQ(purchases.find("coins"), nullptr);
  purchases.registerPurchase("coins", Purchase::Consumable, "a");
  purchases.registerPurchase("coins", Purchase::Consumable, "b");
  purchases.registerPurchase("coins", Purchase::Consumable, "a");
  purchases.registerPurchase("coins", Purchase::NonConsumable, "c");
  EXPECT_TRUE(log.has("iap: Inconsistent purchase alias type: coins, storeId: c", core::LOG_WARNING));
  const Purchase *record = purchases.find("coins");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type, Purchase::Consumable);
  std::vector<std::string> ids;
  for (const STRING &id : record->storeIds)
    ids.emplace_back(id.c_str());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

// Two purchases leave the count at 1, although the store is told of both. At start-up such an item
// is announced neither as a product nor as a subscription.
TEST_F(Purchases, TypeOutsideTheTableCountsLikeNonConsumable) {
  purchases.registerPurchase("odd", static_cast<Purchase::Type>(7), "store.odd");
  purchases.purchase("odd");
  purchases.purchase("odd");
  EXPECT_EQ(purchases.isPurchased("odd"), 1);
  change("temp.game.startup", 1);
  // No setup data has been set, so the store receives an empty string and the entry ends in a
  // space.
  EXPECT_EQ(calls, (std::vector<std::string>{"purchase odd", "purchase odd", "setup "})) << "never announced";
}

TEST_F(Purchases, SubscriptionsTimeExpiryAndChangeEvents) {
  purchases.registerPurchase("vip", Purchase::Subscription, "store.vip");
  purchases.registerPurchase("coins", Purchase::Consumable, "store.coins");
  // Only a subscription has a time; a consumable and an unknown alias both give 0.
  EXPECT_EQ(purchases.getSubscriptionTime("vip"), 86400);
  EXPECT_EQ(purchases.getSubscriptionTime("coins"), 0);
  EXPECT_EQ(purchases.getSubscriptionTime("ghost"), 0);

  registry.setString("temp.purchases.setup_data", "key=1");
  // The change from 0 to 1 announces each purchase by its type and also starts the watch on
  // subscriptions. The setup call comes last, after all the announcements.
  change("temp.game.startup", 1);
  EXPECT_TRUE(purchases.isSetUp());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "subscription vip"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "product coins"), 1);
  EXPECT_EQ(calls.back(), "setup key=1");

  purchases.purchase("vip");
  // The purchase only writes the key; the change event is posted when the triggers fire. Going
  // from no key to 1 counts as a start and passes 1 as the second argument.
  registry.fireTriggers();
  EXPECT_EQ(sink.posted, std::vector<std::string>{"on_subscription_changed(vip, 1)"});
  change("purchases.vip", 2);
  EXPECT_EQ(sink.posted.back(), "on_subscription_changed(vip, 0)") << "1 to 2 is no start";

  // With a stored time, isPurchased asks the store whether the subscription has run out. On expiry
  // it returns 0 and also deletes both the count and the time, so a query can change the registry.
  registry.setString("purchases.subscription_time.vip", "T");
  store->expired = true;
  // Drops the earlier announcements, so the list holds just the expiry question with the stored
  // time "T" and the period 0.
  calls.clear();
  EXPECT_EQ(purchases.isPurchased("vip"), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"expired?T/0"});
  EXPECT_FALSE(registry.contains("purchases.vip"));
  EXPECT_FALSE(registry.contains("purchases.subscription_time.vip"));
}

// The first change to a non-zero value, here 2, sets the store up for good. Going back to 0 and up
// to 1 does not announce 'late', which was registered in between.
TEST_F(Purchases, StartUpRunsOnceOnZeroToNonZero) {
  purchases.registerPurchase("early", Purchase::NonConsumable, "store.early");
  change("temp.game.startup", 2);
  EXPECT_TRUE(purchases.isSetUp());
  purchases.registerPurchase("late", Purchase::Subscription, "store.late");
  change("temp.game.startup", 0);
  change("temp.game.startup", 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"product early", "setup "}));
  // The purchase still works and is counted, but the watch for change events is set up at
  // start-up, so this subscription posts none.
  purchases.purchase("late");
  registry.fireTriggers();
  EXPECT_EQ(purchases.isPurchased("late"), 1) << "counted";
  EXPECT_TRUE(sink.posted.empty()) << "no trigger for a purchase registered after start-up";
}

// The first rise to 4 comes before start-up, so it is logged as a try and requests nothing. After
// start-up the status falls from 4 to 1, rises to 3, which makes the one request, and moves on to
// 4, which makes no other.
TEST_F(Purchases, NetworkRiseRequestsPurchasesOnceSetUp) {
  change("temp.network.status", 4);
  EXPECT_TRUE(log.has("iap: Try to request purchases...", core::LOG_DEBUG));
  EXPECT_FALSE(log.has("iap: Request purchases", core::LOG_DEBUG));
  change("temp.game.startup", 1);
  change("temp.network.status", 1);
  change("temp.network.status", 3);
  change("temp.network.status", 4);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "request"), 1) << "only a rise from 1 or less";
}

// Calls the completion step directly with an empty alias. It logs an error and writes no key, as
// the prefix "purchases." alone would name no item.
TEST_F(Purchases, EmptyAliasBoughtIsAnError) {
  purchases.purchaseBought("");
  EXPECT_TRUE(log.has("iap: invalid purchase id", core::LOG_ERROR));
  EXPECT_EQ(count(""), -1);
}

TEST(PurchasesDesktop, RestoreIsNotAvailable) {
  test_support::useTestKeyMaterial();
  test_support::LogCollector log;
  // Built without a factory, so the desktop back end itself is in use and not the recording one.
  // Restoring there does nothing beyond the log record.
  iap::Purchases purchases;
  EXPECT_TRUE(purchases.isPurchasesEnabled());
  purchases.restorePurchases();
  EXPECT_TRUE(log.has("iap::detail::PurchasesPrivate::restorePurchases: not implemented on Win!", core::LOG_INFO));
}

} // namespace
