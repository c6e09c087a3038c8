// The OpenGL ES 3 permission of this machine and the screen scale factor.
#include "opengles/gles3_decision.h"

#include <algorithm>
#include <atomic>

#include "core/configuration.h"
#include "core/kv_store.h"
#include "core/log.h"
#include "core/profile.h"
#include "settings/registry.h"
#include "core/screen_info.h"
#include "core/utils.h"

namespace {

// A function-local static is built on first use, so the factor can be read even during static
// initialisation. Being atomic, it can be read on one thread while another computes it.
std::atomic<float> &scaleFactor() {
  static std::atomic<float> factor{1.0f};
  return factor;
}

} // namespace

// Tests the forced setting and the remembered blacklist result first, and searches the blacklist
// text only when neither decides.
bool isGles3Disabled(core::IKVStore &settings, const STRING &blacklist) {
  STRING forceKey = "force.gles2.render";
  const STRING hash = settings.getString("temp.cpuinfo.hardware_hash", "");
  if (!hash.isEmpty()) {
    KLOG_DEBUG << "Use hardware oriented force GLES3 disabler";
    // With a hash of "ab12" the key becomes "force.gles2.render.ab12"; the plain key is then not
    // read at all.
    forceKey = forceKey + "." + hash;
  }
  const bool blacklisted = settings.getInt("in.gles3.hadrdware.blacklist", 0) == 1;
  if (blacklisted)
    settings.setInt("temp.hardware.support.gles3.render", 0);
  if (settings.getInt(forceKey, 0) == 1 || blacklisted)
    return true;

  const STRING hardware = settings.getString("temp.cpuinfo.hardware", "");
  const STRING lowered = hardware.toLower();
  // Parts match anywhere inside the hardware name. Only that name is lowered, so blacklist entries
  // have to be written in lower case.
  for (const STRING &part : blacklist.split(",")) {
    // An empty part (a stray comma) would match every machine.
    if (part.isEmpty() || !lowered.contains(part))
      continue;
    KLOG_DEBUG << "Disable GLES3 by blacklist value: '" << part.c_str() << "', (" << hardware.c_str() << ")";
    // Remembers the match in the store: later calls return at the test above, even if the entry
    // has since left the blacklist.
    settings.setInt("in.gles3.hadrdware.blacklist", 1);
    return true;
  }
  return false;
}

bool isGles3Disabled() {
  const STRING blacklist = core::Configuration::instance().getString("graph", "OpenGLES3HadrdwareBlacklist", "");
  return isGles3Disabled(core::Registry::instance(), blacklist);
}

// The factor only ever shrinks: with a maximum of 1280, a 1920 wide display gives 1280 / 1920 =
// 0.667, and a 1024 wide one gives 1.0. The minimum width does not enter the factor; it is only
// published.
float calculateScreenScaleFactor(unsigned int width, int variant, const Profile *configuration,
                                 core::IKVStore &settings) {
  float maxWidth = 1280.0f;
  float minWidth = 720.0f;
  if (configuration && configuration->isLoaded()) {
    minWidth = float(configuration->getInt("graph", "MinWidth", 720));
    static const char *const maxKeys[] = {"MaxWidth", "MaxWidth1", "MaxWidth2"};
    // A variant outside 0 to 2 keeps the default of 1280, which also guards the array index.
    if (variant >= 0 && variant <= 2)
      maxWidth = float(configuration->getInt("graph", maxKeys[variant], 1280));
    configuration->getInt("graph", "UseDiagonalBasedResolution", 1);
  }
  const float displayWidth = float(width);
  // A width of 0 gives 1.0 instead of dividing by zero.
  const float factor = width == 0 ? 1.0f : std::min(displayWidth, maxWidth) / displayWidth;
  scaleFactor().store(factor);
  KLOG_DEBUG << "Current scale factor: " << factor;
  settings.setInt("temp.scale.max.width", int(maxWidth));
  settings.setInt("temp.scale.min.width", int(minWidth));
  return factor;
}

float calculateScreenScaleFactor(unsigned int width, int variant) {
  const Profile configuration(utils::localizedPath(core::Configuration::fileName(), true));
  return calculateScreenScaleFactor(width, variant, &configuration, core::Registry::instance());
}

float calculateScreenScaleFactor(const ScreenInfo &display) {
  return calculateScreenScaleFactor(static_cast<unsigned int>(display.width), display.fullScreenVariant);
}

float screenScaleFactor() { return scaleFactor().load(); }
