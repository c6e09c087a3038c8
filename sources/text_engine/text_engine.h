// The text engine component: fonts to glyph images.
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace text_engine {

class TextEngine : public core::AutoSingleton<TextEngine>, public core::AbstractComponent {
public:
  bool initialize(const core::EngineDelegate &delegate) override { return true; }
};

} // namespace text_engine
