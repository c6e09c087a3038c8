// The RPG processor's surroundings: a record store, a settings store, a level script that records the
// processor's events, and a local hero whose holder the test controls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/weak_holder.h"
#include "equipment/kind_table.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "equipment/world_hooks.h"
#include "rpg/processor.h"
#include "script/script.h"
#include "support/function_index.h"
#include "support/int_store.h"
#include "support/log_capture.h"

namespace rpg_test {

// Answers the functions it lists and records each call as "show <sentence>" or
// "status <quest> <step> <status>"; a hook may act on the processor from inside an event.
class EventScript : public SCRIPT {
public:
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions, name); }
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *) override {
    if (functions[std::size_t(index)] == "rpg_show_sentence")
      calls.push_back("show " + std::to_string(b.value));
    else
      calls.push_back("status " + std::to_string(a.value) + " " + std::to_string(b.value) + " " +
                      std::to_string(c.value));
    if (onCall)
      onCall(calls.back());
    return 0;
  }
  std::vector<std::string> functions{"rpg_show_sentence", "rpg_quest_status_changed"};
  std::vector<std::string> calls;
  std::function<void(const std::string &)> onCall;
};

class RpgTest : public ::testing::Test {
protected:
  RpgTest() {
    current = this;
    equipment::worldHooks.levelScript = [] { return static_cast<SCRIPT *>(&current->script); };
    equipment::worldHooks.localHero = [] { return current->hero; };
    hero->sprite = fakeSprite(1);
  }
  ~RpgTest() override {
    equipment::worldHooks = equipment::WorldHooks{};
    current = nullptr;
  }

  // A distinct sprite address that is never dereferenced.
  SPRITE *fakeSprite(int n) { return reinterpret_cast<SPRITE *>(&spriteCells[n]); }
  std::shared_ptr<core::WeakHolder<SPRITE>> speaker(int n) {
    auto holder = std::make_shared<core::WeakHolder<SPRITE>>();
    holder->sprite = fakeSprite(n);
    return holder;
  }

  // Dialog "dialog_<id>" in category 50 with one sentence per flag (its auto-next value) in category
  // 51; returns the dialog's index. Sentence indexes are their creation order in category 51.
  int dialog(int id, const std::vector<int> &autoNext) {
    const STRING name = equipment::Dialog::makeKey(id);
    equipment::insertEquipment(120, 50, name);
    store.setCurrentItemField(335, int(autoNext.size()), 0, STRING());
    const int index = store.getIndexByName(50, name);
    for (std::size_t i = 0; i < autoNext.size(); ++i) {
      equipment::insertEquipment(121, 51, equipment::Sentence::makeKey(name, int(i)));
      store.setCurrentItemField(332, autoNext[i], 0, STRING());
    }
    return index;
  }
  // The step record "quest_<id>_step_<step>" with its start, done and status-3 dialogs (ids, 0 for none).
  void step(int id, int stepId, int start = 0, int done = 0, int status3 = 0, int lastStep = -1) {
    equipment::insertEquipment(119, 49, equipment::Quest::makeStepKey(id, stepId));
    const auto hash = [](int dialogId) {
      return dialogId ? int(equipment::nameHash(equipment::Dialog::makeKey(dialogId))) : 0;
    };
    store.setCurrentItemField(328, hash(start), 0, STRING());
    store.setCurrentItemField(329, hash(done), 0, STRING());
    store.setCurrentItemField(330, hash(status3), 0, STRING());
    store.setCurrentItemField(337, lastStep, 0, STRING());
  }
  std::vector<std::string> takeCalls() {
    std::vector<std::string> out;
    out.swap(script.calls);
    return out;
  }

  inline static RpgTest *current = nullptr;
  test::LogCapture log{core::LOG_DEBUG};
  test::IntStore settings;
  equipment::Storage store;
  rpg::Processor rules;
  EventScript script;
  std::shared_ptr<core::WeakHolder<SPRITE>> hero = std::make_shared<core::WeakHolder<SPRITE>>();
  int spriteCells[8] = {};
};

using Calls = std::vector<std::string>;

} // namespace rpg_test
