// The equipment fuzz target's input: a run of record commands as the level script gives them.
// Each command is one byte (its number modulo CommandCount picks 199, 200, 201, 202, 211, a game
// item's step: a unit taking up the current record, selecting, unselecting or dropping an item, or 208)
// followed by its operands; an integer is one byte (0..239 read as byte - 8) or 0xF0 and four bytes
// little-endian; a name is a length byte (modulo 32, so that quest and sentence names fit) and that
// many bytes.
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
  Quest = 6,
  CommandCount
};
// The game-item steps (operand modulo 4), on the item in holder `slot` modulo HeldItems.
enum ItemStep : std::uint8_t { TakeUp = 0, Select = 1, Unselect = 2, Drop = 3 };
constexpr int HeldItems = 4;

// The quest command's operations (a byte picks one modulo the count); 115 queues a dialog for a
// speaker of the target's own, 116 takes that speaker away.
constexpr int QuestOperations[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   100, 101,
                                   102, 103, 104, 105, 106, 107, 108, 200, 201, 115, 116};
constexpr int QuestOperationCount = int(sizeof(QuestOperations) / sizeof(QuestOperations[0]));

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
    for (int n = byte() % 32; n > 0 && !done(); --n)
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
  // A quest command: the operation's place in the table, three integers and a text.
  Writer &quest(int operation, int a, int b = 0, int c = 0, const std::string &text = "") {
    command(Quest);
    for (int i = 0; i < QuestOperationCount; ++i)
      if (QuestOperations[i] == operation)
        bytes.push_back(std::uint8_t(i));
    return integer(a).integer(b).integer(c).name(text);
  }
  Writer &name(const std::string &text) {
    bytes.push_back(std::uint8_t(text.size() % 32));
    bytes.insert(bytes.end(), text.begin(), text.begin() + std::ptrdiff_t(text.size() % 32));
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

} // namespace fuzz_equipment
