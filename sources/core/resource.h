// RESOURCE: the tagged container ("RES " and "RIFF" forms of chunks and items), read as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bytestring.h"
#include "core/stream.h"

class Filter;

// A four-character code as stored in the file, read as a little-endian number.
constexpr std::uint32_t resourceTag(const char (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
         std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

class RESOURCE : public BaseStream {
public:
  enum OPEN_MODE {
    OPEN_READ = 0,
    OPEN_APPEND = 1, // refused
    OPEN_CREATE = 2,
  };

  static constexpr std::uint32_t tag(const char (&code)[5]) { return resourceTag(code); }
  static constexpr std::uint32_t SIGNATURE_RES = resourceTag("RES ");
  static constexpr std::uint32_t SIGNATURE_RIFF = resourceTag("RIFF");
  // Matches every form type and chunk tag.
  static constexpr std::uint32_t ANY = resourceTag("ANY ");

  RESOURCE();
  ~RESOURCE() override;

  // Reads the whole file (the language folder's copy first when localised) into memory and opens it.
  bool openFile(const STRING &name, std::uint32_t formType, bool localised);
  // Opens the form at the stream's position. Read mode checks signature, length and form type.
  bool open(std::shared_ptr<BaseStream> stream, OPEN_MODE mode, std::uint32_t formType);

  // 0 found, 2 not found, 1 not open. Searching starts at the first chunk / after the current one.
  int findFirstChunk(std::uint32_t tag);
  int findNextChunk(std::uint32_t tag);
  // Next item of the current chunk, else the first item of the next chunk with the tag.
  // 0 on success, 2 at the end, -1 when not open.
  int nextItem(std::uint32_t tag);
  // The sum of the item counts of every chunk with the tag; 0 when none or not open.
  unsigned int countItems(std::uint32_t tag);

  // Copies the current item from the current position into a new buffer (release it with
  // std::free) and returns its size; 0 with *out null on any failure. The filter is not used:
  // bytes come back as stored.
  int SubLoad(void **out, Filter *filter);
  // Reads every item of every chunk with the tag as one record of recordSize bytes: longer items
  // give their first recordSize bytes, shorter ones are zero-filled. With *out null a buffer of
  // count x recordSize bytes is allocated (release it with std::free); a buffer already there is
  // filled only when capacity says it is large enough. Returns the count, 0 on failure; a
  // missing container or section also asks the application to exit.
  int Load(std::uint32_t tag, void **out, std::uint32_t recordSize, std::size_t capacity = 0);

  std::uint32_t read(void *buffer, std::uint32_t count) override;
  std::uint32_t write(const void *buffer, std::uint32_t count) override;
  std::uint32_t tell() const override;
  // The data size of the current chunk.
  std::uint32_t size() const override;
  std::uint32_t seek(std::uint32_t position) override;
  std::uint32_t skip(std::int32_t distance) override;
  void close() override;
  bool isOpen() const override;
  bool isWritable() const override;

  // The container's state; readers of chunk and item lists use these directly. Every position is
  // absolute in the underlying stream.
  bool changed = false;        // the form size must be rewritten on close
  std::uint8_t lastAccess = 2; // 0 write, 1 read, 2 positioned
  std::uint32_t signature = 0;
  std::uint32_t chunkSize = 0;
  std::uint32_t chunkPos = 0; // position of the current chunk's tag
  std::uint32_t formPos = 0;
  std::uint32_t formEnd = 0; // form start + 8 + form size
  std::int32_t itemLead = 0; // the negative first word of a long item header, else 0
  std::uint32_t itemCount = 0;
  std::uint32_t itemPos = 0; // position of the current item's size field
  std::uint32_t itemSize = 0;
  std::uint32_t itemExtra = 0;
  std::shared_ptr<BaseStream> stream;
  OPEN_MODE mode = OPEN_READ;
  std::uint32_t chunkTag = SIGNATURE_RES; // after opening: the form type, then the current chunk's tag

private:
  // The game cannot run without the records Load is asked for.
  static void requestApplicationExit();
  // Seeks the underlying stream; false when the position cannot be reached.
  bool seekTo(std::uint64_t position);
  // Reads a 32-bit little-endian word at the current position.
  bool readWord(std::uint32_t &value);
  // Reads the chunk's item header and first item size ("RES " forms).
  void readItemHeader(std::uint64_t dataStart, std::uint64_t dataEnd);
  // Makes the item whose size field is at position current, when it lies inside the chunk.
  bool readItemAt(std::uint64_t position, std::uint64_t chunkEnd, bool report);
  void stopWalk();
  std::uint64_t chunkEnd() const { return std::uint64_t{chunkPos} + 8 + chunkSize; }
};
