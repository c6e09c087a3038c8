// Shared helpers: paths over the case-blind lookup, time texts, the steady game clock, generators.
#include "core/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/locale.h"
#include "winapi/crt.h"
#include "winapi/path.h"

namespace utils {
namespace {

// Answers questions about files and folders, rewrites Windows-style paths, and supplies formatted
// texts, clocks and random draws. File tests go through hostPath, which turns the program's path
// into the one given to the system. createDirectories builds on absolutePath, canonical and the
// same file tests, walking the path one folder at a time. The draws come from three separate
// sources: a process-wide state seeded from the startup clock, winapi::rand, and the state inside
// each FastRandom. The startup clock and the process-wide state live in function statics that are
// set on first use.
bool statPath(const STRING &path, struct stat &info) {
  if (path.isEmpty()) {
    return false;
  }
  return stat(winapi::hostPath(path.c_str()).c_str(), &info) == 0;
}

bool isFolder(const STRING &path) {
  struct stat info {};
  return statPath(path, info) && S_ISDIR(info.st_mode);
}

// The shell's test: rooted ("\x", "/x") or drive ("C:...") paths are absolute.
bool isRelative(const char *path) {
  if (path[0] == '\\' || path[0] == '/') {
    return false;
  }
  const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return !(letter && path[1] == ':');
}

// Removes "." and ".." parts lexically, as the shell's canonicalisation does; ".." never climbs
// above the root or the drive.
std::string canonical(const std::string &path) {
  // The pieces between separators form a stack: "C:\a\.\b\..\c" pushes "C:", "a" and "b", drops
  // "b" at "..", then pushes "c", giving "C:\a\c".
  std::vector<std::string> parts;
  std::string head;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '\\') {
    head = "\\";
    start = 1;
  }
  bool trailing = false;
  // The <= allows one more pass when the text ends in a separator; that empty last piece is what
  // sets trailing.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string part = path.substr(start, end - start);
    trailing = part.empty() && end == path.size();
    if (part == "..") {
      if (!parts.empty() && !(parts.size() == 1 && head.empty() && parts[0].size() == 2 && parts[0][1] == ':')) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = head;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) {
      out += '\\';
    }
    out += parts[i];
  }
  if (trailing && !parts.empty()) {
    out += '\\';
  }
  return out;
}

// The mask keeps the seed below 2^30, inside the generator's range. When this is the first use of
// the clock it reads 0, and the seed becomes 1.
std::int32_t minstdSeed() {
  // A zero state would stay zero forever.
  const auto seed = static_cast<std::int32_t>(timeFromStartup() & 0x3FFFFFFF);
  return seed == 0 ? 1 : seed;
}

} // namespace

// True for folders as well, since a successful stat is enough; createDirectories therefore asks
// isFolder next.
bool fileExists(const STRING &path) {
  struct stat info {};
  return statPath(path, info);
}

STRING localizedPath(const STRING &path, bool localized) {
  if (localized) {
    if (const core::Locale *locale = core::AutoSingleton<core::Locale>::instancePtr()) {
      STRING candidate = locale->folder() + path;
      if (fileExists(candidate)) {
        return candidate;
      }
    }
  }
  return path;
}

STRING absolutePath(const STRING &path) {
  std::string result = path.c_str();
  if (isRelative(path.c_str())) {
    std::vector<char> cwd(4096);
    // getcwd reports ERANGE when the buffer is too small, so the buffer doubles until the folder
    // fits. Another failure leaves an empty folder text, and "a" then becomes "\a".
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) {
        cwd.assign(1, 0);
        break;
      }
      cwd.resize(cwd.size() * 2);
    }
    result = std::string(cwd.data()) + "\\" + result;
  }
  for (char &c : result) {
    if (c == '/') {
      c = '\\';
    }
  }
  return STRING(result.c_str());
}

bool isWebAddress(const STRING &text) {
  const std::string s(text.c_str());
  const auto startsWith = [&](const char *prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    // A text no longer than the prefix fails, which demands something after the scheme and also
    // keeps the loop inside the text.
    if (s.size() <= n)
      return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
        return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

bool endsWithNoCase(const STRING &text, const STRING &suffix) {
  const std::uint32_t n = suffix.length();
  if (n == 0) {
    return true;
  }
  const std::uint32_t from = text.length() > n ? text.length() - n : 0;
  return STRING(text.c_str() + from).toLower() == suffix.toLower();
}

bool createDirectories(const STRING &path) {
  // Resolving ".." first avoids making folders the path only passes through: "\a\b\..\c" needs
  // "\a" and "\a\c", not "\a\b".
  const std::string full = canonical(absolutePath(path).c_str());
  std::string prefix;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string::npos) {
      end = full.size();
    }
    if (start != 0) {
      prefix += '\\';
    }
    prefix.append(full, start, end - start);
    start = end + 1;
    // When end is 0 the prefix is still empty, so this test has to come before back().
    if (end == 0 || prefix.back() == '\\') {
      continue; // the root, or a trailing separator
    }
    const STRING folder(prefix.c_str());
    if (fileExists(folder)) {
      if (!isFolder(folder)) {
        return false;
      }
      continue;
    }
    const std::string host = winapi::hostPath(prefix);
    // Someone else may create it in between; that counts as success.
    if (mkdir(host.c_str(), 0777) != 0 && !(errno == EEXIST && isFolder(folder))) {
      return false;
    }
  }
  return true;
}

STRING toString(int value) { return STRING(std::to_string(value).c_str()); }

STRING format(const char *format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written < 0) {
    return STRING();
  }
  return STRING(buffer);
}

namespace detail {
STRING timeText(std::int64_t secondsSince1970, std::uint32_t nanoseconds, bool withMilliseconds) {
  const auto seconds = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    return STRING();
  }
  char text[32];
  // strftime returns 8 here, so the milliseconds start on its terminating NUL; 123456789 ns adds
  // ".123".
  std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  if (withMilliseconds) {
    std::snprintf(text + n, sizeof text - n, ".%03u", (nanoseconds / 1000000u) % 1000u);
  }
  return STRING(text);
}
} // namespace detail

STRING currentTimeString(bool withMilliseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return detail::timeText(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec), withMilliseconds);
}

STRING currentDateString(const STRING &format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    return STRING();
  }
  char text[256];
  // strftime returns 0 and leaves the buffer undefined when the text does not fit; passing n as
  // the length turns that into an empty text.
  const std::size_t n = std::strftime(text, sizeof text, format.isEmpty() ? "%Y-%m-%d" : format.c_str(), &local);
  return STRING(text, static_cast<unsigned int>(n));
}

std::uint32_t timeFromStartup() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // The clock is read before start is set, so the call that sets it finds both equal and returns
  // 0.
  static const milliseconds start = now;
  // A thread that read the clock just before the first call set the start.
  return now > start ? static_cast<std::uint32_t>((now - start).count()) : 0;
}

std::int64_t ticks() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::uint32_t random() {
  static std::atomic<std::int32_t> state{minstdSeed()};
  // Schrage's method: 48271 * state mod (2^31 - 1) without overflow.
  std::int32_t s = state.load(std::memory_order_relaxed);
  // 2147483647 is 48271 * 44488 + 3399, so both products fit in 32 bits. State 44488 gives 0 -
  // 3399, which the next step lifts to 2147480248.
  s = 48271 * (s % 44488) - 3399 * (s / 44488);
  if (s < 0) {
    s += 2147483647;
  }
  state.store(s, std::memory_order_relaxed);
  return static_cast<std::uint32_t>(s);
}

std::uint32_t random(std::uint32_t max) {
  const std::uint32_t bound = max + 1;
  // Drawn before the bound is tested, so the generator moves on one step even when the result is
  // the fixed 0.
  const std::uint32_t value = random();
  return bound == 0 ? 0 : value % bound;
}

int randomInt(int max) {
  if (max < 0) {
    return 0;
  }
  // The 64-bit sum keeps max + 1 from overflowing at 2147483647.
  const int r = static_cast<int>(winapi::rand() % (static_cast<std::int64_t>(max) + 1));
  if (max < 32768) {
    return r;
  }
  // rand gives at most 32767: stretch the draw over the range.
  const double stretched = static_cast<double>(static_cast<float>(r) * static_cast<float>(max)) / 32767.0;
  // A large max can round up as a float, so the result is held at max before the cast. With max
  // 65534 a draw of 1 gives 2 and 32767 gives 65534.
  return stretched >= max ? max : static_cast<int>(stretched);
}

float randomFloat(float max) {
  return static_cast<float>(static_cast<double>(static_cast<float>(winapi::rand()) * max) / 32767.0);
}

float roundf(float value) { return std::round(value); }

std::uint32_t FastRandom::draw() {
  // The output is mixed from the state before the multiplication. Its top three bits choose a
  // shift of 22 to 29, and the cast keeps the low 32 bits.
  const std::uint64_t old = state;
  state = old * 6364136223846793005ULL;
  return static_cast<std::uint32_t>(((old >> 22) ^ old) >> (22 + (old >> 61)));
}

std::uint32_t FastRandom::next(std::uint32_t max) {
  const std::uint32_t bound = max + 1;
  // The high half of the product is the result. With max 0xFFFFFFFF the bound wraps to 0, so the
  // product and the result are 0 and nothing is redrawn.
  std::uint64_t m = std::uint64_t{draw()} * bound;
  auto low = static_cast<std::uint32_t>(m);
  if (low < bound) {
    // Rejection keeps the draw uniform; bound is not 0 here.
    const std::uint32_t threshold = (0u - bound) % bound;
    // threshold equals 2^32 mod bound. For max 9 it is 6: a draw of 0x80000000 leaves a low half
    // of 0 and is repeated, while 0x80000001 leaves 10 and yields 5.
    while (low < threshold) {
      m = std::uint64_t{draw()} * bound;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

} // namespace utils
