// The character-progression rules processor.
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace rpg {

class Processor : public core::AutoSingleton<Processor>, public core::AbstractComponent {};

} // namespace rpg
