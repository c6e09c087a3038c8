// input::KeyBinder: keys held down, key combinations bound to action types, and key capture.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/bytestring.h"
#include "input/key.h"

namespace input {

class ActionStates;

// Keys in the order they were added, without duplicates.
using KeyCombination = std::vector<Key>;

class KeyBinder {
public:
  KeyBinder();

  // Key events: state 1 down (auto-repeat counts), 0 up; codes of 255 and above are ignored.
  void setKeyState(std::uint32_t code, int state);
  // Edge form: reports only a change of the key's state.
  void setButtonState(std::uint32_t code, bool down);
  bool isPressed(std::uint32_t code) const { return code < 256 && pressed_.count(static_cast<std::uint8_t>(code)); }
  bool isReleased(std::uint32_t code) const { return !isPressed(code); }
  // Key-downs seen for a held key (0 when up).
  std::uint16_t pressCount(std::uint32_t code) const;

  // Empty when a part names no key or names a key twice; empty parts are dropped.
  static KeyCombination parseCombination(const STRING &text);
  static STRING combinationText(const KeyCombination &combination);

  bool bindKeys(int type, const STRING &text, std::uint8_t index);
  bool unbindKeys(int type, const STRING &text);
  // ActionStates::None when no action type has that combination.
  int actionForCombination(const STRING &text) const;
  // -1 when the combination is bound nowhere.
  int indexForCombination(const STRING &text) const;
  bool isRegistered(const STRING &text) const { return registered_.count(text) != 0; }
  // Combinations bound to the type, and the canonical text of one by index (empty when none).
  int combinationCount(int type) const;
  STRING combinationTextAt(int type, int index) const;

  // The per-frame step: bound combinations into action states, then the capture step.
  void update(ActionStates &states);
  // Starts capturing the combination the player presses (device 0: any).
  void startCapture(std::uint8_t device, ActionStates &states);
  // Ends a capture with result 0 or 1 (action 71 or 72).
  void finishCapture(std::uint8_t result, ActionStates &states);
  // The combination may not fire until one of its keys has been seen released.
  void suppressUntilReleased(const STRING &text) { startWaiting(text); }
  // A frame that does not read the keys: what went down in it is not pressed in a later one.
  void skipFrame() { wentDown_.clear(); }
  // The type keeps the state another source gave it this frame through the next update.
  void keepThisFrame(int type) { keptThisFrame_.insert(type); }

  const STRING &capturedText() const { return capturedText_; }
  void setCapturedText(const STRING &text) { capturedText_ = text; }
  std::uint8_t captureDevice() const { return captureDevice_; }
  void setCaptureDevice(std::uint8_t device) { captureDevice_ = device; }
  std::uint8_t lastCharacter() const { return lastCharacter_; }
  void setLastCharacter(std::uint8_t character) { lastCharacter_ = character; }
  std::uint8_t newPresses() const { return newPresses_; }

private:
  // Every key is held, or went down since the last frame step (a tap shorter than a frame).
  bool isFullyPressed(const KeyCombination &combination) const;
  bool wentDownThisFrame(const KeyCombination &combination) const;
  // The combination waits for a release; its keys' earlier presses are no longer new.
  void startWaiting(const STRING &text);
  void captureStep(ActionStates &states);

  // Held keys by code with their key-down count; ordered, so a captured text is stable.
  std::map<std::uint8_t, std::uint16_t> pressed_;
  // Keys that went down since the last frame step, whether or not they are still held.
  std::set<std::uint8_t> wentDown_;
  std::set<std::uint32_t> reserved_;
  std::set<STRING> registered_;
  std::map<int, std::map<std::uint8_t, KeyCombination>> activators_;
  STRING capturedText_;
  std::uint8_t captureDevice_ = 1;
  std::uint8_t newPresses_ = 0;
  std::set<int> captureActions_;
  std::set<STRING> waiting_;
  std::set<int> keptThisFrame_;
  std::uint8_t lastCharacter_ = 0;
};

} // namespace input
