// Start-up decisions of the renderer: may OpenGL ES 3 be used here, and the screen scale factor.
#pragma once

#include "core/bytestring.h"

class Profile;
struct ScreenInfo;

namespace core {
class IKVStore;
}

// True when OpenGL ES 3 must not be used on this machine (forced off, or its hardware blacklisted),
// from the settings store and the configuration's [graph] "OpenGLES3HadrdwareBlacklist".
bool isGles3Disabled();
// The same over the given store and blacklist text.
bool isGles3Disabled(core::IKVStore &settings, const STRING &blacklist);

// Computes the screen scale factor from the display record (width, full-screen resolution variant).
float calculateScreenScaleFactor(const ScreenInfo &display);
// The same for a display `width` pixels wide in full-screen resolution
// variant `variant`, reading the configuration file again, and publishes the logical widths in use.
float calculateScreenScaleFactor(unsigned int width, int variant);
// The same with the configuration given (null: not loaded, defaults apply).
float calculateScreenScaleFactor(unsigned int width, int variant, const Profile *configuration,
                                 core::IKVStore &settings);

// The process-wide screen scale factor: 1.0 until computed.
float screenScaleFactor();
