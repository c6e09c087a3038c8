// Container writer: forms, even-padded chunks, short and long item headers, WAVE files.
#include "reswriter/res_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace reswriter {

// Serialises fields into little-endian bytes and wraps them in tagged, sized containers.
// ByteBuilder gathers the contents of a chunk; ResWriter appends chunks to one body in call order,
// and only bytes() puts the 12-byte form header in front, when the total size is known. The WAVE
// and group helpers are built on these two, and both ways of saving end in saveFile. Float
// conversion tests its range first because casting an unrepresentable float to an integer is
// undefined; the upper test is >= because 2147483648 is itself one too many.
std::int32_t wholeNumber(float value) {
  if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f)
    return INT32_MIN;
  return std::int32_t(value);
}

namespace {

// Shifting makes the result independent of the host's byte order: 0x01020304 is stored as 04 03 02
// 01.
void put32(Bytes &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The pad byte depends on the real data length, not on declaredSize, and is not counted in the
// size field. Three data bytes take 8 + 3 + 1 = 12 bytes.
void putChunk(Bytes &out, std::uint32_t tag, std::uint32_t declaredSize, const Bytes &data) {
  put32(out, tag);
  put32(out, declaredSize);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2)
    out.push_back(0);
}

} // namespace

std::uint32_t fourcc(std::string_view code) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast to an unsigned byte comes before widening, so a character above 0x7F cannot spread
    // sign bits into its neighbours. "fmt" becomes 66 6D 74 20.
    const auto c = static_cast<std::uint8_t>(i < static_cast<int>(code.size()) ? code[i] : ' ');
    value |= std::uint32_t{c} << (8 * i);
  }
  return value;
}

ByteBuilder &ByteBuilder::u8(std::uint8_t value) {
  data_.push_back(value);
  return *this;
}

// 22050 (0x5622) is written as 22 56.
ByteBuilder &ByteBuilder::u16(std::uint16_t value) {
  data_.push_back(static_cast<std::uint8_t>(value));
  data_.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

ByteBuilder &ByteBuilder::u32(std::uint32_t value) {
  put32(data_, value);
  return *this;
}

ByteBuilder &ByteBuilder::i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }

ByteBuilder &ByteBuilder::f32(float value) {
  std::uint32_t bits = 0;
  // Copies the bit pattern without converting the number: 1.0f is 0x3F800000, stored as 00 00 80
  // 3F.
  std::memcpy(&bits, &value, sizeof bits);
  return u32(bits);
}

ByteBuilder &ByteBuilder::code(std::string_view fourCharacters) { return u32(fourcc(fourCharacters)); }

ByteBuilder &ByteBuilder::bytes(const Bytes &data) {
  data_.insert(data_.end(), data.begin(), data.end());
  return *this;
}

ByteBuilder &ByteBuilder::text(std::string_view data) {
  data_.insert(data_.end(), data.begin(), data.end());
  return *this;
}

ByteBuilder &ByteBuilder::fill(std::size_t count, std::uint8_t value) {
  data_.insert(data_.end(), count, value);
  return *this;
}

// "abc" gives 03 00 00 00 61 62 63, with no padding after it.
ByteBuilder &ByteBuilder::sizedText(std::string_view data) {
  u32(static_cast<std::uint32_t>(data.size()));
  return text(data);
}

ResWriter::ResWriter(std::string_view signature, std::string_view formType)
    : signature_(fourcc(signature)), formType_(fourcc(formType)) {}

// Each item is its size followed by its bytes, with no padding between items; only the chunk as a
// whole is padded later. Items of 3 and 1 bytes take 4 + 7 + 5 = 16 bytes.
Bytes ResWriter::itemData(const std::vector<Bytes> &items) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(items.size()));
  for (const Bytes &item : items) {
    put32(out, static_cast<std::uint32_t>(item.size()));
    out.insert(out.end(), item.begin(), item.end());
  }
  return out;
}

// The complete short form follows the two leading words, so the result is 8 bytes longer than
// itemData. The sign of lead is left to the caller.
Bytes ResWriter::longItemData(std::int32_t lead, std::uint32_t extra, const std::vector<Bytes> &items) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(lead));
  put32(out, extra);
  const Bytes shortForm = itemData(items);
  out.insert(out.end(), shortForm.begin(), shortForm.end());
  return out;
}

ResWriter &ResWriter::items(std::string_view tag, const std::vector<Bytes> &items) {
  return chunk(tag, itemData(items));
}

ResWriter &ResWriter::longItems(std::string_view tag, std::int32_t lead, std::uint32_t extra,
                                const std::vector<Bytes> &items) {
  return chunk(tag, longItemData(lead, extra, items));
}

ResWriter &ResWriter::chunk(std::string_view tag, const Bytes &data) {
  putChunk(body_, fourcc(tag), static_cast<std::uint32_t>(data.size()), data);
  return *this;
}

ResWriter &ResWriter::chunkWithSize(std::string_view tag, std::uint32_t declaredSize, const Bytes &data) {
  putChunk(body_, fourcc(tag), declaredSize, data);
  return *this;
}

// Adds neither tag nor padding. Since the body grows in call order, this belongs after the last
// chunk.
ResWriter &ResWriter::trailer(const Bytes &data) {
  body_.insert(body_.end(), data.begin(), data.end());
  return *this;
}

ResWriter &ResWriter::formSize(std::uint32_t declared) {
  // Being optional, the override can also declare 0, which differs from having no override.
  formSize_ = declared;
  return *this;
}

Bytes ResWriter::bytes() const {
  Bytes out;
  out.reserve(12 + body_.size());
  put32(out, signature_);
  // The size covers the form type and the body but not the signature or the size field: a form
  // without chunks declares 4 and is 12 bytes long.
  put32(out, formSize_ ? *formSize_ : static_cast<std::uint32_t>(4 + body_.size()));
  put32(out, formType_);
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

bool ResWriter::save(const std::string &path) const { return saveFile(path, bytes()); }

Bytes wave(const WaveFormat &format, const Bytes &samples) {
  // Bytes for one sample across all channels: 16-bit stereo gives 2 * 2 = 4, and at 22050 Hz a
  // byte rate of 88200.
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(format.channels * (format.bitsPerSample / 8));
  ByteBuilder fmt;
  fmt.u16(1) // PCM
      .u16(format.channels)
      .u32(format.sampleRate)
      .u32(format.sampleRate * blockAlign)
      .u16(blockAlign)
      .u16(format.bitsPerSample);
  return ResWriter::riff("WAVE").chunk("fmt ", fmt.data()).chunk("data", samples).bytes();
}

bool saveFile(const std::string &path, const Bytes &data) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  // An empty vector may have a null data pointer, so fwrite is skipped and the empty file counts
  // as written.
  const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && written;
}

// {{1, 2}, {3}} becomes 1, 2, end, 3, end, end: six words, 24 bytes. No groups at all still give
// the closing word.
Bytes groupData(const std::vector<std::vector<std::uint32_t>> &groups) {
  ByteBuilder data;
  for (const std::vector<std::uint32_t> &group : groups) {
    for (std::uint32_t id : group)
      data.u32(id);
    data.u32(0xFFFFFFFFu);
  }
  data.u32(0xFFFFFFFFu);
  return data.take();
}

} // namespace reswriter
