// The equipment fuzz target's input: a run of record commands as the level script gives them.
// Each command is one byte (its number modulo CommandCount picks 199, 200, 201, 202, 211 or a game
// item's step: a unit taking up the current record, selecting, unselecting or dropping an item)
// followed by its operands; an integer is one byte (0..239 read as byte - 8) or 0xF0 and four bytes little-endian;
// a name is a length byte (modulo 8) and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_equipment {

enum Command : std::uint8_t {
  Insert = 0,
  SetField = 1,
  FieldByName = 2,
  FieldByPlace = 3,
  ItemIndex = 4,
  GameItemStep = 5,
  CommandCount
};
// The game-item steps (operand modulo 4), on the item in holder `slot` modulo HeldItems.
enum ItemStep : std::uint8_t { TakeUp = 0, Select = 1, Unselect = 2, Drop = 3 };
constexpr int HeldItems = 4;

class Reader {
public:
  Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int integer() {
    const std::uint8_t b = byte();
    if (b < 0xF0)
      return int(b) - 8;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= std::uint32_t(byte()) << (8 * i);
    return std::int32_t(v);
  }
  std::string name() {
    std::string out;
    for (int n = byte() % 8; n > 0 && !done(); --n)
      out.push_back(char(byte()));
    return out;
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The writer of the same form, for the seeds.
class Writer {
public:
  Writer &command(Command c) {
    bytes.push_back(c);
    return *this;
  }
  Writer &byte(std::uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  Writer &integer(int v) {
    if (v >= -8 && v < 0xF0 - 8) {
      bytes.push_back(std::uint8_t(v + 8));
      return *this;
    }
    bytes.push_back(0xF0);
    for (int i = 0; i < 4; ++i)
      bytes.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
    return *this;
  }
  Writer &name(const std::string &text) {
    bytes.push_back(std::uint8_t(text.size() % 8));
    bytes.insert(bytes.end(), text.begin(), text.begin() + std::ptrdiff_t(text.size() % 8));
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

} // namespace fuzz_equipment
