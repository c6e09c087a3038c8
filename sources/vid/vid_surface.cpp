// VID_SURFACE: loading the frame set, the data ring, upload, compaction, army recolouring and layer.
#include "vid/vid_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "core/fstream.h"
#include "core/log.h"
#include "core/resource.h"
#include "core/thread_pool.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "opengles/render_state.h"
#include "opengles/texture.h"
#include "vid/surface_buffers.h"
#include "vid/surface_palette.h"
#include "vid/vid_world.h"

namespace {

// The slot is a function-local static, so it exists from its first use whatever order the
// program's globals are built in. It is handed out by reference so that the setter below can write
// it.
core::ThreadPool *&poolSlot() {
  static core::ThreadPool *pool = nullptr;
  return pool;
}

bool isDxt(AS_FORMAT f) { return f == AS_DXT1 || f == AS_DXT3 || f == AS_DXT5; }

// Bytes of the current item from the stream's position on.
std::uint32_t itemBytesLeft(const RESOURCE *resource) {
  // The item's size counts from 4 bytes past itemPos. With itemPos 100, itemSize 20 and the stream
  // at 110, the end is 124 and 14 bytes are left. The sum is made in 64 bits so that a huge size
  // read from a file cannot wrap round to a small end.
  const std::uint64_t end = std::uint64_t(resource->itemPos) + 4 + resource->itemSize;
  const std::uint64_t position = resource->tell();
  return end > position ? std::uint32_t(end - position) : 0;
}

// Copies raw bytes, so T must be a plain value laid out as in the file. False means the item or
// file ended inside the value.
template <class T>
bool readValue(RESOURCE *resource, T &value) {
  return resource->read(&value, sizeof(T)) == sizeof(T);
}

// Bytes from the frame's data offset to the end of its pixels (or blocks); 0 for an empty frame.
std::size_t frameExtent(const CADR_DATA &frame, const std::uint8_t *data, std::size_t dataSize, int stride,
                        AS_FORMAT format) {
  // The index and point tables come first and the pixel runs follow. Offsets beyond the data give
  // 0 here, which also keeps the unsigned subtractions below from wrapping.
  std::size_t at = std::size_t(frame.dataOffset) + frame.tableBytes();
  if (at > dataSize)
    return 0;
  if (frame.sizeY == 0)
    return frame.tableBytes();
  // Block formats have no runs, so their length follows from the size: 64 x 32 pixels at 4 bits
  // each take 1024 bytes.
  if (isDxt(format))
    return std::min(frame.tableBytes() +
                        std::size_t(frame.sizeX) * std::size_t(frame.sizeY) * std::size_t(GetFormatBits(format)) / 8,
                    dataSize - frame.dataOffset);
  // Each run is a skip byte, a count byte and count pixels of stride bytes; a pair of zeros ends
  // the frame and is counted in. With stride 2, the run (3, 4), its 8 pixel bytes and the end pair
  // make 12 bytes. The clamp to dataSize stops a run that claims more than there is.
  while (dataSize - at >= 2) {
    const unsigned skip = data[at], count = data[at + 1];
    at += 2;
    if (skip == 0 && count == 0)
      break;
    at = std::min(dataSize, at + std::size_t(count) * unsigned(stride));
  }
  return at - frame.dataOffset;
}

} // namespace

// Set the pool before images are made: the constructor below reads it once to prepare the palette
// tables, and does nothing about them while it is null.
void setSurfaceThreadPool(core::ThreadPool *pool) { poolSlot() = pool; }
core::ThreadPool *surfaceThreadPool() { return poolSlot(); }

// The table owns its frames' textures. Frames are copied by value, so the set makes sure that a
// texture held by two entries is deleted once.
CadrTable::~CadrTable() {
  std::set<TEXTURE *> deleted;
  for (CADR_DATA &frame : frames)
    if (frame.texture && deleted.insert(frame.texture).second)
      delete frame.texture;
}

// Palette tables are kept per thread, so those of the pool's workers are prepared here, before a
// worker needs one for an upload.
VID_SURFACE::VID_SURFACE() {
  if (core::ThreadPool *pool = surfaceThreadPool())
    ensurePaletteTables(pool->workerIds());
}

VID_SURFACE::~VID_SURFACE() = default;

// Null for a negative index, one past the end, or an image without a table, so callers can pass a
// computed number and test the result. The frame belongs to the shared table: a change to it is
// seen by each image that holds the table.
CADR_DATA *VID_SURFACE::frame(int index) const {
  return cadr && index >= 0 && index < int(cadr->frames.size()) ? &cadr->frames[std::size_t(index)] : nullptr;
}

int VID_SURFACE::pixelStride() const { return streamPixelStride(format, imageFlags); }

// Walks the closed ring from the next member until it is back at this image, which is itself not
// considered. An image alone in its ring gets null. Members of other image kinds are stepped over
// by the cast.
VID_SURFACE *VID_SURFACE::ringDataHolder() const {
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *surface = dynamic_cast<VID_SURFACE *>(image); surface && surface->hasData())
      return surface;
  return nullptr;
}

// The copy shares the pixel block and the frame table, textures included. palette is a bare
// pointer into the block, so it is only valid together with data and the two must be copied as a
// pair. The army palette is the image's own and is duplicated.
VID *VID_SURFACE::clone() {
  auto *copy = new VID_SURFACE();
  copy->joinDataRing(this);
  copy->fileName = fileName;
  copy->dirOffset = dirOffset;
  copy->frameLinkPoints = frameLinkPoints;
  copy->cadr = cadr;
  copy->positionInRes = positionInRes;
  copy->meshType = meshType;
  copy->format = format;
  copy->fxType = fxType;
  copy->dataSize = dataSize;
  copy->data = data;
  copy->palette = palette;
  copy->cpuFramePercent = cpuFramePercent;
  // translucentKnown is left out, so the copy works out its own answer when first asked.
  copy->surfaceFlags = surfaceFlags & (translucentPalette | allUploaded | compactPending | atlasFrames);
  if (armyPalette) {
    copy->armyPalette = std::make_unique<std::uint8_t[]>(kPaletteBytes);
    std::memcpy(copy->armyPalette.get(), armyPalette.get(), kPaletteBytes);
  }
  return copy;
}

// Missing data is normal once allUploaded is set, because the textures replace it; reloading then
// would undo the compaction. dataSize above 0 is the sign that there is something to load.
void VID_SURFACE::ensureData() {
  if (!data && dataSize > 0 && !(surfaceFlags & allUploaded))
    acquireData();
}

void VID_SURFACE::acquireData() {
  if (data)
    return;
  // Sharing a ring member's block is tried before the file, which saves both the reading and a
  // second copy in memory.
  if (VID_SURFACE *holder = ringDataHolder()) {
    copyDrawState(holder);
    return;
  }
  if (positionInRes != 0)
    reloadFromResource();
}

// Takes what drawing needs from another surface by sharing, not copying. data, palette, cadr and
// dataSize belong together, since the frame offsets in cadr are valid for that one block. The army
// palette and the translucency flags stay this image's own.
void VID_SURFACE::copyDrawState(VID *other) {
  auto *from = dynamic_cast<VID_SURFACE *>(other);
  if (!from || from == this)
    return;
  frameLinkPoints = from->frameLinkPoints;
  data = from->data;
  palette = from->palette;
  cadr = from->cadr;
  meshType = from->meshType;
  format = from->format;
  fxType = from->fxType;
  dataSize = from->dataSize;
  frameBox[0] = from->frameBox[0];
  frameBox[1] = from->frameBox[1];
  cpuFramePercent = from->cpuFramePercent;
  const std::uint32_t taken = allUploaded | compactPending | atlasFrames;
  surfaceFlags = (surfaceFlags & ~taken) | (from->surfaceFlags & taken);
}

void VID_SURFACE::CopyFrom(VID *other) {
  if (!other)
    return;
  VID::CopyFrom(other);
  auto *from = dynamic_cast<VID_SURFACE *>(other);
  if (!from)
    return;
  meshType = from->meshType;
  format = from->format;
  fxType = from->fxType;
  dataSize = from->dataSize;
  data = from->data;
  palette = from->palette;
  cadr = from->cadr;
  cpuFramePercent = from->cpuFramePercent;
  // Replaces all of this image's flags by the other's low five bits, unlike copyDrawState, which
  // merges three chosen flags into its own.
  surfaceFlags = from->surfaceFlags & 0x1F;
  armyPalette.reset();
  if (from->armyPalette) {
    armyPalette = std::make_unique<std::uint8_t[]>(kPaletteBytes);
    std::memcpy(armyPalette.get(), from->armyPalette.get(), kPaletteBytes);
  }
}

void VID_SURFACE::releaseData() {
  // With allUploaded set the pixels may be gone while the table still holds the textures, so a
  // null data alone does not mean there is nothing to release.
  if (!data && !(surfaceFlags & allUploaded))
    return;
  // Both flags must go, or ensureData would take the missing data for a finished upload and not
  // load it again. dataSize is kept for the same reason.
  surfaceFlags &= ~(allUploaded | compactPending);
  // Another member still holds the data, so only this image's shares are dropped and ensureData
  // can take them back from the ring. Without such a member the data goes only if the file or an
  // atlas owner can supply it again.
  if (ringDataHolder()) {
    data.reset();
    palette = nullptr;
    cadr.reset();
    frameLinkPoints.reset();
    points.reset();
    framePointStart.reset();
    pointCount = 0;
  } else if (positionInRes != 0 || (surfaceFlags & atlasFrames)) {
    releaseAll();
  }
}

// Drops the shares without asking whether they can be restored; releaseData makes that check
// first. palette points into data and is cleared with it.
void VID_SURFACE::releaseAll() {
  palette = nullptr;
  surfaceFlags &= ~(allUploaded | compactPending);
  // The table deletes the frames' textures once its last holder lets it go.
  cadr.reset();
  data.reset();
  frameLinkPoints.reset();
  points.reset();
  framePointStart.reset();
  pointCount = 0;
}

// A size of 1 only marks the data as wanted: it lets the next ensureData pass its dataSize test,
// and Load then puts the real size in its place.
void VID_SURFACE::reload(RESOURCE *) { dataSize = 1; }

void VID_SURFACE::releaseGpuData() {
  // The renderer's raster tasks in flight read the frames.
  if (GRAPH *graph = GRAPH::current())
    graph->waitSurfaceTasks();
  if (!hasData())
    return;
  // Frames nobody could bring back (no place in the file, no atlas owner, no ring member) stay.
  if (positionInRes == 0 && !(surfaceFlags & atlasFrames) && !ringDataHolder())
    return;
  releaseData();
}

bool VID_SURFACE::releaseIfUnused(std::uint32_t time) {
  if ((options2 & imageBit(ImageOption2::KeepsData)) != 0 || !hasFileName())
    return false;
  const std::uint32_t used = lastUse;
  // Due when the last use lies before the caller's time or more than 5000 ms back. A result of
  // true says that the release was due; releaseData may still keep data that nothing could bring
  // back.
  if (used < time || used + 5000 < utils::timeFromStartup()) {
    releaseData();
    return true;
  }
  return false;
}

VECTOR2 VID_SURFACE::getFrameBox(const VECTOR2 &factor, bool length) const {
  VECTOR2 out{float(frameBox[0]) * scale.x * factor.x, float(frameBox[1]) * scale.y * factor.y};
  // With length set, both components become the diagonal: a 30 x 40 box at scale and factor 1
  // gives 50 and 50.
  if (length)
    out.x = out.y = std::sqrt(out.x * out.x + out.y * out.y);
  return out;
}

// Reads the header from the container, then the whole picture file into one block, then the
// palette and the frames. Palette and frames are kept as positions taken from the container's
// stream and used as indexes into that block, so the stream and the file must have the same
// layout.
void VID_SURFACE::Load(RESOURCE *resource) {
  if (stateBit(ImageState::Empty) || !resource || !resource->isOpen())
    return;
  // The ring's other members keep what they share; this image lets its part go.
  cadr.reset();
  data.reset();
  palette = nullptr;
  frameLinkPoints.reset();
  dataSize = 0;
  surfaceFlags &= ~(allUploaded | compactPending | translucentKnown);

  // A header cut short counts as format 0, which marks the image broken further down.
  std::int32_t values[2] = {};
  if (itemBytesLeft(resource) < sizeof(values) || resource->read(values, sizeof(values)) != sizeof(values))
    values[0] = 0;
  format = AS_FORMAT(values[0]);
  meshType = values[1];
  if ((meshType == 0 || meshType == -1) && !fileName.contains("\\101."))
    meshType = 1;
  if (itemBytesLeft(resource) >= 4)
    readValue(resource, fxType);
  if (format == 0) {
    flagBroken();
    return;
  }
  cadr = std::make_shared<CadrTable>(noCadr);

  // The rest of the header is optional, and each part is read only if the item still has the bytes
  // for it. The direction count is used only where none is set yet, and is capped: 300 becomes
  // 256.
  if (itemBytesLeft(resource) >= 12) {
    resource->skip(12);
    if (itemBytesLeft(resource) >= 8) {
      std::int32_t directions = 0, unused = 0;
      readValue(resource, directions);
      readValue(resource, unused);
      if (directions > 0 && noDir == 0)
        noDir = std::int16_t(std::min(directions, 256));
      resource->skip(std::int32_t(std::min<std::uint32_t>(384, itemBytesLeft(resource))));
    }
  }

  const STRING path = utils::localizedPath(fileName, true);
  {
    FSTREAM file(path, "rb");
    if (!file.isOpen()) {
      KLOG_ERROR << "Can't open file: " << path;
      return;
    }
    const std::uint32_t size = file.size();
    // At least one byte is allocated, so an empty file also gives a block. data and dataSize are
    // set only after a complete read that fits a signed 32-bit size; a failed read leaves them
    // null and 0.
    auto block = std::make_shared<std::uint8_t[]>(std::max<std::uint32_t>(size, 1));
    if (size > std::uint32_t(INT32_MAX) || file.read(block.get(), size) != size) {
      KLOG_ERROR << "Can't read file: " << path;
      return;
    }
    data = std::move(block);
    dataSize = std::int32_t(size);
  }

  if (imageFlags & IsPaletteType) {
    // The chunk's stream position is the palette's index in the block. The end is checked against
    // both the item and the block, in 64 bits so that the sum cannot wrap.
    const bool found = resource->findNextChunk(RESOURCE::tag("PAL ")) == 0;
    const std::uint32_t at = resource->tell();
    if (!found || itemBytesLeft(resource) < kPaletteBytes ||
        std::uint64_t(at) + kPaletteBytes > std::uint64_t(dataSize)) {
      KLOG_ERROR << "[VID] Failed to load PAL section (" << fileName << ", " << nVid << ")";
      return;
    }
    palette = data.get() + at;
  }

  resource->findNextChunk(RESOURCE::ANY);
  if (imageFlags & 0x0200)
    frameLinkPoints = std::make_shared<std::vector<VECTOR>>(std::size_t(std::max<int>(noCadr, 0)));

  // The search is made only if the stream is not already on a CADR chunk; searching from there
  // would go on to a later one and lose the first frame.
  const bool inChunk =
      resource->chunkTag == RESOURCE::tag("CADR") || resource->findNextChunk(RESOURCE::tag("CADR")) == 0;
  if (!inChunk) {
    KLOG_ERROR << "[VID] Failed to load CADR section (" << fileName << ", " << nVid << ")";
  } else {
    const int stride = pixelStride();
    // The least a full frame header takes: a link point adds two floats, 8 bytes, and a shadow
    // count 2 more. With both it is 20 bytes.
    const std::size_t headerBytes = ((imageFlags & 0x0200) ? 8 : 0) + ((imageFlags & IsShadowType) ? 12 : 10);
    std::vector<CADR_DATA> &frames = cadr->frames;
    for (int i = 0; i < int(frames.size()); ++i) {
      CADR_DATA &f = frames[std::size_t(i)];
      const std::uint32_t left = itemBytesLeft(resource);
      const char *fault = nullptr;
      // An item of fewer than 5 bytes is a reference: its number names an earlier frame, which is
      // copied whole, data offset included. In frame 7 a 3 repeats frame 3, while 7 or 9 is
      // refused because those entries are not read yet.
      if (left < 5) {
        std::uint32_t j = 0;
        if (left < 4 || !readValue(resource, j))
          fault = "frame reference cut short";
        else if (j >= std::uint32_t(i))
          fault = "frame reference to a later frame";
        else
          f = frames[j];
      } else if (left < headerBytes) {
        fault = "frame header cut short";
      } else {
        if (imageFlags & 0x0200) {
          float xy[2] = {};
          resource->read(xy, sizeof(xy));
          (*frameLinkPoints)[std::size_t(i)] = VECTOR{xy[0], xy[1], 0.0f};
        }
        readValue(resource, f.indexCount);
        if (imageFlags & IsShadowType)
          readValue(resource, f.shadowCount);
        readValue(resource, f.vertexCount);
        readValue(resource, f.sizeX);
        readValue(resource, f.sizeY);
        readValue(resource, f.begX);
        readValue(resource, f.begY);
        // The header is read, so the stream now stands at the frame's tables. This offset is where
        // the index table starts in the block.
        f.dataOffset = resource->tell();
        // The start values continue from the previous entry: each is its start plus its count.
        // Full frames with 6, 12 and 9 indices get atlasX 0, 6 and 18 when frame 0 starts at 0.
        if (i > 0) {
          const CADR_DATA &previous = frames[std::size_t(i) - 1];
          f.atlasX = previous.atlasX + previous.indexCount;
          f.atlasY = previous.atlasY + previous.vertexCount;
        }
        const std::size_t blocks = isDxt(format) ? std::size_t(std::max<int>(f.sizeX, 0)) *
                                                       std::size_t(std::max<int>(f.sizeY, 0)) *
                                                       std::size_t(GetFormatBits(format)) / 8
                                                 : 0;
        fault = frameFault(f, data.get(), std::size_t(dataSize), isDxt(format) ? 0 : stride, blocks);
      }
      // A bad frame is reset and loading goes on, so the frames after it keep their numbers.
      if (fault) {
        KLOG_ERROR << "[VID] Bad frame " << i << " (" << fault << ") in (" << fileName << ", " << nVid << ")";
        f = CADR_DATA{};
      }
      // The step to the next item is left out after the last frame, where its failure would be
      // reported as missing frames.
      if (i < int(frames.size()) - 1 && resource->nextItem(RESOURCE::tag("CADR")) != 0) {
        KLOG_ERROR << "[VID] Frames from " << i + 1 << " missing in (" << fileName << ", " << nVid << ")";
        break;
      }
    }
  }

  if (!(imageFlags & 0x0200) && optionBit(ImageOption::CastsShadows))
    if (CADR_DATA *first = frame(0); first && first->sizeY != 0)
      first->computeZRange(data.get());
}

// An army palette wins over the file's palette and takes no colour offset. On false the table is
// left as it was, and the caller must not convert with it.
bool VID_SURFACE::fillPaletteTable(std::uint32_t *table, const Gamma *offset) {
  if (armyPalette) {
    buildPaletteTable(armyPalette.get(), table);
    return true;
  }
  if (!palette)
    return false;
  buildPaletteTable(palette, table);
  if (offset)
    recolorPalette(table, *offset);
  return true;
}

void VID_SURFACE::SetTextureToDevice(CADR_DATA &f, unsigned long flags, bool keep) {
  if (f.texture || f.sizeY == 0)
    return;
  // Run-coded frames are as wide as their stored row, which depends on the image flags, so sizeX
  // is used for block formats only.
  const int width = isDxt(format) ? f.sizeX : frameRowWidth(f.sizeX, imageFlags);
  // Images with normals take twice the rows: 64 lines make a texture of 128, and the limit of 4096
  // below is reached at 2048 lines.
  const int height = f.sizeY * ((imageFlags & IsNormalsType) ? 2 : 1);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    KLOG_ERROR << "Can't create texture";
    return;
  }
  f.texture = new TEXTURE(width, height, uploadFormat(format), flags);
  CopyDataToTexture(f, keep);
}

void VID_SURFACE::CopyDataToTexture(CADR_DATA &f, bool keep) {
  TEXTURE *texture = f.texture;
  if (!texture || (surfaceFlags & allUploaded))
    return;
  int pitch = 0;
  unsigned char *memory = texture->LockPixels(&pitch, nullptr);
  if (!data) {
    KLOG_ERROR << "Can't copy empty cadrs.";
    return;
  }
  if (!memory) {
    KLOG_ERROR << "Can't lock texture.";
    return;
  }
  std::uint32_t *table = nullptr;
  if (imageFlags & IsPaletteType) {
    // The table belongs to the calling thread, so uploads on several threads do not overwrite each
    // other's colours.
    table = paletteTableForThisThread();
    if (!fillPaletteTable(table, nullptr))
      return;
  }
  const UploadTarget target{memory, std::size_t(pitch), texture->format, texture->width, texture->height};
  // A frame whose pixels were dropped by tactUpkeep has only its tables left in the block, so
  // there is nothing to convert.
  const UploadOutcome outcome =
      f.pixelsDropped ? UploadOutcome{}
                      : convertFrameTexels(f, data.get(), std::size_t(dataSize), format, imageFlags, table, target);
  if (outcome.cut) {
    // Offsets and sizes only: addresses say nothing in a report.
    KLOG_ERROR << " nvid = " << nVid << ",  vid->format = " << std::uint32_t(format)
               << ",  dxTexture->Format() = " << std::uint32_t(texture->format);
    KLOG_ERROR << " vid->IsMaterialType() = " << (imageFlags & IsMaterialType)
               << ",  vid->IsNormalsType() = " << (imageFlags & IsNormalsType)
               << ",  vid->IsZBufferType() = " << (imageFlags & IsZBufferType)
               << ",  vid->IsShadowType() = " << (imageFlags & IsShadowType)
               << ",  vid->IsPaletteType() = " << (imageFlags & IsPaletteType);
    KLOG_ERROR << " dxTexture->sizeX = " << texture->width << ",  dxTexture->sizeY = " << texture->height;
    KLOG_ERROR << "          video = " << outcome.written << " videoSourcePtr = " << 0;
    KLOG_ERROR << "          delta = " << outcome.written << "   MemorySize() = " << outcome.limit;
  }
  // The argument is true only when neither the image option nor the caller asks to keep the
  // pixels.
  texture->CreateFromPendingData(!(options2 & imageBit(ImageOption2::KeepsCpuCopy)) && !keep);
  // Tells tactUpkeep that a frame was uploaded and that the block may now be worth shrinking.
  if (!(surfaceFlags & allUploaded))
    surfaceFlags |= compactPending;
}

// The nearest filters are set just around the creation and restored at once. A texture that
// already exists is returned as it is, whatever nearest says.
bool VID_SURFACE::textureOnDemand(CADR_DATA &f, bool nearest, bool keep) {
  if (!f.texture) {
    if (nearest)
      opengles::renderState().useNearestFilters();
    SetTextureToDevice(f, 0, keep);
    if (nearest)
      opengles::renderState().restoreFilters();
  }
  return f.texture != nullptr;
}

// Shrinks the block after uploads: frames with a texture keep only their tables, the others keep
// their pixels too. It works once for each time compactPending is set, and must run before data is
// released.
void VID_SURFACE::tactUpkeep() {
  if (!(surfaceFlags & compactPending) || !data || !cadr)
    return;
  surfaceFlags &= ~compactPending;
  std::vector<CADR_DATA> &frames = cadr->frames;
  int missing = 0;
  for (const CADR_DATA &f : frames)
    if (!f.texture && f.sizeY != 0)
      ++missing;
  int percent = 100;
  if (missing == 0) {
    surfaceFlags |= allUploaded;
  } else {
    if (meshType == 0 || meshType == 1)
      return;
    // Copying the block is worth it only when the share of frames without a texture has fallen by
    // 35 points since the last time. From 100 percent, 13 missing of 20 give 65 and it goes ahead;
    // 14 give 70 and it waits.
    percent = missing * 100 / std::max<int>(noCadr, 1);
    if (percent > int(cpuFramePercent) - 35)
      return;
  }
  cpuFramePercent = std::uint8_t(percent);
  // The points are worked out from the pixels, so this must come before any are dropped.
  preparePoints();

  std::size_t newSize = 0;
  const int stride = pixelStride();
  if (meshType != 0 && meshType != 1) {
    // Frames that share one offset (aliases) share the copy.
    std::map<std::uint32_t, std::size_t> kept;
    for (const CADR_DATA &f : frames) {
      if (f.sizeY == 0 && f.tableBytes() == 0)
        continue;
      const std::size_t bytes = !f.texture && !f.pixelsDropped
                                    ? frameExtent(f, data.get(), std::size_t(dataSize), stride, format)
                                    : f.tableBytes();
      // The largest need at an offset counts. If one alias is uploaded and needs 40 bytes of
      // tables while another still needs 900 with its pixels, 900 are kept for both.
      std::size_t &k = kept[f.dataOffset];
      k = std::max(k, bytes);
    }
    for (const auto &entry : kept)
      newSize += entry.second;
    // The palette is needed only while some frame still has to be converted. It goes to the front
    // of the new block, ahead of the frames.
    const bool withPalette = missing > 0 && palette;
    if (newSize != 0) {
      const std::size_t total = newSize + (withPalette ? kPaletteBytes : 0);
      auto block = std::make_shared<std::uint8_t[]>(total);
      std::size_t at = 0;
      if (withPalette) {
        std::memcpy(block.get(), palette, kPaletteBytes);
        at = kPaletteBytes;
      }
      std::map<std::uint32_t, std::uint32_t> moved;
      for (const auto &entry : kept) {
        std::memcpy(block.get() + at, data.get() + entry.first, entry.second);
        moved[entry.first] = std::uint32_t(at);
        at += entry.second;
      }
      // Offsets are rewritten through the map, so aliases land on the same copy. Entries skipped
      // here were skipped while collecting too and have no place in the map.
      for (CADR_DATA &f : frames) {
        if (f.sizeY == 0 && f.tableBytes() == 0)
          continue;
        if (f.texture)
          f.pixelsDropped = true;
        f.dataOffset = moved[f.dataOffset];
      }
      // Must come before the move: afterwards block is null, and the old block that palette
      // pointed into may be freed.
      palette = withPalette ? block.get() : nullptr;
      data = std::move(block);
      dataSize = std::int32_t(total);
    }
  }
  // Nothing is left to keep, neither tables nor pixels. Mesh types 0 and 1 always end here, and
  // only once all their frames are uploaded.
  if (newSize == 0) {
    data.reset();
    palette = nullptr;
    for (CADR_DATA &f : frames)
      if (f.texture)
        f.pixelsDropped = true;
  }
  // Ring members may share the table whose offsets were just rewritten, while still holding the
  // old block. They must take the new block at once, or they would read frames at the wrong
  // places.
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *other = dynamic_cast<VID_SURFACE *>(image); other && other->hasData())
      other->copyDrawState(this);
}

void VID_SURFACE::SetReColorForArmy(std::uint32_t colour) {
  if (!(imageFlags & IsPaletteType)) {
    KLOG_ERROR << "[VID] SetReColorForArmy for non paletted vid " << nVid;
    return;
  }
  // The image goes its own way: its frames are uploaded with its own palette from now on.
  leaveRing();
  lastUse = utils::timeFromStartup();
  // Recolouring needs each frame's pixels for a new upload. If the block or a single frame's
  // pixels are gone, everything is loaded again.
  bool bytesGone = !data;
  if (cadr)
    for (const CADR_DATA &f : cadr->frames)
      bytesGone = bytesGone || f.pixelsDropped;
  if (bytesGone) {
    // Pixels already dropped come back with the data; the palette comes with them.
    data.reset();
    cadr.reset();
    palette = nullptr;
    surfaceFlags &= ~(allUploaded | compactPending);
    // The flags are cleared first because ensureData does nothing while allUploaded is set.
    ensureData();
  } else if (cadr) {
    // The image gets a table of its own with the textures cleared. The old textures stay with the
    // old table, which deletes them; keeping the pointers here would delete them twice.
    auto own = std::make_shared<CadrTable>(0);
    own->frames = cadr->frames;
    for (CADR_DATA &f : own->frames)
      f.texture = nullptr;
    cadr = std::move(own);
    surfaceFlags &= ~(allUploaded | compactPending);
  }
  if (!palette)
    return;
  if (!armyPalette)
    armyPalette = std::make_unique<std::uint8_t[]>(kPaletteBytes);
  // The colour is split from bits 16-23, 8-15 and 0-7: 0x204080 gives 0x20, 0x40 and 0x80.
  const ArmyColour army{std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)};
  // Starts from the file's palette each time, so a second recolouring replaces the first and does
  // not build on it.
  recolourArmyPalette(palette, armyPalette.get(), army);
  surfaceFlags &= ~translucentKnown;
}

// Without data the answer is true but is not remembered, so it is worked out properly once the
// data is there. Images without a palette also count as translucent. The army palette is looked at
// first, as it is for uploads.
bool VID_SURFACE::hasTranslucentPalette() {
  if (!data)
    return true;
  if (surfaceFlags & translucentKnown)
    return (surfaceFlags & translucentPalette) != 0;
  bool translucent = true;
  if (imageFlags & IsPaletteType) {
    const std::uint8_t *entries = armyPalette ? armyPalette.get() : palette;
    translucent = entries && paletteIsTranslucent(entries);
  }
  surfaceFlags = (surfaceFlags & ~translucentPalette) | translucentKnown | (translucent ? translucentPalette : 0);
  return translucent;
}

// The first matching case decides, so the order of the tests is a ranking: mesh type 6 gives 14
// even for a menu image. The FrameSetLayer8 option then overrides them all. getDrawFrame depends
// on the result, as it refuses layers above 8.
void VID_SURFACE::updateLayer() {
  if (spriteClass == image_class::BuiltTerrain)
    state &= ~imageBit(ImageState::MultiFrame);
  const bool alpha = (imageFlags & 0x0002) != 0;
  if (meshType == 6) {
    layer = 14;
  } else if (spriteClass == image_class::BuiltTerrain) {
    layer = !alpha && fxType == 0 ? 1 : 2;
    state &= ~imageBit(ImageState::MultiFrame);
  } else if (spriteClass == image_class::Region) {
    layer = 10;
  } else if (spriteClass == image_class::Menu || spriteClass == image_class::Text) {
    layer = 15;
  } else if (fxType == 4 || fxType == 5) {
    imageFlags |= 0x0080;
    layer = 11;
  } else if (!alpha && (fxType == 0 || fxType == 6)) {
    layer = 8;
  } else if (!optionBit(ImageOption::Ground) && fxType != 7) {
    layer = 12;
  } else {
    layer = 9;
  }
  if (options2 & imageBit(ImageOption2::FrameSetLayer8))
    layer = 8;
}

int VID_SURFACE::CurrentCadr(const SpriteFacts &sprite) {
  if (!(options2 & imageBit(ImageOption2::SharedFrameClock)))
    return sprite.frame;
  struct Clock {
    int frame;
    std::uint32_t time;
  };
  // Used on the game-loop thread only.
  static std::map<int, Clock> clocks;
  RenderWorld *world = GRAPH::world();
  const std::uint32_t now = world ? world->gameTime() : 0;
  // The clock is kept per nVid, so sprites of images with the same number show the same frame. The
  // first sprite to ask starts it with its own frame.
  auto [it, made] = clocks.try_emplace(nVid, Clock{sprite.frame, now});
  Clock &clock = it->second;
  if (made)
    return clock.frame;
  std::uint32_t delay = std::uint32_t(animTime[std::clamp(sprite.animation, 0, AnimCount - 1)]);
  if (sprite.hasExtension && weapon) {
    const int key = std::clamp(int(sprite.delayLevel), 0, WeaponRecord::KeyCount - 1);
    delay += std::uint32_t(weapon->frameTimeKeys[key]);
  }
  // The unsigned difference stays right when the time wraps. One call moves one frame at most,
  // however long ago the last step was. With frames 4 to 7, 6 goes to 7 and 7 back to 4.
  if (now - clock.time >= delay) {
    clock.frame = clock.frame + 1 > sprite.lastFrame ? sprite.firstFrame : clock.frame + 1;
    clock.time = now;
  }
  return clock.frame;
}

CADR_DATA *VID_SURFACE::PrepareForDraw(const SpriteFacts &sprite) {
  int i = CurrentCadr(sprite);
  if (i >= noCadr) {
    KLOG_ERROR << "nvid = " << nVid << "  Invalid currentCadr >= noCadr   CurrentCadr() = " << i
               << "  noCadr  = " << noCadr;
    return nullptr;
  }
  if (optionBit(ImageOption::FreeRotation) && !stateBit(ImageState::Empty)) {
    const int a = std::clamp(sprite.animation, 0, AnimCount - 1);
    // Moves the frame's place within its animation to the drawn direction. With first frame 10,
    // direction 3 of 8 frames each, sprite.firstFrame 18 and i 20, the result is 10 + 24 + 2 = 36.
    i = animFirstCadr[a] + sprite.drawDirectionIndex * animCadrCount[a] - sprite.firstFrame + i;
  }
  CADR_DATA *f = frame(i);
  return f && f->sizeY != 0 ? f : nullptr;
}

const CADR_DATA *VID_SURFACE::getDrawFrame(const SpriteFacts &sprite) {
  if (!cadr || stateBit(ImageState::Empty) || (imageFlags & 0x0002) || layer > 8 || fxType != 0)
    return nullptr;
  return PrepareForDraw(sprite);
}

// Builds height points on an 8-pixel grid for each frame, either from the pixels or from the mesh
// triangles where pixels cover them. It runs once; if the data is missing it leaves points null,
// so a later call can try again.
void VID_SURFACE::preparePoints() {
  if (points)
    return;
  if (optionBit(ImageOption::FootprintFromSize)) {
    makeDefaultPoints();
    return;
  }
  if (!optionBit(ImageOption::KeepsDepth) || !cadr || !data)
    return;
  const int boxW = std::clamp(frameBox[0], 0, 2048), boxH = std::clamp(frameBox[1], 0, 2048);
  auto made = std::make_shared<std::vector<VECTOR>>();
  auto starts = std::make_shared<std::vector<std::int32_t>>(cadr->frames.size(), 0);
  constexpr int Cells = 256;
  // Marks a cell that nothing touched. It lies far below the heights, so the first real one wins
  // the max.
  constexpr std::int16_t None = -32000;
  std::vector<std::int16_t> grid(Cells * Cells);
  std::vector<std::uint8_t> mask(2048 * 2048 / 8);
  auto cellAt = [&](int x, int y) -> std::int16_t * {
    // Negative positions must be refused before the division, which rounds towards 0 and would put
    // -3 into cell 0.
    if (x < 0 || y < 0 || x >= 2048 || y >= 2048)
      return nullptr;
    return &grid[std::size_t(y / 8) * Cells + std::size_t(x / 8)];
  };
  auto setMask = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < 2048 && y < 2048)
      mask[(std::size_t(y) * 2048 + std::size_t(x)) >> 3] |= std::uint8_t(1u << (x & 7));
  };
  auto inMask = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < 2048 && y < 2048 &&
           (mask[(std::size_t(y) * 2048 + std::size_t(x)) >> 3] & (1u << (x & 7))) != 0;
  };
  const int stride = pixelStride();
  const bool zBuffer = (imageFlags & IsZBufferType) != 0;
  // Where pixels carry a depth, it is their last two bytes.
  const int depthAt = stride - (zBuffer ? 2 : 0);
  const std::uint8_t *bytes = data.get();
  const std::size_t size = std::size_t(dataSize);
  for (std::size_t n = 0; n < cadr->frames.size(); ++n) {
    const CADR_DATA &f = cadr->frames[n];
    std::fill(grid.begin(), grid.end(), None);
    std::fill(mask.begin(), mask.end(), 0);
    (*starts)[n] = std::int32_t(made->size());
    const bool special = nVid == 632 && meshType == 3;
    if (!isDxt(format) && f.sizeY != 0 && !f.pixelsDropped) {
      const int w = frameRowWidth(f.sizeX, imageFlags);
      std::size_t at = std::size_t(f.dataOffset) + f.tableBytes();
      std::int64_t k = 0;
      while (at + 2 <= size) {
        const unsigned skip = bytes[at], count = bytes[at + 1];
        at += 2;
        if (skip == 0 && count == 0)
          break;
        k += skip;
        for (unsigned c = 0; c < count && at + unsigned(stride) <= size; ++c, ++k, at += unsigned(stride)) {
          const int x = f.begX + int(k % w), y = f.begY + int(k / w);
          setMask(x, y);
          if (zBuffer && special) {
            // 0x400 stands for height 0 and 8 steps make one pixel: 0x480 gives 16, and the point
            // goes 16 lines further down.
            const int h = (int(readU16(bytes + at + depthAt)) - 0x400) / 8;
            if (std::int16_t *cell = cellAt(x, y + h))
              *cell = std::max<std::int16_t>(*cell, std::int16_t(h));
          }
          // Without a mesh, each cell with a pixel gets at least height 0. With one, the mask
          // filled above limits the triangles below to drawn pixels.
          if (f.vertexCount == 0)
            if (std::int16_t *cell = cellAt(x, y))
              *cell = std::max<std::int16_t>(*cell, 0);
        }
      }
    }
    // An empty frame's tables were never checked against the data: like drawing, skip them.
    if (f.sizeY != 0 && f.vertexCount != 0 && !(special && zBuffer) && f.indexCount >= 3) {
      const std::uint8_t *indices = bytes + f.dataOffset;
      const std::uint8_t *pts = indices + 2u * f.indexCount;
      for (unsigned t = 0; t + 3 <= f.indexCount; t += 3) {
        MeshPoint v[3];
        for (int c = 0; c < 3; ++c)
          v[c] = unpackPoint(readU32(pts + 4u * readU16(indices + 2 * (t + unsigned(c)))));
        // Sorted by y, the edge from the first to the last corner spans all lines, and the other
        // side changes edge at the middle corner.
        std::sort(v, v + 3, [](const MeshPoint &a, const MeshPoint &b) { return a.y < b.y; });
        for (int y = v[0].y; y <= v[2].y; ++y) {
          auto edge = [&](const MeshPoint &a, const MeshPoint &b, float &x, float &h) {
            const float s = b.y == a.y ? 0.0f : float(y - a.y) / float(b.y - a.y);
            x = float(a.x) + float(b.x - a.x) * s;
            h = a.height + (b.height - a.height) * s;
          };
          float x1, h1, x2, h2;
          edge(v[0], v[2], x1, h1);
          if (y < v[1].y || v[1].y == v[2].y)
            edge(v[0], v[1], x2, h2);
          else
            edge(v[1], v[2], x2, h2);
          if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(h1, h2);
          }
          for (int x = int(x1); x <= int(x2); ++x) {
            if (!inMask(x, y))
              continue;
            // The height runs evenly between both ends of the line: 10 at x 4 and 30 at x 14 give
            // 20 at x 9. A line of zero width takes the first height, which avoids dividing by 0.
            const float h = x2 > x1 ? h1 + (h2 - h1) * (float(x) - x1) / (x2 - x1) : h1;
            if (std::int16_t *cell = cellAt(x, y))
              *cell = std::max<std::int16_t>(*cell, std::int16_t(h));
          }
        }
      }
    }
    // Only whole cells inside the box are taken: a width of 100 gives 12 columns. Positions are
    // measured from the box centre, so column 3 of a box 64 wide is at -8.
    for (int row = boxH / 8 - 1; row >= 0; --row)
      for (int column = 0; column < boxW / 8; ++column) {
        const std::int16_t h = grid[std::size_t(row) * Cells + std::size_t(column)];
        if (h == None)
          continue;
        const float height = (options2 & imageBit(ImageOption2::FrameSetSizeRule)) && h <= 19 ? 20.0f : float(h);
        made->push_back(VECTOR{float(column * 8 - frameBox[0] / 2), float(row * 8 - frameBox[1] / 2), height});
      }
  }
  pointsMinX = pointsMaxX = pointsMinY = pointsMaxY = 0.0f;
  growPointBounds(*made);
  pointCount = std::int32_t(made->size());
  // points is what the test at the top looks at, so it is set only when the list is complete; its
  // size and bounds are taken before the move empties made.
  points = std::move(made);
  framePointStart = std::move(starts);
}
