// Error records a game wrote: the records at level error and fatal that the game also writes on its standard
// error (each ends with the error suffix " in '<signature>' <path> at <line>"), and the "[E] " and "[F] " lines of
// its log. A normal end of game writes none.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/game_driver.h"

namespace e2e {

// The lines of `text` that are error records; empty when there are none.
inline std::string errorRecordLines(const std::string &text) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    const std::size_t quote = line.rfind("' <");
    const bool suffix = quote != std::string::npos && line.rfind(" in '", quote) != std::string::npos &&
                        line.find("> at ", quote) != std::string::npos;
    // A log line carries its level in its tag; on stderr only error records carry the suffix.
    const bool tagged = line.size() > 4 && line[0] == '[' && line[2] == ']' && line[3] == ' ';
    const bool logged = line.rfind("[E] ", 0) == 0 || line.rfind("[F] ", 0) == 0;
    if (logged || (!tagged && suffix))
      found += line + "\n";
  }
  return found;
}

// After a normal end of game (the window closed, the game ended with 0): no error record on its standard
// error, nor in its log.
inline void expectNoErrorRecords(const Game &game) {
  EXPECT_EQ(errorRecordLines(game.stderrText()), "") << "error records on stderr";
  EXPECT_EQ(errorRecordLines(game.log()), "") << "error records in the log";
}

} // namespace e2e
