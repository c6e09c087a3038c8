// Error records on the terminal: a person who starts the game by hand sees why it ended.
#pragma once

#include <cstdint>

namespace core {

// From the first call on, every record at level error (and fatal) is also written to standard error,
// one line each. Later calls change nothing.
void logErrorsToStandardError();

// How many lines this thread has written to standard error through the sink so far.
std::uint64_t standardErrorLines();

// While one that was made with `hold` true lives, this thread's records stay off standard error; the
// log file still takes them. For a line that would only repeat on the terminal a reason shown there.
class StandardErrorHold {
public:
  explicit StandardErrorHold(bool hold);
  ~StandardErrorHold();
  StandardErrorHold(const StandardErrorHold &) = delete;
  StandardErrorHold &operator=(const StandardErrorHold &) = delete;

private:
  bool previous_;
};

} // namespace core
