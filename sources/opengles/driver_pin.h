// Keeps the GL driver loaded for the process's life in leak-checked builds.
#pragma once

namespace opengles {

void pinDriverForLeakChecks();

} // namespace opengles
