// The lobby client's friend list: `onFriends` with 500 friends of 10 payload items each, replacing the
// list it stored before, against writing the same keys through the store's caching view in one
// locked batch. Both replay their queued writes into the back end, and each run alternates between
// two lists so that no write is skipped as unchanged.
// Goal: at least 1 / 3 of the reference (at most 3 x its time).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "bench_compare.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "multiplayer/lobby/lobby_settings.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"

namespace {

namespace lp = multiplayer::lobby::protocol;
namespace md = multiplayer::detail;

constexpr int friendCount = 500;
constexpr int itemCount = 10;

lp::Friends listOf(char flavour) {
  lp::Friends list;
  list.set_maxfriends(1000);
  for (int i = 0; i < friendCount; ++i) {
    lp::Friendship *f = list.add_list();
    f->set_outgoing(i % 2);
    f->set_reciprocal(i % 3);
    lp::Player *p = f->mutable_player();
    p->set_uid("friend-uid-" + std::to_string(i) + flavour);
    p->set_ninckname("Friend " + std::to_string(i) + flavour);
    p->set_online(flavour == 'a');
    p->set_hitsquadid(flavour == 'a' ? "squad-1" : "");
    for (int k = 0; k < itemCount - 1; ++k) {
      lp::KV *item = p->mutable_payload()->add_items();
      item->set_key("key" + std::to_string(k));
      item->set_value(std::string("value-") + flavour + std::to_string(k));
    }
    lp::KV *last = p->mutable_payload()->add_items();
    last->set_key("lastOnlineAt");
    last->set_value(flavour == 'a' ? "2026-12-15 10:00:00" : "2026-12-14 10:00:00");
  }
  return list;
}

struct Store {
  Store() {
    multiplayer::Session::lobbyFactory = [this](multiplayer::Session &owner) {
      auto made = std::make_unique<md::SessionPrivate>(owner);
      client = made.get();
      return made;
    };
    session = std::make_unique<multiplayer::Session>();
    multiplayer::Session::lobbyFactory = nullptr;
  }
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  md::SessionPrivate *client = nullptr;
  std::unique_ptr<multiplayer::Session> session;
  std::array<lp::Friends, 2> lists{listOf('a'), listOf('b')};
};

Store &store() {
  static Store made;
  return made;
}

void onFriends(benchmark::State &state) {
  Store &s = store();
  int turn = 0;
  for (auto _ : state) {
    s.client->onFriends(s.lists[turn ^= 1]);
    s.registry.flushPermanent();
  }
  state.SetItemsProcessed(state.iterations() * friendCount);
}

// The same keys and values as `onFriends` writes, straight through the caching view.
void lockedBatch(benchmark::State &state) {
  Store &s = store();
  core::Cacheable &cache = s.registry.cache;
  int turn = 0;
  for (auto _ : state) {
    const lp::Friends &list = s.lists[turn ^= 1];
    s.registry.lock();
    cache.setInt("friends.maxCount", int(list.maxfriends()));
    for (int i = 0; i < list.list_size(); ++i) {
      const lp::Friendship &f = list.list(i);
      const lp::Player &p = f.player();
      const STRING prefix = md::indexedKey("friends.data.", i);
      cache.setString(prefix + "uid", p.uid().c_str());
      cache.setString(prefix + "nickname", p.ninckname().c_str());
      cache.setInt(prefix + "online", p.online());
      cache.setInt(prefix + "ready", p.ready());
      cache.setString(prefix + "squad_id", p.hitsquadid().c_str());
      cache.setInt(prefix + "friendship.direction", f.outgoing());
      cache.setInt(prefix + "friendship.reciprocal", f.reciprocal());
      for (const lp::KV &item : p.payload().items())
        cache.setString(prefix + item.key().c_str(), item.value().c_str());
      cache.setInt(prefix + "last_online", md::hoursSinceUtcText(p.payload().items(itemCount - 1).value().c_str()));
    }
    cache.setInt("friends.count", list.list_size());
    s.registry.unlock();
    s.registry.flushPermanent();
  }
  state.SetItemsProcessed(state.iterations() * friendCount);
}

} // namespace

int main(int argc, char **argv) {
  const auto milli = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->MinTime(0.5); };
  bench_compare::compare("LobbyFriends", {{"onFriends", onFriends}}, {"batch", lockedBatch}, 3, milli);
  return bench_compare::run(argc, argv);
}
