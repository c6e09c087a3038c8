// The container reader: form header, chunk search, item walk, item and record loading.
// Sizes come from the file, so every sum is taken in 64 bits and every chunk and item must lie
// inside its parent before it is used.
#include "core/resource.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/log.h"

RESOURCE::RESOURCE() = default;

RESOURCE::~RESOURCE() {
  close();
  stream.reset();
}

bool RESOURCE::seekTo(std::uint64_t position) {
  if (position > std::numeric_limits<std::uint32_t>::max())
    return false;
  // A memory stream grows on a seek past its end; a reader must never make it do that.
  if (mode == OPEN_READ && position > stream->size())
    return false;
  stream->seek(static_cast<std::uint32_t>(position));
  return stream->tell() == position;
}

bool RESOURCE::readWord(std::uint32_t &value) {
  std::uint8_t bytes[4];
  if (stream->readExact(bytes, 4) != 0)
    return false;
  value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
          std::uint32_t{bytes[3]} << 24;
  return true;
}

bool RESOURCE::open(std::shared_ptr<BaseStream> source, OPEN_MODE openMode, std::uint32_t formType) {
  close();
  if (!source) {
    KLOG_ERROR << "Resource file is empty.";
    return false;
  }
  formPos = source->tell();
  mode = openMode;

  if (openMode == OPEN_APPEND) {
    KLOG_ERROR << "Append not supported...";
    return false;
  }

  if (openMode == OPEN_CREATE) {
    if (!source->isWritable()) {
      KLOG_ERROR << "Can't write to read-only stream.";
      return false;
    }
    formEnd = formPos + 12;
    signature = SIGNATURE_RES;
    const std::uint8_t header[12] = {'R',
                                     'E',
                                     'S',
                                     ' ',
                                     4,
                                     0,
                                     0,
                                     0,
                                     std::uint8_t(formType),
                                     std::uint8_t(formType >> 8),
                                     std::uint8_t(formType >> 16),
                                     std::uint8_t(formType >> 24)};
    if (source->writeExact(header, sizeof header) != 0) {
      KLOG_ERROR << "Can't write resource header";
      formEnd = 0;
      return false;
    }
    chunkTag = formType;
    stream = std::move(source);
    lastAccess = 0;
    findFirstChunk(ANY);
    return true;
  }

  // Read mode. The stream is held only once the form is accepted.
  stream = std::move(source);
  auto refuse = [this] {
    stream.reset();
    formEnd = 0;
    return false;
  };
  lastAccess = 1;
  if (!readWord(signature)) {
    KLOG_ERROR << "Empty resource file";
    return refuse();
  }
  if (signature != SIGNATURE_RES && signature != SIGNATURE_RIFF) {
    KLOG_ERROR << "Invalid resource signature";
    return refuse();
  }
  std::uint32_t formSize = 0;
  const bool sizeRead = readWord(formSize);
  const std::uint64_t end = std::uint64_t{formPos} + 8 + formSize;
  const std::uint64_t available = stream->size();
  if (!sizeRead || available < end) {
    // The difference is reported as the unsigned 32-bit number it is in the file's arithmetic.
    KLOG_ERROR << "Invalid resource file length: " << static_cast<std::uint32_t>(available - end);
    return refuse();
  }
  formEnd = static_cast<std::uint32_t>(end);
  std::uint32_t type = 0;
  if (!readWord(type)) {
    KLOG_ERROR << "Invalid resource type";
    return refuse();
  }
  chunkTag = type;
  if (type != formType && formType != ANY) {
    KLOG_ERROR << "Invalid resource type";
    return refuse();
  }
  findFirstChunk(ANY);
  return true;
}

int RESOURCE::findFirstChunk(std::uint32_t wanted) {
  if (!isOpen())
    return 1;
  chunkSize = 0;
  chunkPos = formPos + 4; // the first step lands on formPos + 12
  return findNextChunk(wanted);
}

void RESOURCE::readItemHeader(std::uint64_t dataStart, std::uint64_t dataEnd) {
  itemLead = 0;
  itemExtra = 0;
  itemCount = 0;
  itemSize = 0;
  std::uint64_t position = dataStart;
  std::uint32_t first = 0;
  if (position + 4 <= dataEnd && readWord(first)) {
    position += 4;
    if (static_cast<std::int32_t>(first) < 0) {
      std::uint32_t extra = 0, count = 0;
      if (position + 8 > dataEnd || !readWord(extra) || !readWord(count)) {
        itemPos = static_cast<std::uint32_t>(dataEnd);
        return;
      }
      itemLead = static_cast<std::int32_t>(first);
      itemExtra = extra;
      itemCount = count;
      position += 8;
    } else {
      itemCount = first;
    }
  }
  // A chunk without a (whole) first item has its item walk at its end. Many chunks hold raw data, not
  // items, so only a walk to a next item reports a size that does not fit.
  if (!readItemAt(position, dataEnd, false)) {
    itemPos = static_cast<std::uint32_t>(dataEnd);
    itemSize = 0;
  }
}

bool RESOURCE::readItemAt(std::uint64_t position, std::uint64_t end, bool report) {
  if (position + 4 > end)
    return false;
  if (!seekTo(position))
    return false;
  std::uint32_t size = 0;
  if (!readWord(size))
    return false;
  if (position + 4 + size > end) {
    if (report)
      KLOG_ERROR << "Invalid resource item size";
    return false;
  }
  itemPos = static_cast<std::uint32_t>(position);
  itemSize = size;
  return true;
}

int RESOURCE::findNextChunk(std::uint32_t wanted) {
  if (!isOpen())
    return 1;
  const std::uint64_t end = formEnd;
  // Not found leaves the container on the last chunk examined, so a further search ends at once.
  std::uint64_t position = std::uint64_t{chunkPos} + 8 + ((std::uint64_t{chunkSize} + 1) & ~std::uint64_t{1});
  lastAccess = 2;
  while (position < end) {
    std::uint32_t tagRead = 0, sizeRead = 0;
    if (position + 8 > end || !seekTo(position) || !readWord(tagRead) || !readWord(sizeRead)) {
      KLOG_ERROR << "Invalid resource chunk header";
      stopWalk();
      return 2;
    }
    const std::uint64_t dataEnd = position + 8 + sizeRead;
    if (dataEnd > end) {
      KLOG_ERROR << "Invalid resource chunk size";
      stopWalk();
      return 2;
    }
    chunkPos = static_cast<std::uint32_t>(position);
    chunkTag = tagRead;
    chunkSize = sizeRead;
    if (signature == SIGNATURE_RES) {
      // Leaves the stream on the first item's bytes.
      readItemHeader(position + 8, dataEnd);
    } else {
      // Plain chunk data, read from here.
      itemLead = 0;
      itemExtra = 0;
      itemCount = 0;
      itemSize = 0;
      itemPos = chunkPos + 8;
    }
    if (tagRead == wanted || wanted == ANY)
      return 0;
    position = dataEnd + (sizeRead & 1);
  }
  return 2;
}

void RESOURCE::stopWalk() {
  // A damaged chunk ends the walk: the current chunk becomes an empty one ending the form, so
  // neither an item step nor a further search reads past the form.
  chunkPos = static_cast<std::uint32_t>(formEnd - 8);
  chunkSize = 0;
  itemPos = formEnd;
  itemSize = 0;
  itemCount = 0;
}

int RESOURCE::nextItem(std::uint32_t wanted) {
  if (!isOpen())
    return -1;
  const std::uint64_t next = std::uint64_t{itemPos} + itemSize + 4;
  lastAccess = 2;
  if (next < chunkEnd() && readItemAt(next, chunkEnd(), true))
    return 0;
  return findNextChunk(wanted);
}

unsigned int RESOURCE::countItems(std::uint32_t wanted) {
  if (!isOpen())
    return 0;
  std::uint64_t total = 0;
  for (int found = findFirstChunk(wanted); found == 0; found = findNextChunk(wanted))
    total += itemCount;
  return total > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                          : static_cast<unsigned int>(total);
}

int RESOURCE::SubLoad(void **out, Filter *) {
  *out = nullptr;
  if (!isOpen()) {
    KLOG_ERROR << "Resource file not loaded";
    return 0;
  }
  if (itemSize == 0) {
    KLOG_ERROR << "Sub resource size is invalid";
    return 0;
  }
  if (itemSize > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    KLOG_ERROR << "Sub resource size is invalid";
    return 0;
  }
  void *buffer = std::malloc(itemSize);
  if (!buffer || readExact(buffer, itemSize) != 0) {
    KLOG_ERROR << "Can't read subload data";
    std::free(buffer);
    return 0;
  }
  *out = buffer;
  return static_cast<int>(itemSize);
}

int RESOURCE::Load(std::uint32_t wanted, void **out, std::uint32_t recordSize, std::size_t capacity) {
  if (!isOpen()) {
    KLOG_ERROR << "Resource file not loaded";
    requestApplicationExit();
    return 0;
  }
  const unsigned int count = countItems(wanted);
  if (count == 0) {
    KLOG_ERROR << "Resource section not found: " << wanted;
    requestApplicationExit();
    return 0;
  }

  // Walk the items first: the header counts are only claims, and nothing is allocated or written
  // until every record is known to exist.
  struct Item {
    std::uint32_t position;
    std::uint32_t size;
  };
  std::vector<Item> items;
  int walked = findFirstChunk(wanted);
  while (walked == 0) {
    // A chunk without a (whole) first item has its item position at its end.
    if (std::uint64_t{itemPos} + 4 <= chunkEnd())
      items.push_back({itemPos + 4, itemSize});
    if (items.size() == count)
      break;
    walked = nextItem(wanted);
  }
  if (items.size() < count) {
    KLOG_ERROR << "Resource section is damaged: " << wanted;
    return 0;
  }

  const std::size_t bytes = std::size_t{count} * recordSize;
  std::uint8_t *target = nullptr;
  bool allocated = false;
  if (*out) {
    KLOG_ERROR << "Already loaded.";
    if (capacity < bytes) {
      KLOG_ERROR << "Loaded buffer too small for resource section: " << wanted;
      return 0;
    }
    target = static_cast<std::uint8_t *>(*out);
  } else {
    target = static_cast<std::uint8_t *>(std::malloc(bytes ? bytes : 1));
    if (!target) {
      KLOG_ERROR << "Out of memory for resource section: " << wanted;
      return 0;
    }
    allocated = true;
  }

  for (unsigned int i = 0; i < count; ++i) {
    std::uint8_t *record = target + std::size_t{i} * recordSize;
    const std::uint32_t take = items[i].size < recordSize ? items[i].size : recordSize;
    stream->seek(items[i].position);
    if (stream->readExact(record, take) != 0) {
      KLOG_ERROR << "Resource section is damaged: " << wanted;
      if (allocated)
        std::free(target);
      return 0;
    }
    std::memset(record + take, 0, recordSize - take);
  }
  lastAccess = 2;
  *out = target;
  return static_cast<int>(count);
}

std::uint32_t RESOURCE::read(void *buffer, std::uint32_t count) {
  if (!isOpen() || count == 0)
    return 0;
  if (lastAccess == 0)
    skip(0);
  lastAccess = 1;
  return stream->read(buffer, count);
}

std::uint32_t RESOURCE::write(const void *buffer, std::uint32_t count) {
  if (!isOpen() || count == 0)
    return 0;
  if (lastAccess == 1)
    skip(0);
  lastAccess = 0;
  return stream->write(buffer, count);
}

std::uint32_t RESOURCE::tell() const { return isOpen() ? stream->tell() : 0; }

std::uint32_t RESOURCE::size() const { return chunkSize; }

std::uint32_t RESOURCE::seek(std::uint32_t position) {
  if (!isOpen())
    return 0;
  lastAccess = 2;
  if (mode == OPEN_READ && position > stream->size())
    position = stream->size();
  return stream->seek(position);
}

std::uint32_t RESOURCE::skip(std::int32_t distance) {
  if (!isOpen())
    return 0;
  lastAccess = 2;
  return stream->skip(distance);
}

void RESOURCE::close() {
  if (isOpen() && changed) {
    changed = false;
    seek(formPos + 4);
    const std::uint32_t formSize = formEnd - formPos - 8;
    const std::uint8_t bytes[4] = {std::uint8_t(formSize), std::uint8_t(formSize >> 8), std::uint8_t(formSize >> 16),
                                   std::uint8_t(formSize >> 24)};
    write(bytes, 4);
  }
  if (stream) {
    stream->close();
    stream.reset();
  }
  formEnd = 0;
}

bool RESOURCE::isOpen() const { return stream && stream->isOpen(); }

bool RESOURCE::isWritable() const { return isOpen() && stream->isWritable(); }
