// Shared helpers: file and path tests, text conversions, local-time texts, clocks, random numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytestring.h"

namespace utils {

// Paths are Windows-style ("\" separators); lookups ignore letter case as Windows does.
bool fileExists(const STRING &path);
// The locale's folder + path when asked for and that file exists; otherwise path.
STRING localizedPath(const STRING &path, bool localized);
// A relative path gets the current folder and "\" in front; every "/" becomes "\".
STRING absolutePath(const STRING &path);
bool endsWithNoCase(const STRING &text, const STRING &suffix);
// An http or https address with something after the scheme (any letter case): the only kind of text
// handed to the system's opener, which must never be asked to start a program.
bool isWebAddress(const STRING &text);
// Creates every missing folder along the path; false when a part is a file or cannot be made.
bool createDirectories(const STRING &path);

STRING toString(int value);
// printf-style; texts of 4096 bytes or more are cut to 4095.
STRING format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One value formatted by a format text that comes from outside the program: at most one conversion,
// fitting the value (d i u x X o c for a number, s for a text; `text` null means a number), with
// flags, width and precision given by digits only, and "%%". False with the reason in `error` for
// anything else ("*", "%n", a second or mismatched conversion). The output is cut at 4095 bytes.
bool formatValue(const STRING &format, int number, const STRING *text, STRING &out, STRING &error);
// CRC-32 over the reflected table of 0xEDB88320, the register starting at 0 and never inverted;
// 0 for null bytes whatever the length.
std::uint32_t crc32(const void *bytes, std::size_t length);
// Local time "HH:MM:SS", with ".mmm" when asked.
STRING currentTimeString(bool withMilliseconds);
// Local date and time by strftime ("%Y-%m-%d" for an empty format); empty on failure.
STRING currentDateString(const STRING &format);

// Milliseconds since the first call (which returns 0), on the steady clock; wraps after 49.7 days.
std::uint32_t timeFromStartup();
// Seconds since 1970-01-01 00:00 UTC.
std::int64_t ticks();

// The process generator (MINSTD): 1 to 2147483646. Meant for the game-loop thread.
std::uint32_t random();
// 0 to max; 0 when max is 0xFFFFFFFF.
std::uint32_t random(std::uint32_t max);
// 0 to max from the Windows-compatible rand (at most 32768 distinct values); 0 for max < 0.
int randomInt(int max);
// 0 to max from the Windows-compatible rand.
float randomFloat(float max);

// Status value of script commands: 0 when the word is not zero, -1 when it is.
inline int signStatus(const int *word) { return *word != 0 ? 0 : -1; }

// The nearest whole value; halves go away from zero.
float roundf(float value);

// A multiplicative PCG generator: equal states draw equal numbers on every machine.
class FastRandom {
public:
  explicit FastRandom(std::uint64_t initialState) : state(initialState) {}
  // Uniform 0 to max; 0 when max is 0xFFFFFFFF.
  std::uint32_t next(std::uint32_t max);

  std::uint64_t state;

private:
  std::uint32_t draw();
};

namespace detail {
// currentTimeString for a given wall-clock time (exposed for tests).
STRING timeText(std::int64_t secondsSince1970, std::uint32_t nanoseconds, bool withMilliseconds);
} // namespace detail

} // namespace utils
