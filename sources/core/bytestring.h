// STRING: the engine's owning, NUL-terminated byte string.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <string_view>

class BaseStream;

class STRING {
public:
  STRING();
  STRING(const char *text);
  STRING(const char *data, unsigned int count);
  STRING(const char *first, const char *second);
  // The bytes of the view, zero bytes included.
  explicit STRING(std::string_view text);
  STRING(const STRING &other);
  STRING(STRING &&other) noexcept;
  ~STRING();

  STRING &operator=(const STRING &other);
  STRING &operator=(STRING &&other) noexcept;
  STRING &operator=(const char *text);

  void clear();
  void allocate(unsigned int count);
  void assign(const char *data, unsigned int count);
  void append(const char *data, unsigned int count);

  bool isEmpty() const;
  bool operator==(const STRING &other) const;
  bool operator==(const char *text) const;
  bool operator!=(const STRING &other) const;
  bool operator<(const STRING &other) const;
  std::uint32_t hash() const;
  bool contains(const char *needle) const;
  bool contains(const STRING &needle) const;
  // True for a TrueType or OpenType font file name.
  bool isFontFileName() const { return contains(".ttf") || contains(".otf"); }
  // True when the text begins with the prefix's bytes (every text begins with an empty prefix).
  bool startsWith(std::string_view prefix) const;
  int toInt() const;
  bool wildcardMatch(const STRING &pattern) const;

  STRING operator+(const STRING &other) const;
  STRING left(unsigned int count) const;
  STRING before(const char *needle) const;
  STRING after(const char *needle) const;
  STRING after(const STRING &needle) const;
  STRING toLower() const;
  STRING toUpper() const;
  std::list<STRING> split(const STRING &separator) const;

  int replace(const char *needle, const char *replacement);

  void readLine(BaseStream *stream);
  bool loadFile(const STRING &path);

  const char *c_str() const { return data_; }
  // Writable bytes; the shared empty buffer must not be written through it.
  char *data() { return data_; }
  unsigned int length() const { return length_; }
  unsigned int capacity() const { return capacity_; }
  // True while the string points at the process-wide empty buffer.
  bool isShared() const;

  static const STRING &emptyString();

private:
  // Copies n bytes into a fresh block sized for n, then releases the old one (p may point into it).
  void reallocateWith(const char *p, std::uint32_t n);
  void release();

  char *data_;
  std::uint32_t length_;
  std::uint32_t capacity_;
};

STRING operator+(const char *text, const STRING &string);
std::ostream &operator<<(std::ostream &out, const STRING &string);

// One length-prefixed string: 32-bit little-endian byte count, then the bytes.
bool readString(BaseStream &stream, STRING &target);
// Scratch text shared by scripts, menus and sprites.
STRING &sharedText();
void writeSharedText(BaseStream *stream);

template <>
struct std::hash<STRING> {
  std::size_t operator()(const STRING &s) const noexcept { return s.hash(); }
};
