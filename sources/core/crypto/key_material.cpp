// Key material of the settings ciphers: its text form, random making, and the installation's own file.
#include "core/crypto/key_material.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "core/log.h"

namespace core::crypto {

namespace {

// Turns key material to and from one line of hexadecimal fields, makes it at random, and keeps one
// copy on disk per installation. loadInstallationKeyMaterial drives the file work: it makes the
// folder, tries to read the file and, when that is missing or damaged, writes fresh material and
// links it into place. Reading goes through parseKeyMaterial and writing through
// formatKeyMaterial, so the two must agree on field order and separators. The caller's material is
// assigned only after a full parse or a finished write, so a failure leaves it as it was.
constexpr std::size_t MIN_STRING = 16;
constexpr std::size_t MAX_STRING = 256;
// Must stay between MIN_STRING and MAX_STRING, or a freshly written file would count as damaged at
// the next read.
constexpr std::size_t RANDOM_STRING = 32;
const char *const FILE_NAME = "settings.key";

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// After a bad digit, bytes holds the pairs read so far, so callers may use it only when the answer
// is true.
bool parseHex(const std::string &field, std::vector<unsigned char> &bytes) {
  if (field.empty() || field.size() % 2 != 0)
    return false;
  bytes.clear();
  for (std::size_t i = 0; i < field.size(); i += 2) {
    const int high = hexDigit(field[i]);
    const int low = hexDigit(field[i + 1]);
    if (high < 0 || low < 0)
      return false;
    // For example, "3F" gives 3 * 16 + 15 = 63.
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

void appendHex(std::string &text, const unsigned char *bytes, std::size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
}

void randomBytes(unsigned char *bytes, std::size_t count) {
  if (RAND_bytes(bytes, static_cast<int>(count)) != 1) {
    // OpenSSL seeds from the kernel; without it nothing below would be sound either.
    KLOG_FATAL << "No random bytes for the settings key";
    std::abort();
  }
}

// The mask leaves at most four octal digits, so the buffer has room to spare; mode 0600 gives
// "0600".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The key and its folder are the user's alone; a wider mode found is narrowed, with a warning.
void keepPrivate(const std::string &path, mode_t current, mode_t wanted, int fd) {
  if ((current & 07777) == wanted)
    return;
  // With a descriptor the change lands on the very file that was opened, even if the path has come
  // to name another. The folder is passed with -1 and goes by its path.
  if ((fd >= 0 ? fchmod(fd, wanted) : chmod(path.c_str(), wanted)) == 0) {
    KLOG_WARNING << "The settings key's " << (fd >= 0 ? "file " : "folder ") << path << " had mode " << octal(current)
                 << "; it is now " << octal(wanted);
  } else {
    KLOG_WARNING << "The settings key's " << (fd >= 0 ? "file " : "folder ") << path << " has mode " << octal(current)
                 << " and can't be changed to " << octal(wanted) << ": " << std::strerror(errno);
  }
}

// Makes each missing parent in turn: for "/a/b" it tries "/a", then "/a/b". Searching from at + 1
// steps over the leading slash.
bool makeFolder(const std::string &folder) {
  std::string path;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    path = folder.substr(0, at);
    if (path.empty())
      continue;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  // mkdir also answers EEXIST when a plain file has the name, so the result still has to be proved
  // a folder.
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  keepPrivate(folder, info.st_mode, 0700, -1);
  return true;
}

// The caller acts differently on each: MISSING leads to a new key, DAMAGED to moving the file
// aside first, and FAILED stops, so that a key which merely couldn't be read is not replaced.
enum class ReadResult { MISSING, VALID, DAMAGED, FAILED };

ReadResult readMaterialFile(const std::string &path, KeyMaterial &material) {
  // Not blocking: a named pipe at the path must not stall start-up.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT ? ReadResult::MISSING : ReadResult::FAILED;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    // close may change errno, which the caller puts in its log message.
    const int error = errno;
    close(fd);
    errno = error;
    return ReadResult::FAILED;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return ReadResult::DAMAGED;
  }
  keepPrivate(path, info.st_mode, 0600, fd);
  std::string text;
  char buffer[1024];
  ssize_t got;
  // The longest text without surrounding blanks is 8 + 1 + 2 + 4 * (1 + 512) = 2063 characters, so
  // the limit only keeps a huge file from being read whole.
  while ((got = read(fd, buffer, sizeof(buffer))) > 0 && text.size() < 16384)
    text.append(buffer, static_cast<std::size_t>(got));
  const bool failed = got < 0;
  close(fd);
  if (failed)
    return ReadResult::FAILED;
  return parseKeyMaterial(STRING(text), material) ? ReadResult::VALID : ReadResult::DAMAGED;
}

// Moves a damaged file aside under a free name so that nothing of it is lost.
bool keepAside(const std::string &path) {
  for (int n = 0; n < 100; ++n) {
    std::string aside = path + ".damaged";
    if (n > 0) {
      aside += '.';
      aside += std::to_string(n);
    }
    // link refuses a name already in use, where rename would replace it, so earlier damaged files
    // survive. The names tried are ".damaged", then ".damaged.1" up to ".damaged.99".
    if (link(path.c_str(), aside.c_str()) == 0) {
      unlink(path.c_str());
      KLOG_ERROR << "The settings key file is damaged; it is kept as " << aside << " and a new key is made";
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

// Writes the material under a temporary name and links it into place, so that of two processes
// making it at once exactly one wins and the other reads the winner's.
enum class WriteResult { WRITTEN, EXISTS, FAILED };

WriteResult writeMaterialFile(const std::string &folder, const std::string &path, const KeyMaterial &material) {
  std::string temporary = folder + "/" + FILE_NAME + ".XXXXXX";
  // mkstemp replaces the X's in place, so temporary holds the real name afterwards. It lies in the
  // same folder because a hard link can't cross file systems.
  const int fd = mkstemp(temporary.data());
  if (fd < 0)
    return WriteResult::FAILED;
  fchmod(fd, 0600);
  const STRING text = formatKeyMaterial(material);
  std::string line(text.c_str(), text.length());
  line += '\n';
  // The content is synced before the link below gives it its final name, so that name doesn't
  // appear on a half-written key.
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written) {
    unlink(temporary.c_str());
    return WriteResult::FAILED;
  }
  const int linked = link(temporary.c_str(), path.c_str());
  // Saved before unlink, which may overwrite errno; EEXIST is what tells a lost race from a real
  // failure.
  const int linkError = errno;
  unlink(temporary.c_str());
  if (linked != 0)
    return linkError == EEXIST ? WriteResult::EXISTS : WriteResult::FAILED;
  // Syncing the folder makes the new name itself last through a crash. The key is already in
  // place, so a failure here is not reported.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return WriteResult::WRITTEN;
}

} // namespace

bool parseKeyMaterial(const STRING &text, KeyMaterial &material) {
  std::string all(text.c_str(), text.length());
  // Trimming lets the newline that writeMaterialFile adds pass, as well as blanks around a
  // configured text.
  const auto first = all.find_first_not_of(" \t\r\n");
  const auto last = all.find_last_not_of(" \t\r\n");
  if (first == std::string::npos)
    return false;
  all = all.substr(first, last - first + 1);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = all.find(':', start);
    // At the last field colon is npos, and the huge count makes substr take the rest. Empty fields
    // are counted too and are refused later by parseHex.
    fields.push_back(all.substr(start, colon - start));
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  if (fields.size() != 6)
    return false;
  KeyMaterial parsed;
  std::vector<unsigned char> bytes;
  if (!parseHex(fields[0], bytes) || bytes.size() != 4)
    return false;
  std::copy(bytes.begin(), bytes.end(), parsed.guardWord.begin());
  if (!parseHex(fields[1], bytes) || bytes.size() != 1)
    return false;
  parsed.startByte = bytes[0];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!parseHex(fields[i + 2], parsed.strings[i]) || parsed.strings[i].size() < MIN_STRING ||
        parsed.strings[i].size() > MAX_STRING)
      return false;
  }
  material = parsed;
  return true;
}

STRING formatKeyMaterial(const KeyMaterial &material) {
  std::string text;
  appendHex(text, material.guardWord.data(), material.guardWord.size());
  text += ':';
  appendHex(text, &material.startByte, 1);
  for (const auto &bytes : material.strings) {
    text += ':';
    appendHex(text, bytes.data(), bytes.size());
  }
  return STRING(text);
}

KeyMaterial randomKeyMaterial() {
  KeyMaterial material;
  randomBytes(material.guardWord.data(), material.guardWord.size());
  randomBytes(&material.startByte, 1);
  for (auto &bytes : material.strings) {
    bytes.resize(RANDOM_STRING);
    randomBytes(bytes.data(), bytes.size());
  }
  return material;
}

const char *keyMaterialSection() { return "common"; }

const char *keyMaterialKey() { return "SettingsKey"; }

std::string installationKeyFolder() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, since the folder would then depend on the working
  // directory.
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd *user = getpwuid(getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
      return {};
    base = std::string(home) + "/.config";
  }
  return base + "/Korvane";
}

bool loadInstallationKeyMaterial(const std::string &folder, KeyMaterial &material) {
  if (folder.empty() || !makeFolder(folder)) {
    KLOG_ERROR << "Can't make the folder for the settings key: " << folder << ": " << std::strerror(errno);
    return false;
  }
  const std::string path = folder + "/" + FILE_NAME;
  // A repeat happens only when another process linked its file first; the next round then reads
  // that file. The limit keeps a file that keeps vanishing or turning up damaged from looping
  // forever.
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (readMaterialFile(path, material)) {
    case ReadResult::VALID: return true;
    case ReadResult::FAILED:
      KLOG_ERROR << "Can't read the settings key file " << path << ": " << std::strerror(errno);
      return false;
    case ReadResult::DAMAGED:
      if (!keepAside(path)) {
        KLOG_ERROR << "The settings key file " << path << " is damaged and can't be moved aside";
        return false;
      }
      break;
    case ReadResult::MISSING: break;
    }
    const KeyMaterial made = randomKeyMaterial();
    switch (writeMaterialFile(folder, path, made)) {
    case WriteResult::WRITTEN: material = made; return true;
    case WriteResult::EXISTS: continue;
    case WriteResult::FAILED:
      KLOG_ERROR << "Can't write the settings key file " << path << ": " << std::strerror(errno);
      return false;
    }
  }
  return false;
}

} // namespace core::crypto
