// libFuzzer target: any bytes as an INI profile, read through every getter.
#include <cstddef>
#include <cstdint>

#include "core/log.h"
#include "core/profile.h"
#include "fuzz/fuzz_file_support.h"

// Loads the input as a profile and reads the keys of four sections as string, int, float and bool,
// whether or not the value suits the type. Results are discarded, so only a crash or a sanitizer
// report marks an input as bad.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20)
    return 0;
  static const bool quiet = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    return true;
  }();
  (void)quiet;
  Profile profile;
  profile.load(fuzz::fileWith(data, size).c_str());
  for (const char *section : {"common", "", "video", "win"}) {
    for (const STRING &key : profile.getKeys(section)) {
      profile.getString(section, key, "none");
      profile.getInt(section, key, -1);
      profile.getFloat(section, key, -1.0f);
      profile.getBool(section, key, false);
    }
  }
  profile.setString("common", "added", "1");
  profile.getInt("common", "added", 0);
  return 0;
}
