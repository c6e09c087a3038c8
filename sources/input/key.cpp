// The key-name registry and key registration.
#include "input/key.h"

namespace input {

// Key names, codes and devices are translated through one process-wide registry, which the Key
// constants below fill as they are constructed. Lookups by name go through a hash and are then
// checked against the stored text. Code 0 means "no key" throughout: it is not registered, and
// failed lookups return it. Key::fromName builds its result from the registry without registering
// it again.
KeyNames &KeyNames::instance() {
  // Keys register from static constructors in other files, so the registry is made on first use.
  static KeyNames names;
  return names;
}

// The name's pointer is stored, not its text, so it must stay valid as long as the registry;
// string literals do. The three maps are written together or not at all: adding "ESC" again with
// code 28 leaves 28 without a name and a device. A new name whose hash is already taken is refused
// as well.
void KeyNames::add(const char *name, std::uint32_t code, std::uint8_t device) {
  const std::uint32_t hash = STRING(name).hash();
  if (names_.count(code) || codes_.count(hash))
    return;
  names_[code] = name;
  codes_[hash] = code;
  devices_[code] = device;
}

// Names compare exactly, so "esc" does not find "ESC" and gives 0.
std::uint32_t KeyNames::codeOf(const STRING &name) const {
  auto found = codes_.find(name.hash());
  // Different names may share a hash: the code counts only if its name is the one asked for.
  if (found == codes_.end() || !(nameOf(found->second) == name))
    return 0;
  return found->second;
}

STRING KeyNames::nameOf(std::uint32_t code) const {
  auto found = names_.find(code);
  return found == names_.end() ? STRING() : STRING(found->second);
}

// Unlike nameOf it hands out the stored pointer, which a Key can keep without owning any text.
const char *KeyNames::literalOf(std::uint32_t code) const {
  auto found = names_.find(code);
  return found == names_.end() ? "" : found->second;
}

std::uint8_t KeyNames::deviceOf(std::uint32_t code) const {
  auto found = devices_.find(code);
  return found == devices_.end() ? std::uint8_t{DEVICE_NONE} : found->second;
}

// A key refused by the registry still carries its own name and code; it just cannot be found by
// name.
Key::Key(const char *name, std::uint32_t code, std::uint8_t device) : name_(name), code_(code), device_(device) {
  if (code != 0)
    KeyNames::instance().add(name, code, device);
}

// The result equals the named constant, since keys compare by code alone. Callers detect an
// unknown name by code 0.
Key Key::fromName(const STRING &name) {
  const KeyNames &registry = KeyNames::instance();
  const std::uint32_t code = registry.codeOf(name);
  if (code == 0)
    return none();
  // The registry's own text lives as long as the process; the asked-for text may not.
  return Key(Unregistered{}, registry.literalOf(code), code, registry.deviceOf(code));
}

// A function-local static, so it is available even while other static objects are being
// constructed.
const Key &Key::none() {
  static const Key key(Unregistered{}, "", 0, DEVICE_KEYBOARD);
  return key;
}

// Kept in this file so that any user of the registry links the table with it.
namespace keys {
// Names must not contain "+", which separates the keys of a combination. Codes must stay below
// 255, because KeyBinder::setKeyState ignores higher ones.
const Key ESC("ESC", 27, DEVICE_KEYBOARD);
// Function keys run without a gap: Fn has code 111 + n, so F12 is 123.
const Key F1("F1", 112, DEVICE_KEYBOARD);
const Key F2("F2", 113, DEVICE_KEYBOARD);
const Key F3("F3", 114, DEVICE_KEYBOARD);
const Key F4("F4", 115, DEVICE_KEYBOARD);
const Key F5("F5", 116, DEVICE_KEYBOARD);
const Key F6("F6", 117, DEVICE_KEYBOARD);
const Key F7("F7", 118, DEVICE_KEYBOARD);
const Key F8("F8", 119, DEVICE_KEYBOARD);
const Key F9("F9", 120, DEVICE_KEYBOARD);
const Key F10("F10", 121, DEVICE_KEYBOARD);
const Key F11("F11", 122, DEVICE_KEYBOARD);
const Key F12("F12", 123, DEVICE_KEYBOARD);
// Digits and letters have their ASCII codes, the letters in upper case: "A" is 65. A binding
// written with "a" is not found.
const Key DIGIT_0("0", 48, DEVICE_KEYBOARD);
const Key DIGIT_1("1", 49, DEVICE_KEYBOARD);
const Key DIGIT_2("2", 50, DEVICE_KEYBOARD);
const Key DIGIT_3("3", 51, DEVICE_KEYBOARD);
const Key DIGIT_4("4", 52, DEVICE_KEYBOARD);
const Key DIGIT_5("5", 53, DEVICE_KEYBOARD);
const Key DIGIT_6("6", 54, DEVICE_KEYBOARD);
const Key DIGIT_7("7", 55, DEVICE_KEYBOARD);
const Key DIGIT_8("8", 56, DEVICE_KEYBOARD);
const Key DIGIT_9("9", 57, DEVICE_KEYBOARD);
const Key A("A", 65, DEVICE_KEYBOARD);
const Key B("B", 66, DEVICE_KEYBOARD);
const Key C("C", 67, DEVICE_KEYBOARD);
const Key D("D", 68, DEVICE_KEYBOARD);
const Key E("E", 69, DEVICE_KEYBOARD);
const Key F("F", 70, DEVICE_KEYBOARD);
const Key G("G", 71, DEVICE_KEYBOARD);
const Key H("H", 72, DEVICE_KEYBOARD);
const Key I("I", 73, DEVICE_KEYBOARD);
const Key J("J", 74, DEVICE_KEYBOARD);
const Key K("K", 75, DEVICE_KEYBOARD);
const Key L("L", 76, DEVICE_KEYBOARD);
const Key M("M", 77, DEVICE_KEYBOARD);
const Key N("N", 78, DEVICE_KEYBOARD);
const Key O("O", 79, DEVICE_KEYBOARD);
const Key P("P", 80, DEVICE_KEYBOARD);
const Key Q("Q", 81, DEVICE_KEYBOARD);
const Key R("R", 82, DEVICE_KEYBOARD);
const Key S("S", 83, DEVICE_KEYBOARD);
const Key T("T", 84, DEVICE_KEYBOARD);
const Key U("U", 85, DEVICE_KEYBOARD);
const Key V("V", 86, DEVICE_KEYBOARD);
const Key W("W", 87, DEVICE_KEYBOARD);
const Key X("X", 88, DEVICE_KEYBOARD);
const Key Y("Y", 89, DEVICE_KEYBOARD);
const Key Z("Z", 90, DEVICE_KEYBOARD);
// The arrow codes run left, up, right, down from 37 to 40, not in the order of these lines.
const Key LEFT("LEFT", 37, DEVICE_KEYBOARD);
const Key RIGHT("RIGHT", 39, DEVICE_KEYBOARD);
const Key UP("UP", 38, DEVICE_KEYBOARD);
const Key DOWN("DOWN", 40, DEVICE_KEYBOARD);
const Key SPACE("SPACE", 32, DEVICE_KEYBOARD);
const Key INSERT("INSERT", 45, DEVICE_KEYBOARD);
const Key DEL("DEL", 46, DEVICE_KEYBOARD);
const Key HOME("HOME", 36, DEVICE_KEYBOARD);
const Key END("END", 35, DEVICE_KEYBOARD);
const Key PGUP("PGUP", 33, DEVICE_KEYBOARD);
const Key PGDOWN("PGDOWN", 34, DEVICE_KEYBOARD);
// These are the general modifier codes, covering the left and right key alike. The separate left
// and right codes, such as 160 for left shift, have no name here.
const Key SHIFT("SHIFT", 16, DEVICE_KEYBOARD);
const Key CTRL("CTRL", 17, DEVICE_KEYBOARD);
// The backspace key, not the Back action of ActionStates.
const Key BACK("BACK", 8, DEVICE_KEYBOARD);
const Key PAUSE("PAUSE", 19, DEVICE_KEYBOARD);
const Key ALT("ALT", 18, DEVICE_KEYBOARD);
// Punctuation keys are named after their unshifted character on a US keyboard, except "~". The key
// with "=" and "+" has to be called "=", as "+" could not be parsed as a name.
const Key EQUALS("=", 187, DEVICE_KEYBOARD);
const Key MINUS("-", 189, DEVICE_KEYBOARD);
const Key PERIOD(".", 190, DEVICE_KEYBOARD);
const Key COMMA(",", 188, DEVICE_KEYBOARD);
const Key SEMICOLON(";", 186, DEVICE_KEYBOARD);
const Key SLASH("/", 191, DEVICE_KEYBOARD);
const Key TILDE("~", 192, DEVICE_KEYBOARD);
const Key LEFT_BRACKET("[", 219, DEVICE_KEYBOARD);
const Key BACKSLASH("\\", 220, DEVICE_KEYBOARD);
const Key RIGHT_BRACKET("]", 221, DEVICE_KEYBOARD);
const Key ENTER("ENTER", 13, DEVICE_KEYBOARD);
const Key TAB("TAB", 9, DEVICE_KEYBOARD);
// Gamepad keys use codes 195 to 210, apart from the keyboard's, so both devices share one set of
// pressed keys in the binder. They also fit the 8-bit codes of the joystick's button queue. The
// names contain spaces, which is fine because combinations are split at "+" alone.
const Key GAMEPAD_A("GAMEPAD A", 195, DEVICE_GAMEPAD);
const Key GAMEPAD_B("GAMEPAD B", 196, DEVICE_GAMEPAD);
const Key GAMEPAD_X("GAMEPAD X", 197, DEVICE_GAMEPAD);
const Key GAMEPAD_Y("GAMEPAD Y", 198, DEVICE_GAMEPAD);
// The left shoulder has the higher code, 200 against 199 for the right.
const Key LEFT_SHOLDER("LEFT SHOLDER", 200, DEVICE_GAMEPAD);
const Key RIGHT_SHOLDER("RIGHT SHOLDER", 199, DEVICE_GAMEPAD);
const Key LEFT_TRIGGER("LEFT TRIGGER", 201, DEVICE_GAMEPAD);
const Key RIGHT_TRIGGER("RIGHT TRIGGER", 202, DEVICE_GAMEPAD);
const Key GAMEPAD_START("GAMEPAD START", 208, DEVICE_GAMEPAD);
const Key GAMEPAD_BACK("GAMEPAD BACK", 207, DEVICE_GAMEPAD);
const Key RIGHT_STICK_BUTTON("RIGHT STICK BUTTON", 210, DEVICE_GAMEPAD);
const Key LEFT_STICK_BUTTON("LEFT STICK BUTTON", 209, DEVICE_GAMEPAD);
const Key DPAD_LEFT("DPAD LEFT", 205, DEVICE_GAMEPAD);
const Key DPAD_RIGHT("DPAD RIGHT", 206, DEVICE_GAMEPAD);
const Key DPAD_UP("DPAD UP", 203, DEVICE_GAMEPAD);
const Key DPAD_DOWN("DPAD DOWN", 204, DEVICE_GAMEPAD);
} // namespace keys

} // namespace input
