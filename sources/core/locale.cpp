// The locale component and its back end.
#include "core/locale.h"

#include "core/kv_store.h"
#include "core/utils.h"

namespace core {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

// The device codes are fixed, as on the platform this back end was written for.
LocalePrivate::LocalePrivate(Locale *owner) : Private<Locale>(owner), language("ru"), country("RU") {}

Locale::Locale() : d_(std::make_unique<LocalePrivate>(this)) {}

Locale::~Locale() = default;

bool Locale::isValidLanguageCode(const STRING &code) {
  const char *text = code.c_str();
  const unsigned int length = code.length();
  unsigned int letters = 0;
  while (letters < length && isAsciiLetter(text[letters]))
    ++letters;
  if (letters < 2 || letters > 3)
    return false;
  if (letters == length)
    return true;
  return length == letters + 3 && text[letters] == '_' && isAsciiLetter(text[letters + 1]) &&
         isAsciiLetter(text[letters + 2]);
}

bool Locale::initialize(const EngineDelegate &) {
  STRING lang;
  if (IKVStore *settings = settingsStore()) {
    lang = settings->getString("selected.language.code", STRING());
    // The setting becomes part of a path: anything but a language code is refused.
    if (!lang.isEmpty() && !isValidLanguageCode(lang)) {
      KLOG_WARNING << "Ignoring invalid selected.language.code '" << lang << "'";
      lang = STRING();
    }
  }
  if (lang.isEmpty())
    lang = d_->language;
  // A code with a region, such as pt_BR, keeps its language only.
  if (lang.length() == 5)
    lang = lang.left(2);
  d_->folder = STRING("i18n\\") + lang + STRING("\\");
  rightToLeft_ = lang == "fa" || utils::fileExists(d_->folder + STRING("rtl.ini"));
  ready_ = true;
  return true;
}

const STRING &Locale::folder() const { return d_->folder; }

const STRING &Locale::language() const { return d_->language; }

const STRING &Locale::country() const { return d_->country; }

} // namespace core
