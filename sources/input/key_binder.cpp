// The key binder: key states, combination parsing, bindings, the per-frame step and key capture.
#include "input/key_binder.h"

#include <algorithm>

#include "core/log.h"
#include "input/action_states.h"

namespace input {

// Key presses are turned into action states through bindings, stored per action as numbered key
// combinations. Input arrives through setKeyState between frames; update then evaluates the
// bindings, runs the capture step and forgets the frame's new presses. Combinations are identified
// by their canonical text, which registered_ keeps unique across actions and waiting_ uses to hold
// back keys that are still down from before. During a capture, pressed keys are collected as text
// for a new binding, and just a few actions stay live.
KeyBinder::KeyBinder() {
  // These keys can be bound with bindKeys, but a capture does not collect them.
  for (const Key *key : {&keys::ESC, &keys::ENTER, &keys::LEFT, &keys::RIGHT, &keys::UP, &keys::DOWN, &keys::F1,
                         &keys::PAUSE, &keys::GAMEPAD_START, &keys::GAMEPAD_BACK, &keys::DPAD_LEFT, &keys::DPAD_RIGHT,
                         &keys::DPAD_UP, &keys::DPAD_DOWN})
    reserved_.insert(key->code());
  // The actions update still evaluates during a capture, so that Back can cancel it.
  captureActions_ = {ActionStates::Back, ActionStates::Select};
}

// A repeated 1 for a held key raises its count, up to 0xFFFF, without being a new press. A release
// leaves wentDown_ alone, so a key pressed and released between two frames is still seen by the
// next update. States other than 0 and 1 do nothing.
void KeyBinder::setKeyState(std::uint32_t code, int state) {
  if (code >= 255)
    return;
  const auto key = static_cast<std::uint8_t>(code);
  if (state == 1) {
    lastCharacter_ = code >= 32 && code < 128 ? key : 0;
    auto found = pressed_.find(key);
    if (found != pressed_.end()) {
      if (found->second < 0xFFFF)
        ++found->second;
    } else {
      pressed_[key] = 1;
      wentDown_.insert(key);
      ++newPresses_;
    }
  } else if (state == 0) {
    pressed_.erase(key);
  }
}

// Passes on changes alone, so a button reported as down again and again keeps a press count of 1.
void KeyBinder::setButtonState(std::uint32_t code, bool down) {
  const bool pressed = isPressed(code);
  if (down && !pressed)
    setKeyState(code, 1);
  else if (!down && pressed)
    setKeyState(code, 0);
}

std::uint16_t KeyBinder::pressCount(std::uint32_t code) const {
  // Checked before the narrowing, which would turn 321 into 65, the code of "A".
  if (code >= 256)
    return 0;
  auto found = pressed_.find(static_cast<std::uint8_t>(code));
  return found == pressed_.end() ? 0 : found->second;
}

KeyCombination KeyBinder::parseCombination(const STRING &text) {
  KeyCombination combination;
  std::size_t parts = 0;
  for (const STRING &part : text.split("+")) {
    // "CTRL++A" splits with an empty part between the separators; it names nothing and counts nothing.
    if (part.isEmpty())
      continue;
    ++parts;
    const Key key = Key::fromName(part);
    if (key.code() == 0)
      continue;
    if (std::find(combination.begin(), combination.end(), key) == combination.end())
      combination.push_back(key);
  }
  // All or nothing: "CTRL+FOO" has two parts but one known key, and "A+A" two parts but one
  // distinct key, so both give an empty combination.
  if (combination.size() != parts)
    combination.clear();
  return combination;
}

// Builds the canonical text that identifies a combination. Key order is kept, so "CTRL+A" and
// "A+CTRL" are different texts.
STRING KeyBinder::combinationText(const KeyCombination &combination) {
  STRING text;
  for (const Key &key : combination) {
    if (!text.isEmpty())
      text = text + STRING("+");
    text = text + STRING(key.name());
  }
  return text;
}

// Index 255 asks for the next free place: after indexes 0 and 3 it takes 4, leaving the gap.
// Another index replaces what is bound there. A combination already bound to any action is
// refused, and the checks come before the table is created, so a refusal leaves no empty one.
bool KeyBinder::bindKeys(int type, const STRING &text, std::uint8_t index) {
  const KeyCombination combination = parseCombination(text);
  // A text with an empty part ("CTRL+") is kept under its canonical text, which the frame step compares.
  const STRING canonical = combination.empty() ? text : combinationText(combination);
  if (registered_.count(text) || registered_.count(canonical)) {
    KLOG_ERROR << "KeyBinder: bind failed (already registred) '" << text.c_str() << "' to " << type;
    return false;
  }
  if (combination.empty()) {
    KLOG_ERROR << "KeyBinder: bind failed (no combination)'" << text.c_str() << "' to " << type;
    return false;
  }
  auto &table = activators_[type];
  if (index == 255) {
    // Appending after the highest index never replaces a combination bound earlier.
    if (!table.empty() && table.rbegin()->first >= 254) {
      KLOG_ERROR << "KeyBinder: bind failed (no free index) '" << text.c_str() << "' to " << type;
      return false;
    }
    index = table.empty() ? 0 : static_cast<std::uint8_t>(table.rbegin()->first + 1);
  }
  KLOG_DEBUG << "KeyBinder: bind '" << canonical.c_str() << "' to " << type;
  auto replaced = table.find(index);
  if (replaced != table.end()) {
    // The old text has to be freed before the entry is overwritten, or that combination could not
    // be bound again.
    const STRING old = combinationText(replaced->second);
    registered_.erase(old);
    waiting_.erase(old);
  }
  table[index] = combination;
  registered_.insert(canonical);
  // Keys still held while binding do not trigger the action until they are pressed anew.
  startWaiting(canonical);
  return true;
}

bool KeyBinder::unbindKeys(int type, const STRING &text) {
  const KeyCombination parsed = parseCombination(text);
  const STRING canonical = parsed.empty() ? text : combinationText(parsed);
  if (!registered_.count(canonical)) {
    KLOG_ERROR << "KeyBinder: unbind failed '" << text.c_str() << "' from " << type;
    return false;
  }
  registered_.erase(canonical);
  auto table = activators_.find(type);
  if (table == activators_.end()) {
    KLOG_ERROR << "KeyBinder: unbind invalid state " << type;
    return false;
  }
  bool removed = false;
  for (auto it = table->second.begin(); it != table->second.end(); ++it) {
    if (combinationText(it->second) == canonical) {
      KLOG_DEBUG << "KeyBinder: unbind '" << canonical.c_str() << "' from " << type;
      table->second.erase(it);
      waiting_.erase(canonical);
      removed = true;
      // The erased iterator is no longer valid, so the loop has to end here.
      break;
    }
  }
  if (table->second.empty())
    activators_.erase(table);
  return removed;
}

// Expects canonical text: a binding made from "CTRL+" is found as "CTRL".
int KeyBinder::actionForCombination(const STRING &text) const {
  if (text.isEmpty())
    return ActionStates::None;
  for (const auto &[type, table] : activators_)
    for (const auto &[index, combination] : table)
      if (combinationText(combination) == text)
        return type;
  return ActionStates::None;
}

int KeyBinder::indexForCombination(const STRING &text) const {
  if (text.isEmpty())
    return -1;
  for (const auto &[type, table] : activators_)
    for (const auto &[index, combination] : table)
      if (combinationText(combination) == text)
        return index;
  return -1;
}

// Counts entries, which may have gaps: with indexes 0 and 4 it returns 2. Counting up to it with
// combinationTextAt would therefore miss index 4.
int KeyBinder::combinationCount(int type) const {
  auto found = activators_.find(type);
  return found == activators_.end() ? 0 : int(found->second.size());
}

STRING KeyBinder::combinationTextAt(int type, int index) const {
  auto found = activators_.find(type);
  // The range check comes before the cast, which would turn 256 into 0.
  if (found == activators_.end() || index < 0 || index > 255)
    return STRING();
  auto entry = found->second.find(std::uint8_t(index));
  return entry == found->second.end() ? STRING() : combinationText(entry->second);
}

// A key that went down this frame counts even if it is already up, so short taps are not lost. An
// empty combination would pass, but bindKeys does not store any.
bool KeyBinder::isFullyPressed(const KeyCombination &combination) const {
  for (const Key &key : combination)
    if (!isPressed(key.code()) && !(key.code() < 256 && wentDown_.count(static_cast<std::uint8_t>(key.code()))))
      return false;
  return true;
}

// Holds the combination back until it has been released or pressed anew. Its keys leave wentDown_
// too; otherwise the very press being held back would end the wait in the next update.
void KeyBinder::startWaiting(const STRING &text) {
  waiting_.insert(text);
  for (const Key &key : parseCombination(text))
    if (key.code() < 256)
      wentDown_.erase(static_cast<std::uint8_t>(key.code()));
}

bool KeyBinder::wentDownThisFrame(const KeyCombination &combination) const {
  for (const Key &key : combination)
    if (key.code() < 256 && wentDown_.count(static_cast<std::uint8_t>(key.code())))
      return true;
  return false;
}

// Suppose CTRL+A is bound while both are held: it waits, and its action stays off. Letting A go
// makes the combination incomplete and ends the wait, so the next press of A switches the action
// on.
void KeyBinder::update(ActionStates &states) {
  const bool capturing = states.isActive(ActionStates::KeyCapture);
  for (const auto &[type, table] : activators_) {
    if (capturing && !captureActions_.count(type))
      continue;
    bool pressed = false;
    for (const auto &[index, combination] : table) {
      const STRING text = combinationText(combination);
      if (isFullyPressed(combination)) {
        // A key that went down anew was up since the combination began to wait.
        if (wentDownThisFrame(combination))
          waiting_.erase(text);
        pressed = !waiting_.count(text);
        // The first complete combination in index order decides for the action, even when it is
        // waiting.
        break;
      }
      waiting_.erase(text);
    }
    // A kept action is spared the reset to false for this one frame; a true state is still
    // written.
    if (!pressed && keptThisFrame_.count(type))
      continue;
    states.setState(type, pressed);
  }
  keptThisFrame_.clear();
  // Runs after the bindings, because it needs this frame's state of Back.
  captureStep(states);
  // Cleared last, so each new press is seen by one update.
  wentDown_.clear();
}

void KeyBinder::captureStep(ActionStates &states) {
  if (!states.isActive(ActionStates::KeyCapture))
    return;
  // Back cancels just as the first press of the capture; after another key has been pressed it no
  // longer does.
  if (newPresses_ == 1 && states.isActive(ActionStates::Back)) {
    finishCapture(0, states);
    return;
  }
  if (newPresses_ == 0)
    return;
  const KeyRegistry &registry = KeyRegistry::instance();
  KeyCombination collected;
  for (const auto &[code, count] : pressed_) {
    const std::uint8_t device = registry.deviceOf(code);
    // Skips keys without a registered device, reserved keys and, unless captureDevice_ is 0, keys
    // of another device.
    if (device == DEVICE_NONE || reserved_.count(code) || (captureDevice_ != 0 && device != captureDevice_))
      continue;
    collected.push_back(Key::fromName(registry.nameOf(code)));
  }
  // The text follows the keys being held; once they are all up, the last collected combination
  // stays.
  if (!collected.empty())
    capturedText_ = combinationText(collected);
}

// Keys already down do not count as presses, but they are collected along with the first new one.
void KeyBinder::startCapture(std::uint8_t device, ActionStates &states) {
  states.setState(ActionStates::KeyCapture, true);
  capturedText_ = STRING();
  captureDevice_ = device;
  // Counted from the start of the capture, so that Back as its first key cancels it.
  newPresses_ = 0;
}

void KeyBinder::finishCapture(std::uint8_t result, ActionStates &states) {
  if (!states.isActive(ActionStates::KeyCapture))
    return;
  states.setState(ActionStates::KeyCapture, false);
  // If the captured combination is bound by now, its keys are probably still down; waiting keeps
  // them from triggering the action at once. This needs capturedText_, so it comes before the
  // clearing.
  if (actionForCombination(capturedText_) != ActionStates::None)
    startWaiting(capturedText_);
  capturedText_ = STRING();
  // The result selects one of the states from KeyCaptureEnd upward; a cancelled capture reports 0,
  // KeyCaptureEnd itself.
  states.setState(ActionStates::KeyCaptureEnd + result, true);
}

} // namespace input
