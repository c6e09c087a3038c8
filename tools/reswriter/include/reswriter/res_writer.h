// Builds tagged container files ("RES " and "RIFF" forms) byte by byte, for fixtures and demo content.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reswriter {

using Bytes = std::vector<std::uint8_t>;

// A four-character code as stored: "RES " is 52 45 53 20, i.e. 0x20534552 read little-endian.
// Shorter codes are padded with blanks; longer ones are cut to four characters.
std::uint32_t fourcc(std::string_view code);

// A float written where a format holds a whole number. A value no 32-bit integer holds (also NaN and
// the infinities, which tests write on purpose) becomes INT32_MIN, the x86 conversion's answer, so
// that readers see the same refused value on every machine; narrower fields keep its low bits.
std::int32_t wholeNumber(float value);

// Little-endian field writer for chunk and item contents.
class ByteBuilder {
public:
  ByteBuilder &u8(std::uint8_t value);
  ByteBuilder &u16(std::uint16_t value);
  ByteBuilder &u32(std::uint32_t value);
  ByteBuilder &i32(std::int32_t value);
  ByteBuilder &f32(float value);
  ByteBuilder &code(std::string_view fourCharacters);
  ByteBuilder &bytes(const Bytes &data);
  ByteBuilder &text(std::string_view data); // the bytes, no terminator
  ByteBuilder &fill(std::size_t count, std::uint8_t value = 0);
  // A 32-bit byte count followed by the bytes.
  ByteBuilder &sizedText(std::string_view data);

  const Bytes &data() const { return data_; }
  Bytes take() { return std::move(data_); }
  std::size_t size() const { return data_.size(); }

private:
  Bytes data_;
};

// One form: a signature, a size and a form type, then chunks. Each chunk is padded to an even
// length. Sizes are computed from the contents unless a test overrides them to make a broken file.
class ResWriter {
public:
  ResWriter(std::string_view signature, std::string_view formType);
  static ResWriter res(std::string_view formType) { return ResWriter("RES ", formType); }
  static ResWriter riff(std::string_view formType) { return ResWriter("RIFF", formType); }

  // A chunk of a "RES " form: short item header (the count), then the items.
  ResWriter &items(std::string_view tag, const std::vector<Bytes> &items);
  // The long item header: a negative lead word, a word kept uninterpreted, then the count.
  ResWriter &longItems(std::string_view tag, std::int32_t lead, std::uint32_t extra, const std::vector<Bytes> &items);
  // A chunk whose data is written as given (RIFF chunks, hand-made item headers).
  ResWriter &chunk(std::string_view tag, const Bytes &data);
  // A chunk that declares declaredSize but holds data (broken files); padding follows data.
  ResWriter &chunkWithSize(std::string_view tag, std::uint32_t declaredSize, const Bytes &data);
  // Bytes appended after the last chunk and counted in the form size.
  ResWriter &trailer(const Bytes &data);
  // Replaces the computed form size.
  ResWriter &formSize(std::uint32_t declared);

  // The whole file.
  Bytes bytes() const;
  // Writes the file; false (and errno set) when it cannot be written completely.
  bool save(const std::string &path) const;

  // The chunk data of an item list: header then items (for callers composing chunks by hand).
  static Bytes itemData(const std::vector<Bytes> &items);
  static Bytes longItemData(std::int32_t lead, std::uint32_t extra, const std::vector<Bytes> &items);

private:
  std::uint32_t signature_;
  std::uint32_t formType_;
  Bytes body_;
  std::optional<std::uint32_t> formSize_;
};

// PCM format of a WAVE file.
struct WaveFormat {
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 22050;
  std::uint16_t bitsPerSample = 16;
};

// A RIFF/WAVE file: "fmt " (16 bytes, PCM) and "data" chunks. Without samples it is 44 bytes.
Bytes wave(const WaveFormat &format, const Bytes &samples = {});

// The data of a map's 'GROU' section: each group's member ids ended by 0xFFFFFFFF, then one more
// 0xFFFFFFFF that ends the section.
Bytes groupData(const std::vector<std::vector<std::uint32_t>> &groups);

// Writes any byte vector to a file; false when it cannot be written completely.
bool saveFile(const std::string &path, const Bytes &data);

} // namespace reswriter
