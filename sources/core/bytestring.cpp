// STRING: storage rule, comparisons, hash, searches, splitting, wildcards and stream reads.
#include "core/bytestring.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "core/fstream.h"
#include "core/stream.h"

namespace {

// The one process-wide empty buffer; only ever holds its own 0.
char g_emptyBuffer[1] = {0};

// Largest count whose block size ((n + 1) | 15) + 1 still fits in 32 bits.
constexpr std::uint32_t kMaxCount = 0xFFFFFFEFu;

// Room for n characters and a terminator, rounded to a multiple of 16: 14 gives 16, while 15
// already gives 32.
std::uint32_t blockSizeFor(std::uint32_t n) {
  if (n > kMaxCount) {
    throw std::length_error("STRING: text too long");
  }
  return ((n + 1) | 15) + 1;
}

// Throws instead of cutting a 64-bit length down to 32 bits.
std::uint32_t textLength(const char *text) {
  const std::size_t n = std::strlen(text);
  if (n > kMaxCount) {
    throw std::length_error("STRING: text too long");
  }
  return static_cast<std::uint32_t>(n);
}

// Like the Windows C runtime's atoi: decimal, saturating at the int range.
int decimalValue(const char *text) {
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT_MAX) {
    return INT_MAX;
  }
  if (v < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(v);
}

// Like sscanf("%i") into an int: any base prefix, the value taken modulo 2^32 (0xFFFFFFFF gives -1).
int prefixedValue(const char *text) {
  const long long v = std::strtoll(text, nullptr, 0);
  if (v == LLONG_MAX || v == LLONG_MIN) {
    // Past 64 bits: fall back to the unsigned reading, still modulo 2^32.
    return static_cast<int>(static_cast<std::uint32_t>(std::strtoull(text, nullptr, 0)));
  }
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

// Tells whether p points into the string's own block. A capacity of 0 means the shared empty
// buffer, which has no block of its own.
bool inBlock(const char *p, const char *block, std::uint32_t capacity) {
  return capacity != 0 && p >= block && p < block + capacity;
}

} // namespace

// An empty string needs no allocation. data_ is never null, so the C string calls below work
// without a test, and capacity 0 marks the shared buffer.
STRING::STRING() : data_(g_emptyBuffer), length_(0), capacity_(0) {}

STRING::STRING(const char *text) : STRING() {
  if (text != nullptr && *text != 0) {
    assign(text, textLength(text));
  }
}

// Copies count bytes without looking for a 0. Bytes behind an embedded 0 are stored and counted in
// the length, but comparisons and searches stop at that 0.
STRING::STRING(const char *data, unsigned int count) : STRING() {
  if (count != 0) {
    assign(data, count);
  }
}

STRING::STRING(std::string_view text) : STRING() {
  if (text.size() > kMaxCount) {
    throw std::length_error("STRING: text too long");
  }
  if (!text.empty()) {
    assign(text.data(), static_cast<unsigned int>(text.size()));
  }
}

// Joins two texts in a single allocation. Neither pointer may be null, since both lengths are
// measured at once.
STRING::STRING(const char *first, const char *second) : STRING() {
  const std::uint32_t a = textLength(first);
  const std::uint32_t b = textLength(second);
  // Added in 64 bits, so the sum cannot wrap before it is compared.
  if (a + std::uint64_t{b} > kMaxCount) {
    throw std::length_error("STRING: text too long");
  }
  if (a + b == 0) {
    return;
  }
  allocate(a + b);
  std::memcpy(data_, first, a);
  std::memcpy(data_ + a, second, b);
  length_ = a + b;
  data_[length_] = 0;
}

STRING::STRING(const STRING &other) : STRING() {
  if (other.length_ != 0) {
    assign(other.data_, other.length_);
  }
}

// The source is put back on the shared buffer, so its destructor does not free the block that now
// belongs here.
STRING::STRING(STRING &&other) noexcept : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
  other.data_ = g_emptyBuffer;
  other.length_ = 0;
  other.capacity_ = 0;
}

STRING::~STRING() { release(); }

void STRING::release() {
  // The shared buffer is static storage and must not reach delete[].
  if (data_ != g_emptyBuffer) {
    delete[] data_;
  }
  data_ = g_emptyBuffer;
  length_ = 0;
  capacity_ = 0;
}

STRING &STRING::operator=(const STRING &other) {
  if (this == &other) {
    return *this;
  }
  // Assigning an empty string gives the block back, whereas assign() with a count of 0 keeps it
  // for reuse.
  if (other.length_ == 0) {
    release();
  } else {
    assign(other.data_, other.length_);
  }
  return *this;
}

STRING &STRING::operator=(STRING &&other) noexcept {
  // Without this test a self-move would free the block and then take it over.
  if (this != &other) {
    release();
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_ = g_emptyBuffer;
    other.length_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

STRING &STRING::operator=(const char *text) {
  if (text == nullptr || *text == 0) {
    release();
  } else {
    assign(text, textLength(text));
  }
  return *this;
}

void STRING::clear() { release(); }

// Drops the old text and leaves length_ at 0; the caller fills the bytes, writes the terminator
// and sets the length. The source of those bytes must not lie in the old block, which is freed
// first.
void STRING::allocate(unsigned int count) {
  release();
  if (count == 0) {
    return;
  }
  const std::uint32_t size = blockSizeFor(count);
  data_ = new char[size];
  data_[0] = 0;
  capacity_ = size;
}

void STRING::reallocateWith(const char *p, std::uint32_t n) {
  const std::uint32_t size = blockSizeFor(n);
  char *block = new char[size];
  // Copied before release(), because p may point into the block that is about to be freed.
  std::memcpy(block, p, n);
  block[n] = 0;
  release();
  data_ = block;
  length_ = n;
  capacity_ = size;
}

void STRING::assign(const char *data, unsigned int count) {
  if (count == 0) {
    // The shared buffer is left unwritten, as all empty strings look at it.
    if (data_ != g_emptyBuffer) {
      length_ = 0;
      data_[0] = 0;
    }
    return;
  }
  // With capacity 0 this holds for any non-zero count, so text is not copied into the shared
  // buffer.
  if (capacity_ < std::uint64_t{count} + 1) {
    reallocateWith(data, count);
    return;
  }
  // memmove, because the source may be a part of this very string.
  std::memmove(data_, data, count);
  length_ = count;
  data_[length_] = 0;
}

void STRING::append(const char *data, unsigned int count) {
  if (count == 0) {
    return;
  }
  if (isEmpty()) {
    assign(data, count);
    return;
  }
  // Counts the terminator as well, in 64 bits so that the sum cannot wrap.
  const std::uint64_t needed = std::uint64_t{length_} + count + 1;
  if (needed - 1 > kMaxCount) {
    throw std::length_error("STRING: text too long");
  }
  if (capacity_ < needed) {
    // Grows to the rounded size and not by doubling, so many small appends reallocate about once
    // per 16 bytes.
    const std::uint32_t size = blockSizeFor(static_cast<std::uint32_t>(needed - 1));
    char *block = new char[size];
    std::memcpy(block, data_, length_);
    std::memcpy(block + length_, data, count);
    // Taken before release(), which sets length_ to 0; the copies above also have to come first,
    // as data may lie in the old block.
    const std::uint32_t total = length_ + count;
    release();
    data_ = block;
    length_ = total;
    capacity_ = size;
    data_[length_] = 0;
    return;
  }
  std::memmove(data_ + length_, data, count);
  length_ += count;
  data_[length_] = 0;
}

// An allocated block can hold an empty text, so a string may be empty without being shared.
bool STRING::isEmpty() const { return length_ == 0 || data_ == g_emptyBuffer; }

bool STRING::isShared() const { return data_ == g_emptyBuffer; }

// Compares up to the first 0 byte and ignores length_, so two strings that differ after an
// embedded 0 are equal.
bool STRING::operator==(const STRING &other) const { return std::strcmp(data_, other.data_) == 0; }

// A null pointer compares like an empty text.
bool STRING::operator==(const char *text) const { return std::strcmp(data_, text != nullptr ? text : "") == 0; }

bool STRING::operator!=(const STRING &other) const { return !(*this == other); }

// strcmp compares bytes as unsigned char.
bool STRING::operator<(const STRING &other) const { return std::strcmp(data_, other.data_) < 0; }

std::uint32_t STRING::hash() const {
  std::uint32_t h = 0;
  for (const char *p = data_; *p != 0; ++p) {
    // Bytes are sign-extended: 0xE9 adds -23, not 233. Reading them as unsigned would change the
    // hash of any text with bytes above 0x7F.
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    // The multiplier is 65599 and the sum wraps at 32 bits: "ab" gives 97 * 65599 + 98 = 6363201.
    h = h * 0x1003Fu + c;
  }
  return h;
}

// An empty needle is found in any string, a null one in none.
bool STRING::contains(const char *needle) const { return needle != nullptr && std::strstr(data_, needle) != nullptr; }

bool STRING::contains(const STRING &needle) const { return contains(needle.data_); }

bool STRING::startsWith(std::string_view prefix) const {
  return prefix.empty() || (prefix.size() <= length() && std::memcmp(data_, prefix.data(), prefix.size()) == 0);
}

int STRING::toInt() const {
  if (isEmpty()) {
    return 0;
  }
  // The string is not empty, so index 1 is at worst the terminator. "0x1F" gives 31, while "010"
  // is read as decimal and gives 10.
  if (data_[1] == 'x') {
    return prefixedValue(data_);
  }
  return decimalValue(data_);
}

// Matches the whole text against a pattern in which '?' stands for one character and '*' for any
// run, including none. It works without recursion by remembering the latest star.
bool STRING::wildcardMatch(const STRING &pattern) const {
  const char *s = data_;
  const char *p = pattern.data_;
  // Up to the first star there is nothing to retry, so a mismatch is final.
  while (*s != 0 && *p != '*') {
    if (*p != '?' && *p != *s) {
      return false;
    }
    ++p;
    ++s;
  }
  const char *starPattern = p;
  const char *starText = s;
  while (*s != 0) {
    if (*p == '*') {
      // A star at the end of the pattern accepts whatever text remains.
      if (*++p == 0) {
        return true;
      }
      starPattern = p;
      starText = s + 1;
    } else if (*p == '?' || *p == *s) {
      ++p;
      ++s;
    } else {
      // On a mismatch the star swallows one more character and matching restarts behind it. For
      // "abcbd" and "a*bd", the try at the first 'b' fails on 'c', and the one at the second 'b'
      // succeeds.
      p = starPattern;
      s = starText++;
    }
  }
  // Stars left over at the end of the text match nothing, so "ab" fits "ab*".
  while (*p == '*') {
    ++p;
  }
  return *p == 0;
}

STRING STRING::operator+(const STRING &other) const { return STRING(data_, other.data_); }

// A null text is turned into an empty one, since the joining constructor measures both pointers.
STRING operator+(const char *text, const STRING &string) { return STRING(text != nullptr ? text : "", string.c_str()); }

STRING STRING::left(unsigned int count) const { return STRING(data_, std::min<std::uint32_t>(count, length_)); }

STRING STRING::before(const char *needle) const {
  if (needle == nullptr) {
    return STRING();
  }
  const char *at = std::strstr(data_, needle);
  if (at == nullptr) {
    // Without the needle, before() returns the whole string and after() an empty one. For
    // "key=value" and "=", they give "key" and "value".
    return *this;
  }
  return STRING(data_, static_cast<std::uint32_t>(at - data_));
}

STRING STRING::after(const char *needle) const {
  if (needle == nullptr) {
    return STRING();
  }
  const char *at = std::strstr(data_, needle);
  if (at == nullptr) {
    return STRING();
  }
  return STRING(at + std::strlen(needle));
}

STRING STRING::after(const STRING &needle) const { return after(needle.data_); }

STRING STRING::toLower() const {
  STRING result(*this);
  for (std::uint32_t i = 0; i < result.length_; ++i) {
    char &c = result.data_[i];
    // Converts just the ASCII letters; other bytes, such as those of UTF-8 sequences, stay as they
    // are.
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

STRING STRING::toUpper() const {
  STRING result(*this);
  for (std::uint32_t i = 0; i < result.length_; ++i) {
    char &c = result.data_[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return result;
}

// Empty parts at the start and in the middle are kept, but a separator at the end adds none:
// "a,,b," gives "a", "" and "b".
std::list<STRING> STRING::split(const STRING &separator) const {
  std::list<STRING> parts;
  const std::size_t k = std::strlen(separator.data_);
  // An empty separator would match at p each time without moving it on, so the loop would not end.
  if (k == 0) {
    return parts;
  }
  const char *p = data_;
  while (*p != 0) {
    const char *at = std::strstr(p, separator.data_);
    if (at == nullptr) {
      parts.emplace_back(p);
      break;
    }
    if (at == p) {
      parts.push_back(emptyString());
    } else {
      parts.emplace_back(p, static_cast<std::uint32_t>(at - p));
    }
    p = at + k;
  }
  return parts;
}

// Replaces the first occurrence and returns 1, or 0 when there is none. A null replacement deletes
// the needle.
int STRING::replace(const char *needle, const char *replacement) {
  if (needle == nullptr) {
    return 0;
  }
  const char *at = std::strstr(data_, needle);
  if (at == nullptr) {
    return 0;
  }
  if (replacement == nullptr) {
    replacement = "";
  }
  // A replacement taken from this string's own block must survive the moves below.
  if (inBlock(replacement, data_, capacity_)) {
    const STRING copy(replacement);
    return replace(needle, copy.c_str());
  }
  const std::uint32_t i = static_cast<std::uint32_t>(at - data_);
  // Both lengths are taken before any byte moves, so the needle may come from this string's own
  // block.
  const std::uint32_t k = textLength(needle);
  const std::uint32_t r = textLength(replacement);
  if (r <= k) {
    // An empty needle with an empty replacement changes nothing, and the data may be the shared
    // buffer, which must not be written.
    if (k == 0) {
      return 1;
    }
    std::memcpy(data_ + i, replacement, r);
    // The extra byte carries the terminator along. Replacing "bcd" by "X" in "abcdef" moves three
    // bytes to index 2 and leaves "aXef" with length 4.
    std::memmove(data_ + i + r, data_ + i + k, length_ - i - k + 1);
    length_ -= k - r;
    return 1;
  }
  const std::uint64_t grown = std::uint64_t{length_} + (r - k);
  if (grown > kMaxCount) {
    throw std::length_error("STRING: text too long");
  }
  if (capacity_ >= grown + 1) {
    // When the text grows, the tail has to move first, or the replacement would overwrite its
    // beginning.
    std::memmove(data_ + i + r, data_ + i + k, length_ - i - k + 1);
    std::memcpy(data_ + i, replacement, r);
  } else {
    const std::uint32_t size = blockSizeFor(static_cast<std::uint32_t>(grown));
    char *block = new char[size];
    std::memcpy(block, data_, i);
    std::memcpy(block + i, replacement, r);
    std::memcpy(block + i + r, data_ + i + k, length_ - i - k + 1);
    const std::uint32_t oldLength = length_;
    release();
    data_ = block;
    length_ = oldLength;
    capacity_ = size;
  }
  length_ = static_cast<std::uint32_t>(grown);
  return 1;
}

// Reads up to a line feed, a 0 byte or a failed read, dropping carriage returns wherever they
// stand. An empty line and the end of the stream both leave the string empty, so the caller has to
// ask the stream which it was.
void STRING::readLine(BaseStream *stream) {
  clear();
  if (stream == nullptr) {
    return;
  }
  char buffer[255];
  std::uint32_t used = 0;
  for (;;) {
    char c = 0;
    if (stream->readExact(&c, 1) != 0 || c == '\n' || c == 0) {
      break;
    }
    if (c == '\r') {
      continue;
    }
    buffer[used++] = c;
    // Characters are gathered in pieces of 255, which spares an append for each one.
    if (used == sizeof buffer) {
      append(buffer, used);
      used = 0;
    }
  }
  append(buffer, used);
}

bool STRING::loadFile(const STRING &path) {
  clear();
  FSTREAM file(path, "rb");
  if (!file.isOpen()) {
    return false;
  }
  const std::uint32_t size = file.size();
  if (size == 0 || size > kMaxCount) {
    // An empty file counts as loaded, with an empty text; one that is too large is refused.
    return size == 0;
  }
  allocate(size);
  const std::uint32_t got = file.read(data_, size);
  // Terminated at the number of bytes read, which may be less than the file's size.
  data_[got] = 0;
  length_ = got;
  if (got == 0) {
    release();
  }
  file.close();
  return true;
}

const STRING &STRING::emptyString() {
  static const STRING empty;
  return empty;
}

std::ostream &operator<<(std::ostream &out, const STRING &string) { return out << string.c_str(); }

bool readString(BaseStream &stream, STRING &target) {
  unsigned char prefix[4];
  if (stream.read(prefix, 4) != 4) {
    return false;
  }
  // The length is little-endian and put together byte by byte, so the host's byte order does not
  // matter: 05 01 00 00 gives 261.
  const std::uint32_t n = std::uint32_t{prefix[0]} | std::uint32_t{prefix[1]} << 8 | std::uint32_t{prefix[2]} << 16 |
                          std::uint32_t{prefix[3]} << 24;
  // A length read from data is trusted only as far as the stream can back it.
  const std::uint32_t position = stream.tell();
  const std::uint32_t size = stream.size();
  const std::uint32_t left = position <= size ? size - position : 0;
  if (n > left) {
    return false;
  }
  if (n == 0) {
    target.clear();
    return true;
  }
  // Read into a temporary, so the target keeps its old text when the read fails.
  STRING bytes;
  bytes.allocate(n);
  if (stream.read(bytes.data(), n) != n) {
    return false;
  }
  bytes.data()[n] = 0;
  // Assigned as a C string because allocate() leaves the temporary's length at 0. The text
  // therefore ends at the first 0 byte: three stored bytes "ab" and 0 give length 2.
  target = bytes.c_str();
  return true;
}

STRING &sharedText() {
  static STRING text;
  return text;
}

void writeSharedText(BaseStream *stream) {
  if (stream == nullptr) {
    return;
  }
  const STRING &text = sharedText();
  // The terminator is written too, so readLine() can find the end of the text; an empty text is
  // written as a single 0 byte.
  stream->write(text.c_str(), text.length() + 1);
}
