// Ids and names of the built-in commands the world serves, shared by the dispatcher and the assembler.
#pragma once

#include <cstdint>
#include <string_view>

namespace script::builtin {

enum Id : std::uint8_t {
  ClearSettings = 210,
  SettingsCommand = 212,
  StateMachineCommand = 247,
  TakeResolvedPromise = 252,
  TakeRejectedPromise = 253,
};

struct Name {
  std::string_view name;
  Id id;
};

inline constexpr Name names[] = {
    {"ClearSettings", ClearSettings},
    {"SettingsCommand", SettingsCommand},
    {"StateMachineCommand", StateMachineCommand},
    {"TakeResolvedPromise", TakeResolvedPromise},
    {"TakeRejectedPromise", TakeRejectedPromise},
};

} // namespace script::builtin
