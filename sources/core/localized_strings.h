// The application's table of localised strings ("strings.ini"), for the units below the application.
#pragma once

#include "core/profile.h"

namespace core {

// The running application's string table; null while there is none.
Profile *localizedStrings();
// Set by the application for its lifetime; clearing names null.
void setLocalizedStrings(Profile *strings);

} // namespace core
