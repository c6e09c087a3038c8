// In-memory settings: hidden integers, texts and the queue of writes made off the game-loop thread.
#include "settings/scrambled_store.h"

#include <cstring>
#include <random>
#include <vector>

#include "core/auto_singleton.h"
#include "core/game_thread.h"
#include "core/log.h"

namespace {

// Keeps integer and text settings in two hash maps that the game-loop thread changes, while writes
// from other threads gather per name in `pending` until applyPending carries them over. setInt,
// setString and remove try enqueue first and touch the maps directly only when it returns false.
// The getters consult the queued effect before the maps. Where both locks are held, `mutex` is
// taken before `valuesMutex`; the opposite order could deadlock. Integers are held as
// ScrambledInt, whose masks sit in one table shared by all instances.
std::atomic<std::uint32_t> masks[ScrambledInt::SLOTS];

std::uint32_t randomWord() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

// A slot's mask, drawn on first use; 0 marks a slot not drawn yet, so a mask is never 0.
std::uint32_t maskOf(std::uint16_t slot) {
  std::atomic<std::uint32_t> &entry = masks[slot];
  std::uint32_t mask = entry.load(std::memory_order_acquire);
  if (mask != 0)
    return mask;
  std::uint32_t drawn;
  do
    drawn = randomWord();
  while (drawn == 0);
  // Two threads may draw for one slot at once: the first exchange wins, and the loser receives the
  // winner's mask in `mask`. Replacing a mask already in use would make values stored under it
  // decode wrongly.
  if (entry.compare_exchange_strong(mask, drawn, std::memory_order_acq_rel))
    return drawn;
  return mask;
}

bool hasPrefix(const STRING &name, const STRING &prefix) {
  return name.length() >= prefix.length() && std::memcmp(name.c_str(), prefix.c_str(), prefix.length()) == 0;
}

} // namespace

// `slot` must stay declared before `masked`: members initialise in declaration order, and the mask
// is looked up by slot.
ScrambledInt::ScrambledInt(int value)
    : slot(static_cast<std::uint16_t>(randomWord() % SLOTS)), masked(static_cast<std::uint32_t>(value) ^ maskOf(slot)) {
}

ScrambledInt &ScrambledInt::operator=(int value) {
  // Slot 1023 wraps to 0. With a mask of 12 the value 5 is stored as 9, and 9 XOR 12 gives 5 back.
  slot = static_cast<std::uint16_t>((slot + 1) % SLOTS);
  masked = static_cast<std::uint32_t>(value) ^ maskOf(slot);
  return *this;
}

int ScrambledInt::value() const { return static_cast<int>(masked ^ maskOf(slot)); }

PendingValue &PendingValue::operator=(const PendingValue &other) {
  kind = other.kind;
  if (kind == TEXT_WRITE)
    text = other.text;
  else
    intValue = other.intValue;
  return *this;
}

namespace core {

void ScrambledStore::Queued::addInt(int value) {
  intEffect = SET;
  intValue = value;
  // A later write outlives an earlier removal: remove followed by setInt(7) leaves 7 whether or
  // not the name had text.
  eraseIntWithoutText = false;
}

void ScrambledStore::Queued::addText(const STRING &value) {
  // `eraseIntWithoutText` is left as it is, because a removal queued before this text may still
  // have to take the integer.
  textEffect = SET;
  text = value;
}

// Each removal takes one layer, as eraseOne does. After setInt(5), setString, remove and remove,
// the first removal turns the queued text into an erase, and the second erases the integer.
void ScrambledStore::Queued::addRemoval() {
  switch (textEffect) {
  case SET:
    textEffect = ERASE;
    text.clear();
    break;
  case ERASE:
    intEffect = ERASE;
    eraseIntWithoutText = false;
    break;
  case KEEP:
    // The name's own text decides what this removal takes, so that is settled when it is applied.
    textEffect = ERASE;
    if (intEffect != ERASE)
      eraseIntWithoutText = true;
    break;
  }
}

const ScrambledStore::Queued *ScrambledStore::queuedFor(const STRING &name) const {
  auto it = pending.find(name);
  return it == pending.end() ? nullptr : &it->second;
}

template <class Add>
bool ScrambledStore::enqueue(const STRING &name, Add add) {
  if (!isMainThread()) {
    std::lock_guard<std::mutex> guard(mutex);
    // Raised under `mutex`, which is also held when the flag is lowered, so the flag is not left
    // false while an entry waits.
    hasPending.store(true);
    add(pending[name]);
    return true;
  }
  // `applying` is used on the game-loop thread alone and so needs no lock. It keeps a call made
  // during the pass from locking `mutex`, which applyPending already holds.
  if (applying || !hasPending.load())
    return false;
  std::lock_guard<std::mutex> guard(mutex);
  auto it = pending.find(name);
  if (it == pending.end())
    return false;
  // A later operation on the game-loop thread joins the queued ones so that it is applied after them.
  add(it->second);
  return true;
}

void ScrambledStore::storeInt(const STRING &name, int value) {
  std::unique_lock<std::shared_mutex> hold(valuesMutex);
  auto it = intValues.find(name);
  if (it == intValues.end())
    it = intValues.emplace(name, ScrambledInt(0)).first;
  it->second = value;
}

void ScrambledStore::storeText(const STRING &name, const STRING &text) {
  std::unique_lock<std::shared_mutex> hold(valuesMutex);
  textValues[name] = text;
}

void ScrambledStore::eraseOne(const STRING &name) {
  std::unique_lock<std::shared_mutex> hold(valuesMutex);
  // A name with both kinds needs two calls to vanish: the first takes the text, the second the
  // integer.
  if (textValues.erase(name) == 0)
    intValues.erase(name);
}

void ScrambledStore::applyQueued(const STRING &name, const Queued &queued) {
  std::unique_lock<std::shared_mutex> hold(valuesMutex);
  // Read before anything changes, since the text effect below may add or erase the text that
  // decides the integer's fate. After a queued setInt(5) and remove, a name with stored text loses
  // the text and keeps 5; one without loses its integer.
  const bool hadText = textValues.count(name) != 0;
  if (queued.eraseIntWithoutText && !hadText) {
    intValues.erase(name);
  } else if (queued.intEffect == Queued::SET) {
    auto it = intValues.find(name);
    if (it == intValues.end())
      it = intValues.emplace(name, ScrambledInt(0)).first;
    it->second = queued.intValue;
  } else if (queued.intEffect == Queued::ERASE) {
    intValues.erase(name);
  }
  if (queued.textEffect == Queued::SET)
    textValues[name] = queued.text;
  else if (queued.textEffect == Queued::ERASE)
    textValues.erase(name);
}

bool ScrambledStore::readText(const STRING &name, STRING *text) const {
  // Locking is deferred because the game-loop thread, the one that changes the maps, can read them
  // without a hold; other threads need it.
  std::shared_lock<std::shared_mutex> hold(valuesMutex, std::defer_lock);
  if (!isMainThread())
    hold.lock();
  auto it = textValues.find(name);
  if (it == textValues.end())
    return false;
  if (text)
    *text = it->second;
  return true;
}

bool ScrambledStore::readInt(const STRING &name, int *number) const {
  std::shared_lock<std::shared_mutex> hold(valuesMutex, std::defer_lock);
  if (!isMainThread())
    hold.lock();
  auto it = intValues.find(name);
  if (it == intValues.end())
    return false;
  if (number)
    *number = it->second.value();
  return true;
}

void ScrambledStore::setInt(const STRING &name, int value) {
  if (!enqueue(name, [value](Queued &q) { q.addInt(value); }))
    storeInt(name, value);
}

void ScrambledStore::setString(const STRING &name, const STRING &text) {
  if (!enqueue(name, [&text](Queued &q) { q.addText(text); }))
    storeText(name, text);
}

void ScrambledStore::remove(const STRING &name) {
  if (!enqueue(name, [](Queued &q) { q.addRemoval(); }))
    eraseOne(name);
}

int ScrambledStore::getInt(const STRING &name, int defaultValue) const {
  if (hasPending.load()) {
    std::lock_guard<std::mutex> guard(mutex);
    if (const Queued *queued = queuedFor(name)) {
      // Checked ahead of SET, because without stored text the queued removal has taken even an
      // integer that was queued before it.
      if (queued->eraseIntWithoutText && !readText(name, nullptr))
        return defaultValue;
      if (queued->intEffect == Queued::SET)
        return queued->intValue;
      if (queued->intEffect == Queued::ERASE)
        return defaultValue;
    }
  }
  int value = defaultValue;
  readInt(name, &value);
  return value;
}

STRING ScrambledStore::getString(const STRING &name, const STRING &defaultValue) const {
  if (hasPending.load()) {
    std::lock_guard<std::mutex> guard(mutex);
    if (const Queued *queued = queuedFor(name)) {
      if (queued->textEffect == Queued::SET)
        return queued->text;
      if (queued->textEffect == Queued::ERASE)
        return defaultValue;
    }
  }
  STRING value;
  if (readText(name, &value))
    return value;
  return defaultValue;
}

bool ScrambledStore::contains(const STRING &name) const {
  if (hasPending.load()) {
    std::lock_guard<std::mutex> guard(mutex);
    if (const Queued *queued = queuedFor(name)) {
      const bool hadText = readText(name, nullptr);
      if (queued->textEffect == Queued::SET || (queued->textEffect == Queued::KEEP && hadText))
        return true;
      if (queued->eraseIntWithoutText && !hadText)
        return false;
      if (queued->intEffect != Queued::KEEP)
        return queued->intEffect == Queued::SET;
      return readInt(name, nullptr);
    }
  }
  return readText(name, nullptr) || readInt(name, nullptr);
}

std::shared_ptr<std::list<std::pair<STRING, int>>> ScrambledStore::keysByPrefix(const STRING &prefix) const {
  auto list = std::make_shared<std::list<std::pair<STRING, int>>>();
  {
    // The hold ends with this block, before `mutex` is taken: this keeps the lock order, and
    // readText below may lock `valuesMutex` again.
    std::shared_lock<std::shared_mutex> hold(valuesMutex, std::defer_lock);
    if (!isMainThread())
      hold.lock();
    for (const auto &entry : intValues)
      if (hasPrefix(entry.first, prefix))
        list->emplace_back(entry.first, entry.second.value());
  }
  if (hasPending.load()) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto &entry : pending) {
      if (!hasPrefix(entry.first, prefix))
        continue;
      auto pair = list->begin();
      while (pair != list->end() && pair->first != entry.first)
        ++pair;
      if (pair == list->end())
        continue;
      const Queued &queued = entry.second;
      if (queued.eraseIntWithoutText && !readText(entry.first, nullptr))
        list->erase(pair);
      else if (queued.intEffect == Queued::SET)
        pair->second = queued.intValue;
      else if (queued.intEffect == Queued::ERASE)
        list->erase(pair);
    }
  }
  return list;
}

void ScrambledStore::removeMatching(const STRING &pattern) {
  // Names are gathered first because remove changes the containers and takes the locks itself. A
  // name stored as both text and integer is gathered twice, as one remove takes only one of them.
  std::vector<STRING> names;
  if (hasPending.load()) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto &entry : pending)
      if (entry.second.writes() && entry.first.wildcardMatch(pattern))
        names.push_back(entry.first);
  }
  {
    std::shared_lock<std::shared_mutex> hold(valuesMutex, std::defer_lock);
    if (!isMainThread())
      hold.lock();
    for (const auto &entry : textValues)
      if (entry.first.wildcardMatch(pattern))
        names.push_back(entry.first);
    for (const auto &entry : intValues)
      if (entry.first.wildcardMatch(pattern))
        names.push_back(entry.first);
  }
  for (const STRING &name : names)
    remove(name);
}

void ScrambledStore::removeByPrefix(const STRING &prefix) {
  KORVANE_ASSERT(isMainThread());
  // hasPrefix matches every name against an empty prefix, so that is turned away here; emptying
  // the store takes an explicit "*".
  if (prefix.isEmpty())
    return;
  if (prefix == "*") {
    {
      std::unique_lock<std::shared_mutex> hold(valuesMutex);
      textValues.clear();
      intValues.clear();
    }
    std::lock_guard<std::mutex> guard(mutex);
    pending.clear();
    hasPending.store(false);
    return;
  }
  std::vector<STRING> names;
  for (const auto &entry : textValues)
    if (hasPrefix(entry.first, prefix))
      names.push_back(entry.first);
  for (const auto &entry : intValues)
    if (hasPrefix(entry.first, prefix))
      names.push_back(entry.first);
  // Straight from the value maps: operations other threads queued meanwhile stay queued.
  for (const STRING &name : names)
    eraseOne(name);
}

void ScrambledStore::applyPending() {
  KORVANE_ASSERT(isMainThread());
  // Held for the whole pass, with `hasPending` true until the end, so a reader on another thread
  // that sees the flag waits here and then finds the applied values in the maps.
  std::lock_guard<std::mutex> guard(mutex);
  if (pending.empty())
    return;
  KLOG(LOG_DEBUG) << "Flush pending (temporary) registry operations: " << pending.size();
  applying = true;
  for (const auto &entry : pending)
    applyQueued(entry.first, entry.second);
  applying = false;
  pending.clear();
  hasPending.store(false);
}

std::size_t ScrambledStore::pendingCount() const {
  std::lock_guard<std::mutex> guard(mutex);
  return pending.size();
}

std::size_t ScrambledStore::valueCount() const {
  std::shared_lock<std::shared_mutex> hold(valuesMutex, std::defer_lock);
  if (!isMainThread())
    hold.lock();
  return intValues.size() + textValues.size();
}

} // namespace core
