// The material the settings ciphers are keyed from: configured, or made once per installation.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/bytestring.h"

namespace core::crypto {

struct KeyMaterial {
  // Four strings fed in this order; string i starts its running byte at startByte + i.
  std::array<std::vector<unsigned char>, 4> strings;
  unsigned char startByte = 0;
  // The first four bytes of every enciphered value's plaintext.
  std::array<unsigned char, 4> guardWord{};
};

// The text form: "<guard word>:<start byte>:<string 0>:<string 1>:<string 2>:<string 3>", each field
// hexadecimal; the guard word is 4 bytes, the start byte 1, each string 16 to 256 bytes.
bool parseKeyMaterial(const STRING &text, KeyMaterial &material);
STRING formatKeyMaterial(const KeyMaterial &material);
KeyMaterial randomKeyMaterial();

// The configuration setting that carries the material: [common] "SettingsKey".
const char *keyMaterialSection();
const char *keyMaterialKey();

// The installation's own material in `folder`/"settings.key" (mode 0600), made on first use; a file
// that cannot be read as material is kept aside as "settings.key.damaged" and replaced.
bool loadInstallationKeyMaterial(const std::string &folder, KeyMaterial &material);
// "$XDG_CONFIG_HOME/Korvane", or "$HOME/.config/Korvane"; empty when neither is known.
std::string installationKeyFolder();

// Chooses the process's material before the crypt engine is first used: the configured text when it
// is given and valid, else the installation's own. False (and nothing changes) once the engine exists.
bool configureKeyMaterial(const STRING &configuredText);

} // namespace core::crypto
