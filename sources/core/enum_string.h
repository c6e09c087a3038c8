// Names compared by the hash of their lower-cased text: script functions, commands, events.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/bytestring.h"

namespace upal {

// The STRING hash of the text with ASCII letters lower-cased (bytes taken as signed chars), so
// names that differ only in letter case hash alike.
constexpr std::uint32_t nameHash(std::string_view text) {
  std::uint32_t h = 0;
  for (char c : text) {
    if (c == '\0')
      break;
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    h = h * 0x1003Fu + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return h;
}

// Tag is only there to keep the tables of different users apart.
template <class Tag>
class EnumString {
public:
  struct Literal {};

  // The name as given (case kept) and the hash of its lower-cased text.
  explicit EnumString(const char *text) : name_(std::make_shared<STRING>(text)), hash_(name_->toLower().hash()) {}
  // For handlers that hashed the name themselves by the same rule.
  EnumString(const char *text, unsigned int hash) : name_(std::make_shared<STRING>(text)), hash_(hash) {}
  // A compile-time name: the text stays a static literal.
  constexpr EnumString(Literal, const char *literal) : literal_(literal), hash_(nameHash(literal)) {}

  STRING str() const { return name_ ? *name_ : STRING(literal_); }
  std::uint32_t hash() const { return hash_; }

  // Names match when their case-blind hashes do.
  bool operator==(const EnumString &other) const { return hash_ == other.hash_; }
  // The strict match for names from outside data: equal hashes and equal lower-cased texts, so a
  // different name that happens to share the hash selects nothing.
  bool sameName(const EnumString &other) const {
    return hash_ == other.hash_ && str().toLower() == other.str().toLower();
  }

private:
  const char *literal_ = nullptr;
  std::shared_ptr<STRING> name_;
  std::uint32_t hash_ = 0;
};

} // namespace upal
