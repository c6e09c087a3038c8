// Profile: a read-only view of one INI file with typed getters and the "win." key override.
#pragma once

#include <memory>

#include "core/bytestring.h"
#include "core/list.h"

class ProfilePrivate;

class Profile {
public:
  // An empty document; load() may fill it later.
  Profile();
  // Reads the file once; on failure every getter returns its default.
  explicit Profile(const STRING &path);
  ~Profile();
  Profile(const Profile &) = delete;
  Profile &operator=(const Profile &) = delete;

  // A key "win." + key in the same section wins over key, which wins over the default.
  STRING getString(const STRING &section, const STRING &key, const STRING &defaultValue) const;
  int getInt(const STRING &section, const STRING &key, int defaultValue) const;
  float getFloat(const STRING &section, const STRING &key, float defaultValue) const;
  bool getBool(const STRING &section, const STRING &key, bool defaultValue) const;
  // Key names of the section in file order ("win." keys as names of their own).
  core::List<STRING> getKeys(const STRING &section) const;

  // Replaces the document with the file's content; the result becomes the loaded flag.
  bool load(const STRING &path);
  // Adds or replaces one value in memory; the file is never written.
  void setString(const STRING &section, const STRING &key, const STRING &value);

  bool isLoaded() const { return loaded; }

protected:
  std::unique_ptr<ProfilePrivate> d;
  bool loaded = false;
};
