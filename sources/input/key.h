// Named keys (Windows virtual-key codes) and the registry that maps key names, codes and devices.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/bytestring.h"

namespace input {

enum KeyDevice : std::uint8_t {
  DEVICE_NONE = 0,
  DEVICE_KEYBOARD = 1,
  DEVICE_GAMEPAD = 2,
};

// Maps code -> name, the STRING hash of the name -> code, and code -> device.
class KeyNames {
public:
  static KeyNames &instance();

  // Records the key unless its code or its name is known already (the first registration wins).
  void add(const char *name, std::uint32_t code, std::uint8_t device);
  // 0 when no key has that name (names are compared as written, case included).
  std::uint32_t codeOf(const STRING &name) const;
  // Empty when no key has that code.
  STRING nameOf(std::uint32_t code) const;
  // The registered name as the static text it was registered with ("" when unknown).
  const char *literalOf(std::uint32_t code) const;
  // DEVICE_NONE when no key has that code.
  std::uint8_t deviceOf(std::uint32_t code) const;
  std::size_t size() const { return names_.size(); }

private:
  KeyNames() = default;
  std::unordered_map<std::uint32_t, const char *> names_;
  std::unordered_map<std::uint32_t, std::uint32_t> codes_;
  std::unordered_map<std::uint32_t, std::uint8_t> devices_;
};

using KeyRegistry = KeyNames;

// One named key; constructing it registers it with KeyNames.
class Key {
public:
  Key(const char *name, std::uint32_t code, std::uint8_t device);

  // The registered key of that name (exact case), or a copy of `none`.
  static Key fromName(const STRING &name);
  // The key with the empty name and code 0; never registered.
  static const Key &none();

  const char *name() const { return name_; }
  std::uint32_t code() const { return code_; }
  std::uint8_t device() const { return device_; }

  bool operator==(const Key &other) const { return code_ == other.code_; }

private:
  struct Unregistered {};
  Key(Unregistered, const char *name, std::uint32_t code, std::uint8_t device)
      : name_(name), code_(code), device_(device) {}

  const char *name_;
  std::uint32_t code_;
  std::uint8_t device_;
};

// The named keys, built before main in this order. Names are the ones binding files use
// ("SHOLDER" without U).
namespace keys {
extern const Key ESC;
extern const Key F1;
extern const Key F2;
extern const Key F3;
extern const Key F4;
extern const Key F5;
extern const Key F6;
extern const Key F7;
extern const Key F8;
extern const Key F9;
extern const Key F10;
extern const Key F11;
extern const Key F12;
extern const Key DIGIT_0;
extern const Key DIGIT_1;
extern const Key DIGIT_2;
extern const Key DIGIT_3;
extern const Key DIGIT_4;
extern const Key DIGIT_5;
extern const Key DIGIT_6;
extern const Key DIGIT_7;
extern const Key DIGIT_8;
extern const Key DIGIT_9;
extern const Key A;
extern const Key B;
extern const Key C;
extern const Key D;
extern const Key E;
extern const Key F;
extern const Key G;
extern const Key H;
extern const Key I;
extern const Key J;
extern const Key K;
extern const Key L;
extern const Key M;
extern const Key N;
extern const Key O;
extern const Key P;
extern const Key Q;
extern const Key R;
extern const Key S;
extern const Key T;
extern const Key U;
extern const Key V;
extern const Key W;
extern const Key X;
extern const Key Y;
extern const Key Z;
extern const Key LEFT;
extern const Key RIGHT;
extern const Key UP;
extern const Key DOWN;
extern const Key SPACE;
extern const Key INSERT;
extern const Key DEL;
extern const Key HOME;
extern const Key END;
extern const Key PGUP;
extern const Key PGDOWN;
extern const Key SHIFT;
extern const Key CTRL;
extern const Key BACK;
extern const Key PAUSE;
extern const Key ALT;
extern const Key EQUALS;
extern const Key MINUS;
extern const Key PERIOD;
extern const Key COMMA;
extern const Key SEMICOLON;
extern const Key SLASH;
extern const Key TILDE;
extern const Key LEFT_BRACKET;
extern const Key BACKSLASH;
extern const Key RIGHT_BRACKET;
extern const Key ENTER;
extern const Key TAB;
extern const Key GAMEPAD_A;
extern const Key GAMEPAD_B;
extern const Key GAMEPAD_X;
extern const Key GAMEPAD_Y;
extern const Key LEFT_SHOLDER;
extern const Key RIGHT_SHOLDER;
extern const Key LEFT_TRIGGER;
extern const Key RIGHT_TRIGGER;
extern const Key GAMEPAD_START;
extern const Key GAMEPAD_BACK;
extern const Key RIGHT_STICK_BUTTON;
extern const Key LEFT_STICK_BUTTON;
extern const Key DPAD_LEFT;
extern const Key DPAD_RIGHT;
extern const Key DPAD_UP;
extern const Key DPAD_DOWN;
} // namespace keys

} // namespace input
