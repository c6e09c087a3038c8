// MAP::ExecFunc: the dispatch table of the built-in commands, the pops and pushes they share, name keys.
#include "world/builtins/script_exec.h"

#include <array>

#include "core/log.h"
#include "settings/registry.h"
#include "world/map/map.h"
#include "score_system/score_system.h"
#include "script/builtin_names.h"
#include "script/promises.h"
#include "script/script.h"
#include "state_machine/state_machine.h"

namespace script_exec::components {

// Runs a built-in script command by its number. MAP::execFunc checks that the caller is the map's
// own script, then MAP::ExecFunc finds the handler in a table filled at compile time and calls it
// with the map and that script. Handlers take operands from the script's stack, last pushed first,
// and push their results there. The handlers here pass settings, string, state machine and promise
// commands on to their subsystems, and the helpers at the end serve the other command families.
void settingsCommand(MAP &, SCRIPT &script) {
  if (core::Registry *store = core::Registry::instancePtr()) {
    store->scriptCommand(script);
    return;
  }
  KLOG_ERROR << "Script: no settings store for SettingsCommand";
}

void clearSettings(MAP &, SCRIPT &) {
  core::Registry *store = core::Registry::instancePtr();
  if (!store) {
    KLOG_ERROR << "Script: no settings store for ClearSettings";
    return;
  }
  // The store is emptied first, so whatever the score system puts back afterwards is not wiped
  // with the rest.
  store->clear();
  if (ScoreSystem *scores = ScoreSystem::instancePtr())
    scores->restorePermanentVariables();
}

void stringCommand(MAP &, SCRIPT &script) { string_script::handleScriptCommand(script); }

void stateMachineCommand(MAP &, SCRIPT &script) { state_machine::scriptCommand(script); }

namespace {
void takePromise(SCRIPT &script, script::Promises::State state) {
  // The id is popped before the service is looked up, so without a service the operand is still
  // consumed and the script gets false.
  const int id = script.popInt();
  script::Promises *promises = script::Promises::instancePtr();
  script.pushBool(promises && promises->take(id, state));
}
} // namespace

void takeResolvedPromise(MAP &, SCRIPT &script) { takePromise(script, script::Promises::RESOLVED); }
void takeRejectedPromise(MAP &, SCRIPT &script) { takePromise(script, script::Promises::REJECTED); }

} // namespace script_exec::components

namespace {

using Builtin = void (*)(MAP &map, SCRIPT &script);

// The table index is the id minus 65: id 65 sits at 0 and id 255 at 190.
constexpr int firstId = 65;
constexpr int lastId = 255;
using Table = std::array<Builtin, lastId - firstId + 1>;

// The dispatch rows of the built-in table; an id without a row is unknown.
constexpr Table makeTable() {
  // Value-initialised, so an id that gets no row keeps a null handler, which is what dispatches()
  // tests.
  Table table{};
  const auto enter = [&table](int id, Builtin run) {
    // A throw here stops the compile: an id outside the range or given twice, a repeat of no handler.
    if (id < firstId || id > lastId || table[std::size_t(id - firstId)] || !run)
      throw "built-in id out of range or given twice";
    table[std::size_t(id - firstId)] = run;
  };
#define KORVANE_DISPATCH_BUILTIN(name, id, family, handler) enter(id, &script_exec::family::handler);
#define KORVANE_DISPATCH_SAME(name, id, original)
  // Rows with a handler go in first. The SAME rows expand to nothing here, because the loop below
  // copies their original's pointer and needs it to be present already.
  KORVANE_SCRIPT_BUILTINS(KORVANE_DISPATCH_BUILTIN, KORVANE_DISPATCH_SAME)
#undef KORVANE_DISPATCH_BUILTIN
#undef KORVANE_DISPATCH_SAME
  for (const script::builtin::Same &same : script::builtin::sameAs)
    enter(same.id, table[std::size_t(same.original - firstId)]);
  return table;
}
constexpr Table table = makeTable();

} // namespace

// One string for every map, built on the first call and handed out by reference, so a later write
// changes what earlier callers see.
STRING &MAP::scratchText() {
  static STRING text;
  return text;
}

void MAP::execFunc(SCRIPT &caller, int id) {
  // The built-ins work on the map's own script; a script the map does not hold has no world.
  if (&caller != script.get()) {
    KLOG_ERROR << "Script: built-in " << id << " from a script the map does not hold";
    return;
  }
  ExecFunc(id);
}

// Needs a map that holds a script, since the pointer is dereferenced unchecked. An unknown id is
// logged and leaves the stack as it was.
void MAP::ExecFunc(int id) {
  // The result is dropped: the call only makes sure the shared string exists before a handler
  // runs.
  scratchText();
  if (!script_exec::dispatches(id)) {
    KLOG_WARNING << "Unknown extern script function: " << id;
    return;
  }
  table[static_cast<unsigned>(id - firstId)](*this, *script);
}

int MAP::popInt() { return script->popInt(); }

const STRING &MAP::popString() { return script->popString(); }

script::StackObject *MAP::popStackObject() { return script->popValue(); }

void MAP::pushInt(int number) { script->pushInt(number); }

void MAP::pushString(const STRING &text) { script->pushString(text); }

namespace script_exec {

// Callers switch on the position returned, so the order of their key list and their case numbers
// must change together.
int selectName(const STRING &name, std::initializer_list<const NameKey *> keys) {
  const NameKey popped(name.c_str());
  int position = 0;
  for (const NameKey *key : keys) {
    if (key->sameName(popped))
      return position;
    ++position;
  }
  return -1;
}

int popRaw(SCRIPT &script) {
  const script::StackObject &value = *script.popValue();
  return value.isReference() ? value.value : value.toInt();
}

VID *popKind(MAP &map, const char *forText) {
  VID *vid = map.popVid(forText);
  return vid == MAP::defaultVid() ? nullptr : vid;
}

bool dispatches(int id) {
  // The unsigned conversion folds both bounds into one test: id 64 gives -1, which turns into a
  // huge index, and id 256 gives 191, just past the end.
  const unsigned index = static_cast<unsigned>(id - firstId);
  return index < table.size() && table[index];
}

} // namespace script_exec
