// VID_HARDWARE: loading the 'SURF' textures and 'DATA' pieces, the data ring and the layer.
#include "vid/vid_hardware.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/resource.h"
#include "graph/graph.h"
#include "opengles/texture.h"
#include "vid/qs1_coder.h"
#include "vid/vid_world.h"

namespace {

// One 'DATA' record as stored in the file form.
constexpr std::uint32_t FileRecordSize = 20;

// Bytes the stream holds from its position on.
std::uint64_t streamBytesLeft(const RESOURCE *resource) {
  const BaseStream *stream = resource->stream.get();
  if (!stream)
    return 0;
  const std::uint64_t size = stream->size(), position = stream->tell();
  // A position past the end gives 0; the unsigned subtraction would otherwise wrap to a huge
  // number.
  return size > position ? size - position : 0;
}

// Bytes of the current chunk from the stream's position on; 0 when the position is outside it.
std::uint64_t chunkBytesLeft(const RESOURCE *resource) {
  const std::uint64_t position = resource->tell();
  const std::uint64_t start = std::uint64_t{resource->chunkPos} + 8;
  // The end of the form also limits the chunk. With chunkPos 100 and chunkSize 40 the bytes run
  // from 108 to 148, so position 128 leaves 20; a formEnd of 140 leaves 12.
  const std::uint64_t end = std::min<std::uint64_t>(start + resource->chunkSize, resource->formEnd);
  if (position < start || position >= end)
    return 0;
  // The stream itself may end before the chunk's stated size does.
  return std::min(end - position, streamBytesLeft(resource));
}

} // namespace

VID_HARDWARE::VID_HARDWARE() = default;

VID_HARDWARE::~VID_HARDWARE() {
  // What another member of the ring still points at is theirs to free; the last holder frees it.
  if (!sharedInRing(textures)) {
    // Goes by capacity, not count: Load keeps a larger array when a file has fewer textures, and
    // slots past the count may still be filled.
    deleteTextures(textureCapacity);
    delete[] textures;
  }
  textures = nullptr;
  if (tileBackTextures && !sharedInRing(tileBackTextures)) {
    // There is one back texture for every two texture slots, so a capacity of 8 means 4 of them.
    for (int i = 0; i < textureCapacity / 2; ++i)
      delete tileBackTextures[i];
    delete[] tileBackTextures;
  }
  tileBackTextures = nullptr;
  // Each array is asked about separately, because a ring member can have let go of its textures
  // and records while still pointing at the tiles or coverages.
  if (!sharedInRing(texCoor))
    delete[] texCoor;
  if (!sharedInRing(tiles))
    delete[] tiles;
  if (!sharedInRing(coverages))
    delete[] coverages;
}

// Sharing is not counted anywhere; it is found by comparing pointers around the ring. An array may
// therefore be freed only after this has answered false. Null gives false, and the delete[] that
// then follows in the destructor does nothing.
bool VID_HARDWARE::sharedInRing(const void *pointer) const {
  if (!pointer)
    return false;
  for (VID *image = dataNext; image != this; image = image->dataNext) {
    const auto *other = dynamic_cast<const VID_HARDWARE *>(image);
    if (other && (other->textures == pointer || other->tileBackTextures == pointer || other->texCoor == pointer ||
                  other->tiles == pointer || other->coverages == pointer))
      return true;
  }
  return false;
}

void VID_HARDWARE::deleteTextures(int count) {
  if (!textures)
    return;
  for (int i = 0; i < std::min(count, textureCapacity); ++i) {
    delete textures[i];
    // Slots are cleared so that a later pass over the same array does not free a texture twice.
    textures[i] = nullptr;
  }
}

VID_HARDWARE *VID_HARDWARE::ringDataHolder() const {
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *hardware = dynamic_cast<VID_HARDWARE *>(image); hardware && hardware->textures)
      return hardware;
  return nullptr;
}

const VID_TEXCOOR *VID_HARDWARE::piece(int index) const {
  return texCoor && index >= 0 && index < texCoorCount ? &texCoor[index] : nullptr;
}

TEXTURE *VID_HARDWARE::texture(int index) const {
  // Count and capacity can differ: releaseData sets the capacity to 0 and keeps the count, and
  // reload sets the count without touching the array. The smaller one bounds the index.
  return textures && index >= 0 && index < std::min(textureCount, textureCapacity) ? textures[index] : nullptr;
}

void VID_HARDWARE::rememberPositionInRes(RESOURCE *resource) {
  if (!resource)
    return;
  // findNextChunk returns 0 when it has found the chunk. The search runs only while no position is
  // known, so a second call changes nothing.
  if (positionInRes == 0 && resource->findNextChunk(RESOURCE::tag("SURF")) != 0)
    KLOG_ERROR << "Can't found SURFACE section in: " << fileName;
  // Found or not, the position is kept: loading later starts there.
  if (positionInRes == 0)
    positionInRes = resource->tell();
}

VID *VID_HARDWARE::clone() {
  auto *copy = new VID_HARDWARE();
  // The copy takes over pointers, not contents. Joining the ring is what lets sharedInRing see
  // both images; without it each destructor would free the same arrays.
  copy->joinDataRing(this);
  copy->textureCapacity = textureCapacity;
  copy->texCoor = texCoor;
  copy->texCoorCount = texCoorCount;
  copy->textures = textures;
  copy->tileBackTextures = tileBackTextures;
  copy->tiles = tiles;
  copy->groundTiles = groundTiles;
  copy->coverages = coverages;
  copy->positionInRes = positionInRes;
  copy->textureCount = textureCount;
  copy->residentCount = residentCount;
  copy->visibleResidentCount = visibleResidentCount;
  copy->groundSpriteCount = groundSpriteCount;
  copy->visibleResidentTiles.assign(std::size_t(std::max(visibleResidentCount, 0)) + 1, 0);
  // The list has one slot more than residentCount: for 5 residents there are 6 slots, the first
  // five copied and the last 0.
  copy->residentTiles.assign(std::size_t(std::max(residentCount, 0)) + 1, 0);
  std::copy_n(residentTiles.begin(),
              std::min<std::size_t>(std::size_t(std::max(residentCount, 0)), residentTiles.size()),
              copy->residentTiles.begin());
  return copy;
}

void VID_HARDWARE::ensureData() {
  if (!textures)
    acquireData();
}

float VID_HARDWARE::frameValue(int frame, float a, float b) {
  if (!stateBit(ImageState::PerFrameValues))
    return a;
  const VID_TEXCOOR *record = piece(frame);
  // A record of width 20 with b = 0.5 gives 10; a is the answer when there is no such record or
  // the image has no per-frame values.
  return record ? float(record->width()) * b : a;
}

void VID_HARDWARE::acquireData() {
  if (!hasFileName()) {
    if (!textures && textureCount > 0) {
      // The slots start as null, so texture() returns null until each one is filled.
      textures = new TEXTURE *[std::size_t(textureCount)]();
      textureCapacity = textureCount;
    }
    return;
  }
  if (textures)
    return;
  // A ring member's textures are preferred to reading the file again. Records, counts and capacity
  // are taken along with them, because piece() and texture() check indexes against these numbers.
  if (VID_HARDWARE *holder = ringDataHolder()) {
    texCoor = holder->texCoor;
    texCoorCount = holder->texCoorCount;
    textureCount = holder->textureCount;
    textureCapacity = holder->textureCapacity;
    textures = holder->textures;
    return;
  }
  if (positionInRes != 0)
    reloadFromResource();
}

void VID_HARDWARE::releaseData() {
  if (!textures)
    return;
  // While another member uses the arrays, this image just forgets them. textureCount stays as it
  // is, and for an image without a file acquireData sizes the new array by it.
  if (sharedInRing(textures)) {
    textures = nullptr;
    texCoor = nullptr;
    texCoorCount = 0;
    return;
  }
  deleteTextures(textureCount);
  delete[] textures;
  textures = nullptr;
  textureCapacity = 0;
  // Records that came from a file are read again with the textures, so they go too. Without a file
  // acquireData makes only empty texture slots, so the records are kept and the tiles are marked
  // as not drawn instead.
  if (hasFileName()) {
    if (!sharedInRing(texCoor))
      delete[] texCoor;
    texCoor = nullptr;
    texCoorCount = 0;
  } else {
    resetResidentTiles(true);
  }
}

void VID_HARDWARE::reload(RESOURCE *) { textureCount = 1; }

void VID_HARDWARE::releaseGpuData() {
  if (!textures)
    return;
  if (!hasFileName()) {
    // Pictures made in code (a twin's atlases) come back only through their owner; the ground
    // redraws its tiles when they are shown again.
    if (!stateBit(ImageState::PrerenderedGround))
      return;
    if (GRAPH *graph = GRAPH::current())
      graph->releaseBackHardDrawBuffers();
    releaseData();
    return;
  }
  // Textures nobody could read again (no place in the file, no ring member keeping them) stay.
  if (positionInRes == 0 && !ringDataHolder())
    return;
  releaseData();
}

void VID_HARDWARE::resetResidentTiles(bool all) {
  visibleResidentCount = 0;
  if (tiles) {
    for (int i = 0; i < std::min<int>(residentCount, int(residentTiles.size())); ++i) {
      // Two neighbouring entry values name one tile: 6 and 7 both give tile 3.
      const int tile = residentTiles[std::size_t(i)] / 2;
      if (tile < 0 || tile >= groundTiles)
        continue;
      GroundTile &t = tiles[tile];
      t.shown = t.baseComplete = t.gammaCopyValid = false;
      t.baseDrawn = t.backupDrawn = 0;
      for (SpriteInfo &info : t.backupSprites)
        info.drawn = false;
    }
  }
  // Cleared last, since the loop above is bounded by residentCount. Without all, the tiles keep
  // their places in the list and only lose their drawn state.
  if (all)
    residentCount = 0;
}

// The first matching test wins, so their order is part of the result: a ground image gets 4 even
// without textures, and an image with both bits of 0x6 gets 9 before its depth pictures are looked
// at.
void VID_HARDWARE::updateLayer() {
  if (optionBit(ImageOption::Ground))
    layer = 4;
  else if (layerMask == 32 && optionBit(ImageOption::AlwaysTop))
    layer = 15;
  else if (layerMask == 128)
    layer = 10;
  else if (textureCount == 0)
    layer = 16;
  else if ((imageFlags & 0x6) == 0x6)
    layer = 9;
  else if ((imageFlags & DepthPictures) != 0)
    layer = 0;
  else if ((imageFlags & AlphaImage) == 0)
    layer = 8;
  else
    layer = optionBit(ImageOption::Bobs) ? 9 : 12;
}

namespace {

// Reads size bytes of one block, through the coder when there is one; returns the bytes obtained.
std::uint32_t readBlock(RESOURCE *resource, QS1_CODER *coder, std::uint8_t *dst, std::uint32_t size) {
  if (!coder)
    return resource->read(dst, size);
  const int decoded = coder->decode(dst, size, resource->stream.get());
  // A negative result counts as nothing read; cast directly, -1 would become 4294967295 and pass
  // for a full block.
  return std::uint32_t(std::max(decoded, 0));
}

// Passes over a block that is not used; false when the stream cannot be kept in step.
bool skipBlock(RESOURCE *resource, QS1_CODER *coder, std::uint8_t *buffer, std::int32_t size) {
  // An empty block is passed over successfully, while a negative size means the stream's place is
  // lost.
  if (size <= 0)
    return size == 0;
  if (!coder) {
    // Skipping past the end would grow a memory stream instead of failing.
    const BaseStream *stream = resource->stream.get();
    if (!stream || std::uint64_t(stream->tell()) + std::uint64_t(size) > stream->size())
      return false;
    resource->skip(size);
    return resource->isOpen();
  }
  // size counts decoded bytes, so a coded block can be passed over only by decoding it, and the
  // result has to fit the buffer.
  if (std::size_t(size) > HardwareReadBufferSize)
    return false;
  return readBlock(resource, coder, buffer, std::uint32_t(size)) == std::uint32_t(size);
}

AS_FORMAT colourFormat(std::uint16_t flags) {
  // Comparing with the whole mask asks for every bit of FourBitColour; a test for non-zero would
  // accept a part of it.
  const bool fourBit = (flags & VID_HARDWARE::FourBitColour) == VID_HARDWARE::FourBitColour;
  if ((flags & VID_HARDWARE::Dxt) != 0)
    return fourBit ? AS_DXT3 : AS_DXT1;
  return fourBit ? AS_A4R4G4B4 : AS_R5G6B5;
}

} // namespace

// Reads a 16-bit count, then for each colour texture its width and height, a palette if flagged, a
// data size and the data. With DepthPictures a depth size and depth data follow each colour
// texture, and the count includes both kinds. The piece records come afterwards from the 'DATA'
// chunk.
void VID_HARDWARE::Load(RESOURCE *resource) {
  if (stateBit(ImageState::Broken) || !resource)
    return;
  std::int16_t count = 0;
  if (resource->read(&count, 2) != 2)
    count = 0;
  // Every colour texture stores at least its size and data size (and palette, and depth size).
  const bool pairs = (imageFlags & DepthPictures) != 0;
  // A count is believed only if the stream could hold that many smallest entries. With depth
  // pictures and no palette an entry takes 8 + 4 = 12 bytes, so a count of 10 means 5 pairs and
  // needs 60 bytes. This comes before the array is allocated.
  const std::uint64_t entryBytes = 8 + ((imageFlags & Paletted) != 0 ? 768 : 0) + (pairs ? 4 : 0);
  if (count < 0 || (pairs && (count & 1) != 0) ||
      std::uint64_t(pairs ? count / 2 : count) * entryBytes > streamBytesLeft(resource)) {
    KLOG_ERROR << "Invalid texture count " << count << " in: " << fileName;
    count = 0;
  }
  textureCount = count;
  if (textureCount == 0) {
    flagBroken();
    return;
  }
  // An array that is large enough is used again, its old textures replaced slot by slot in the
  // loop; a smaller one would be overrun.
  if (textures && textureCapacity < textureCount) {
    deleteTextures(textureCapacity);
    delete[] textures;
    textures = nullptr;
  }
  if (!textures) {
    textureCapacity = textureCount;
    textures = new TEXTURE *[std::size_t(textureCapacity)]();
  }

  VidWorld *world = VidWorld::current();
  std::uint8_t *buffer = world ? world->hardwareReadBuffer() : nullptr;
  std::unique_ptr<std::uint8_t[]> ownBuffer;
  // Without a world to lend its buffer, Load takes one of its own, freed on return.
  if (!buffer) {
    ownBuffer = std::make_unique<std::uint8_t[]>(HardwareReadBufferSize);
    buffer = ownBuffer.get();
  }
  std::unique_ptr<QS1_CODER> colourCoder, depthCoder;
  // Uncoded images leave both coders null, which makes readBlock and skipBlock work on the raw
  // stream.
  if ((imageFlags & Coded) != 0) {
    colourCoder = std::make_unique<QS1_CODER>((imageFlags & Dxt) != 0 ? 1 : 2);
    depthCoder = std::make_unique<QS1_CODER>(2);
  }
  const bool paletted = (imageFlags & Paletted) != 0;
  const bool withDepth = (imageFlags & DepthPictures) != 0;
  const AS_FORMAT format = colourFormat(imageFlags);

  bool lockFailed = false;
  // i counts slots, not pairs: with depth pictures the colour texture sits in an even slot and its
  // depth in the next odd one, so the body advances i once more.
  for (int i = 0; i < textureCount; ++i) {
    std::int16_t size[2] = {};
    if (resource->read(size, 4) != 4) {
      KLOG_ERROR << "Can't read texture " << i << " of: " << fileName;
      break;
    }
    const int width = size[0], height = size[1];
    std::uint8_t palette[768] = {};
    if (paletted) {
      KLOG_INFO << "Texture is palletted: " << (format == AS_P8 ? "true" : "false");
      resource->read(palette, sizeof(palette));
    }
    std::int32_t dataSize = 0;
    resource->read(&dataSize, 4);
    // Two bytes a pixel: 64 x 32 gives 4096. Negative sides are raised to 0 first, as they would
    // turn into huge unsigned numbers.
    const std::size_t texelBytes = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 2;
    if (width <= 0 || height <= 0 || texelBytes > HardwareTextureBytesLimit || dataSize < 0 ||
        std::size_t(dataSize) > HardwareReadBufferSize) {
      KLOG_ERROR << "Invalid texture " << width << "x" << height << " of " << dataSize << " bytes in: " << fileName
                 << ", " << i;
      // The texture stays empty; the next one loads when the stream can be kept in step.
      bool inStep = skipBlock(resource, colourCoder.get(), buffer, dataSize);
      if (withDepth) {
        std::int32_t depthSize = 0;
        inStep =
            inStep && resource->read(&depthSize, 4) == 4 && skipBlock(resource, depthCoder.get(), buffer, depthSize);
        // Passes the depth slot as well, so that the next colour texture lands in an even slot
        // again.
        ++i;
      }
      if (!inStep)
        break;
      continue;
    }
    delete textures[i];
    textures[i] = new TEXTURE(width, height, format, TEXTURE::BorrowScratch);
    TEXTURE *colour = textures[i];

    std::uint32_t got = 0;
    if (resource->isOpen() && dataSize != 0)
      got = readBlock(resource, colourCoder.get(), buffer, std::uint32_t(dataSize));
    if (got < std::uint32_t(dataSize) || (!resource->isOpen() && dataSize != 0))
      KLOG_ERROR << "Can't decode texture data for '" << fileName << "', " << i;
    // Bytes the file did not give read as zero, never as an earlier texture's.
    const std::size_t needed = paletted ? texelBytes / 2 : texelBytes;
    // got is at most dataSize, which was checked against the buffer size above, so the length
    // cannot drop below zero.
    if (got < needed)
      std::memset(buffer + got, 0, std::min(needed, HardwareReadBufferSize) - got);

    // Fewer than two bytes a pixel means compressed blocks: 64 x 64 takes 8192 bytes as rows, 4096
    // as DXT3 and 2048 as DXT1. Paletted data has one byte a pixel and would always look
    // compressed, so it is kept out.
    if (!paletted && std::size_t(dataSize) < texelBytes) {
      KLOG_INFO << "Load from DXT";
      int pitch = 0;
      unsigned char *pixels = colour->LockPixels(&pitch, nullptr);
      if (!pixels) {
        KLOG_ERROR << "Can't lock DXT texture.";
      } else {
        std::memcpy(pixels, buffer, std::min<std::size_t>(std::size_t(dataSize), colour->byteSize()));
        colour->CreateFromPendingData(true);
      }
    } else {
      // Row data in a DXT texture: the texture holds it as the 16-bit colours it is.
      if (format == AS_DXT1 || format == AS_DXT3) {
        delete colour;
        // The slot is set together with colour, because it still points at the texture just
        // deleted.
        colour = textures[i] = new TEXTURE(width, height, AS_R5G6B5, TEXTURE::BorrowScratch);
      }
      int pitch = 0;
      unsigned char *pixels = colour->LockPixels(&pitch, nullptr);
      if (!pixels) {
        KLOG_ERROR << "Can't lock texture";
        // Unlike the other failures that leave the loop, this one also keeps the records from
        // being read below.
        lockFailed = true;
        break;
      }
      for (int y = 0; y < height; ++y) {
        // Rows are placed by the pitch, which may be more than width * 2, while the file's rows
        // follow each other without gaps.
        std::uint8_t *row = pixels + std::size_t(y) * std::size_t(pitch);
        if (!paletted) {
          std::memcpy(row, buffer + std::size_t(y) * std::size_t(width) * 2, std::size_t(width) * 2);
          continue;
        }
        for (int x = 0; x < width; ++x) {
          const std::uint8_t *entry = palette + 3 * buffer[std::size_t(y) * std::size_t(width) + std::size_t(x)];
          // Packs 8-bit red, green and blue into 5, 6 and 5 bits: 255, 128, 0 gives 0xF800 |
          // 0x0400 = 0xFC00.
          const std::uint16_t p = std::uint16_t((entry[0] & 0xF8) << 8 | (entry[1] & 0xFC) << 3 | entry[2] >> 3);
          std::memcpy(row + 2 * x, &p, 2);
        }
      }
      if (colour->format == AS_A4R4G4B4) {
        for (int y = 0; y < height; ++y) {
          std::uint8_t *row = pixels + std::size_t(y) * std::size_t(pitch);
          for (int x = 0; x < width; ++x) {
            std::uint16_t p;
            std::memcpy(&p, row + 2 * x, 2);
            // Turns the word left by four bits, which moves alpha from the top to the bottom:
            // 0xF123 becomes 0x123F. It has to be done before the upload below.
            p = std::uint16_t(p << 4 | p >> 12);
            std::memcpy(row + 2 * x, &p, 2);
          }
        }
      }
      colour->CreateFromPendingData(true);
    }

    if (!withDepth)
      continue;
    ++i;
    auto *depth = new TEXTURE(width, height, AS_D16, TEXTURE::MemoryOnly);
    delete textures[i];
    textures[i] = depth;
    std::int32_t depthSize = 0;
    resource->read(&depthSize, 4);
    int pitch = 0;
    unsigned char *z = depth->LockPixels(&pitch, nullptr);
    if (!z) {
      KLOG_ERROR << "Can't lock z surface";
      if (!skipBlock(resource, depthCoder.get(), buffer, depthSize))
        break;
    } else if (std::int64_t(depthSize) == std::int64_t(height) * pitch) {
      const std::uint32_t obtained = readBlock(resource, depthCoder.get(), z, std::uint32_t(depthSize));
      if (obtained < std::uint32_t(depthSize))
        KLOG_ERROR << "Can't decode z: " << obtained;
    } else {
      KLOG_ERROR << "ZBuffer: invalid size: " << depthSize;
      // The picture stays zeroed; the bytes are passed over so that the next texture reads in step.
      if (!skipBlock(resource, depthCoder.get(), buffer, depthSize))
        break;
    }
  }

  if (!lockFailed) {
    const bool found = resource->findNextChunk(RESOURCE::tag("DATA")) == 0;
    if (!found)
      KLOG_ERROR << "[VID] Can't find DATA section for vid " << nVid;
    readRecords(resource, found);
    checkChains();
    // Leaves the stream at the 'SHAD' chunk; the result is not looked at, so a file without one is
    // no error here.
    resource->findNextChunk(RESOURCE::tag("SHAD"));
  }
}

void VID_HARDWARE::readRecords(RESOURCE *resource, bool found) {
  delete[] texCoor;
  texCoor = nullptr;
  texCoorCount = 0;
  // Nothing to read the pieces from: the chunk the search stopped on may be one refused for its size.
  if (!found)
    return;
  if ((imageFlags & MemoryRecords) == 0) {
    // Never more records than the chunk still holds.
    const int n =
        int(std::min<std::uint64_t>(resource->chunkSize / FileRecordSize, chunkBytesLeft(resource) / FileRecordSize));
    if (n <= 0)
      return;
    texCoor = new VID_TEXCOOR[std::size_t(n)]();
    texCoorCount = n;
    for (int r = 0; r < n; ++r) {
      std::uint8_t bytes[FileRecordSize] = {};
      // The array was zeroed when allocated, so records after a short read stay zero.
      if (resource->read(bytes, FileRecordSize) != FileRecordSize)
        break;
      VID_TEXCOOR &record = texCoor[r];
      std::memcpy(&record.values[VID_TEXCOOR::Raw], bytes, 4);
      for (int f = 0; f < 8; ++f) {
        std::int16_t v;
        std::memcpy(&v, bytes + 4 + 2 * f, 2);
        // The file's record is 4 raw bytes and eight 16-bit numbers, widened here with their sign.
        // Bytes 4 and 5 go to Texture, bytes 18 and 19 to the seventh value after it.
        record.values[VID_TEXCOOR::Texture + f] = v;
      }
    }
    return;
  }
  void *item = nullptr;
  const int bytes = resource->SubLoad(&item, nullptr);
  if (!item || bytes <= 0) {
    std::free(item);
    KLOG_ERROR << "[VID] Can't load tex_coor section for vid " << nVid;
    return;
  }
  // The chunk holds records in their in-memory form, so the number follows from the size of
  // VID_TEXCOOR; a partial record at the end is left out.
  texCoorCount = bytes / int(sizeof(VID_TEXCOOR));
  if (texCoorCount > 0) {
    texCoor = new VID_TEXCOOR[std::size_t(texCoorCount)]();
    std::memcpy(texCoor, item, std::size_t(texCoorCount) * sizeof(VID_TEXCOOR));
  }
  std::free(item);
}

// Follows the next links from each record. If 1 leads to 3 and 3 has next 0, both are good. If 2
// leads to 4 and 4 back to 2, the walk meets a record marked Walking and both are broken.
void VID_HARDWARE::checkChains() {
  // Each record is judged once: the walk from a frame stops at the first record already judged.
  constexpr std::uint8_t Unknown = 0, Walking = 1, Good = 2, Broken = 3;
  std::vector<std::uint8_t> verdict(std::size_t(texCoorCount), Unknown);
  std::vector<int> path;
  for (int frame = 0; frame < texCoorCount; ++frame) {
    path.clear();
    int index = frame;
    std::uint8_t result = Good;
    while (true) {
      if (verdict[std::size_t(index)] != Unknown) {
        // Meeting the walk itself again is a loop.
        result = verdict[std::size_t(index)] == Walking ? Broken : verdict[std::size_t(index)];
        break;
      }
      const VID_TEXCOOR &record = texCoor[index];
      verdict[std::size_t(index)] = Walking;
      path.push_back(index);
      // The link is checked before it is followed, so index is always inside the array.
      if (record.texture() < 0 || record.texture() >= textureCount || record.next() < 0 ||
          record.next() >= texCoorCount) {
        result = Broken;
        break;
      }
      if (record.next() == 0)
        break;
      index = record.next();
    }
    // All records of the walk lead to the same end and share its verdict, so later walks can stop
    // at them.
    for (int p : path)
      verdict[std::size_t(p)] = result;
    if (result == Broken && texCoor[frame].height() != 0) {
      KLOG_ERROR << "[VID] Broken piece chain of frame " << frame << " for vid " << nVid;
      // Only the starting record is changed; the other broken ones get their turn as frame moves
      // on.
      texCoor[frame].values[VID_TEXCOOR::Height] = 0;
    }
  }
}
