// Error records on the terminal: a person who starts the game by hand sees why it ended.
#pragma once

namespace core {

// From the first call on, every record at level error (and fatal) is also written to standard error,
// one line each. Later calls change nothing.
void logErrorsToStandardError();

} // namespace core
