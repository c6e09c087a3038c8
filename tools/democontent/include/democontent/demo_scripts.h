// The demo's compiled level scripts: the start map's menu script and the level's waves, counts and closing text.
#pragma once

#include <string>

#include "scriptasm/script_asm.h"

namespace democontent {

// The level script's function that declares the level's records (built-ins 199 and 200); its setup calls it.
constexpr const char *RecordsFunction = "declare_records";

// The heads-up line's start before the first wave, and the assembler lines that push the line of a wave in
// play ("Wave <wave> of 3   enemies left: <alive>   coins: <coins>", from the level's variables).
constexpr const char *FirstWaveComing = "Wave 1 of 3 is coming";
std::string waveLineCode();

// The compiled scripts; empty with `error` set when a text does not assemble.
scriptasm::Bytes menuScript(std::string &error);
scriptasm::Bytes levelScript(std::string &error);
// The level script's text form, which the co-op variant builds on.
std::string levelScriptSource();

} // namespace democontent
