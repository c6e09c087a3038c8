// INI profiles over SimpleIni: case-sensitive names, UTF-8, one single-line value per key.
#include "core/profile.h"

#include <SimpleIni.h>

#include <climits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/fstream.h"
#include "core/log.h"
#include "core/pimpl.h"

// Keeps one parsed INI document in memory behind a reader/writer lock and answers typed lookups
// from it. Profile forwards its calls here and adds only the loaded flag and the narrowing to int
// and float. Each typed getter looks up the plain key first, then the "win." key with the first
// result as its fallback. Getters share the lock, while load and setString take it exclusively.
class ProfilePrivate : public Private<Profile> {
public:
  // The flags are UTF-8 on, multi-key off and multi-line off. With multi-key off, a key repeated
  // in a section keeps the last value read.
  explicit ProfilePrivate(Profile *owner) : Private<Profile>(owner), ini(true, false, false) {}

  bool load(const STRING &path);
  static STRING platformKey(const STRING &key) { return STRING("win.") + key; }

  STRING getString(const STRING &section, const STRING &key, const STRING &defaultValue) const;
  long getLong(const STRING &section, const STRING &key, long defaultValue) const;
  double getFloat(const STRING &section, const STRING &key, double defaultValue) const;
  bool getBool(const STRING &section, const STRING &key, bool defaultValue) const;
  core::List<STRING> getKeys(const STRING &section) const;
  void setString(const STRING &section, const STRING &key, const STRING &value);

private:
  // Scripts may add entries on the game thread while other threads read.
  mutable std::shared_mutex mutex;
  CSimpleIniCaseA ini;
};

bool ProfilePrivate::load(const STRING &path) {
  std::vector<char> data;
  bool opened = false;
  {
    FSTREAM file(path, "rb");
    if (file.isOpen()) {
      std::uint32_t size = file.size();
      // A size the C runtime could not tell is no size to allocate.
      if (size != 0xFFFFFFFFu) {
        opened = true;
        data.resize(size);
        // Cut to the bytes actually read, so a short read does not leave zero bytes at the end for
        // the parser.
        data.resize(size ? file.read(data.data(), size) : 0);
      }
    }
  }
  // Locked only after the file has been read, so readers are not held up by the disk.
  std::unique_lock<std::shared_mutex> lock(mutex);
  // Loading into a filled document would merge the two. Resetting before the check below also
  // means a failed open leaves an empty document, not the old values.
  ini.Reset();
  if (!opened) {
    KLOG_DEBUG << "Can't open ini: " << path;
    return false;
  }
  return ini.LoadData(data.data(), data.size()) >= 0;
}

STRING ProfilePrivate::getString(const STRING &section, const STRING &key, const STRING &defaultValue) const {
  std::shared_lock<std::shared_mutex> lock(mutex);
  // With width=800 and win.width=1024, this finds 800 and the next lookup returns 1024; with
  // neither key, the default passes through both. The pointer may lead into ini, so the result is
  // built under the lock.
  const char *value = ini.GetValue(section.c_str(), key.c_str(), defaultValue.c_str());
  value = ini.GetValue(section.c_str(), platformKey(key).c_str(), value);
  return STRING(value);
}

long ProfilePrivate::getLong(const STRING &section, const STRING &key, long defaultValue) const {
  std::shared_lock<std::shared_mutex> lock(mutex);
  long value = ini.GetLongValue(section.c_str(), key.c_str(), defaultValue);
  // A value that does not parse as a number counts as missing, so a malformed "win." entry falls
  // back to the plain key's value.
  return ini.GetLongValue(section.c_str(), platformKey(key).c_str(), value);
}

double ProfilePrivate::getFloat(const STRING &section, const STRING &key, double defaultValue) const {
  std::shared_lock<std::shared_mutex> lock(mutex);
  double value = ini.GetDoubleValue(section.c_str(), key.c_str(), defaultValue);
  return ini.GetDoubleValue(section.c_str(), platformKey(key).c_str(), value);
}

bool ProfilePrivate::getBool(const STRING &section, const STRING &key, bool defaultValue) const {
  std::shared_lock<std::shared_mutex> lock(mutex);
  bool value = ini.GetBoolValue(section.c_str(), key.c_str(), defaultValue);
  return ini.GetBoolValue(section.c_str(), platformKey(key).c_str(), value);
}

core::List<STRING> ProfilePrivate::getKeys(const STRING &section) const {
  core::List<STRING> result;
  std::shared_lock<std::shared_mutex> lock(mutex);
  CSimpleIniCaseA::TNamesDepend keys;
  ini.GetAllKeys(section.c_str(), keys);
  // GetAllKeys delivers names in key order; this sort restores the order of the file.
  keys.sort(CSimpleIniCaseA::Entry::LoadOrder());
  for (const auto &entry : keys)
    result.append(STRING(entry.pItem));
  return result;
}

void ProfilePrivate::setString(const STRING &section, const STRING &key, const STRING &value) {
  std::unique_lock<std::shared_mutex> lock(mutex);
  // The last argument forces replacement of an existing value. Setting a plain key does not change
  // what the getters return while its "win." key holds a valid value.
  ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, true);
}

Profile::Profile() : d(std::make_unique<ProfilePrivate>(this)) {}

Profile::Profile(const STRING &path) : d(std::make_unique<ProfilePrivate>(this)) {
  loaded = d->load(path);
  if (!loaded) {
    KLOG_ERROR << "Can't load ini file:" << path;
  }
}

// Defined here because unique_ptr needs the complete ProfilePrivate to delete it, and the header
// only declares that class.
Profile::~Profile() = default;

bool Profile::load(const STRING &path) {
  loaded = d->load(path);
  return loaded;
}

STRING Profile::getString(const STRING &section, const STRING &key, const STRING &defaultValue) const {
  return d->getString(section, key, defaultValue);
}

int Profile::getInt(const STRING &section, const STRING &key, int defaultValue) const {
  // long is 64-bit here; saturate as the 32-bit conversion of the original platform does.
  long value = d->getLong(section, key, defaultValue);
  // For example, 3000000000 gives 2147483647, where a bare cast would wrap to -1294967296.
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

float Profile::getFloat(const STRING &section, const STRING &key, float defaultValue) const {
  return static_cast<float>(d->getFloat(section, key, defaultValue));
}

bool Profile::getBool(const STRING &section, const STRING &key, bool defaultValue) const {
  return d->getBool(section, key, defaultValue);
}

core::List<STRING> Profile::getKeys(const STRING &section) const { return d->getKeys(section); }

void Profile::setString(const STRING &section, const STRING &key, const STRING &value) {
  d->setString(section, key, value);
}
