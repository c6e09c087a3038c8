// core::Locale: the language the player sees and the folder of its localised files.
#pragma once

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

namespace core {

class Locale : public AutoSingleton<Locale>, public AbstractComponent {
public:
  // "i18n\<language>\" once initialised; empty before.
  virtual const STRING &folder() const = 0;
};

} // namespace core
