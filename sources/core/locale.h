// core::Locale: the language the player sees, the folder of its localised files and its direction.
#pragma once

#include <memory>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/pimpl.h"

namespace core {

class Locale;

// The platform back end: the device's language and country codes, and the folder once known.
class LocalePrivate : public Private<Locale> {
public:
  explicit LocalePrivate(Locale *owner);

  STRING language;
  STRING country;
  STRING folder;
};

class Locale : public AutoSingleton<Locale>, public AbstractComponent {
public:
  Locale();
  ~Locale() override;

  // Decides the folder and the direction from the selected language (setting
  // "selected.language.code") or, without a valid one, the device's language.
  bool initialize(const EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }

  // "i18n\<language>\" once initialised; empty before.
  virtual const STRING &folder() const;
  // The device's codes, as the back end reported them.
  const STRING &language() const;
  const STRING &country() const;
  bool rightToLeft() const { return rightToLeft_; }
  bool isReady() const { return ready_; }

  // A selectable language code: 2 or 3 ASCII letters, optionally "_" and 2 more letters.
  static bool isValidLanguageCode(const STRING &code);

private:
  std::unique_ptr<LocalePrivate> d_;
  bool rightToLeft_ = false;
  bool ready_ = false;
};

} // namespace core
