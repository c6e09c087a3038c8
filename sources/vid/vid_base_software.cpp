// VID_BASE_SOFTWARE: the twin shared through the data ring, pixels on demand, and frame packing.
#include "vid/vid_base_software.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "opengles/texture.h"
#include "vid/sprite_info.h"

// Draws an image through a second one, the twin, which the images of a data ring share. Draw first
// has ensureData fetch whatever is missing, then copies this image's draw state into the twin and
// lets the twin draw. Whether the image counts as loaded is judged by the twin, not by its own
// pixels. The twin has no reference count: dropTwin walks the ring, and the last image pointing at
// it deletes it. drawFramesIntoAtlases packs frames with packFramesInGrid and renders them into
// the textures a twin can draw from.
VID_BASE_SOFTWARE::VID_BASE_SOFTWARE(VID_BASE_SOFTWARE *other) : VID_SOFTWARE_PNG(other) {
  if (other)
    twin = other->twin;
}

VID_BASE_SOFTWARE::~VID_BASE_SOFTWARE() {
  // The pixels go with the shared data; only the twin needs its owner's care.
  dropTwin();
}

// The walk has no null check, so dataNext must form a closed circle that leads back to this image.
VID_BASE_SOFTWARE *VID_BASE_SOFTWARE::ringTwinHolder() const {
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *base = dynamic_cast<VID_BASE_SOFTWARE *>(image); base && base->hasData())
      return base;
  return nullptr;
}

bool VID_BASE_SOFTWARE::twinSharedInRing() const {
  if (!twin)
    return false;
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *base = dynamic_cast<VID_BASE_SOFTWARE *>(image); base && base->twin == twin)
      return true;
  return false;
}

// Merges just the two bits and keeps the twin's others: twin state 0x11 and image state 0x0A give
// 0x01 | 0x08 = 0x09.
void VID_BASE_SOFTWARE::passDrawStateToTwin() {
  if (!twin)
    return;
  constexpr std::uint32_t Bits = (1u << 3) | (1u << 4);
  twin->scale = scale;
  twin->state = (twin->state & ~Bits) | (state & Bits);
  twin->weapon = weapon;
}

void VID_BASE_SOFTWARE::dropTwin() {
  if (!twin)
    return;
  // The ring is asked while twin is still set, because twinSharedInRing answers false for a null
  // twin.
  if (!twinSharedInRing()) {
    twin->releaseData();
    delete twin;
  }
  twin = nullptr;
}

void VID_BASE_SOFTWARE::ensureData() {
  // Pixels without a loaded twin do not start another read; Draw then returns at its own hasData
  // test.
  if (!hasData() && !data && dataSize > 0)
    acquireData();
}

void VID_BASE_SOFTWARE::acquireData() {
  if (hasData())
    return;
  if (VID_BASE_SOFTWARE *holder = ringTwinHolder()) {
    // A different twin of this image is dropped first; overwriting the pointer would leave it with
    // no owner.
    if (twin != holder->twin)
      dropTwin();
    twin = holder->twin;
  } else if (!twin) {
    for (VID *image = dataNext; image != this; image = image->dataNext)
      if (auto *base = dynamic_cast<VID_BASE_SOFTWARE *>(image); base && base->twin) {
        // No ring twin has data, so even an empty one is taken, which keeps the ring on one twin.
        twin = base->twin;
        break;
      }
  }
  passDrawStateToTwin();
  // The pixels themselves come as any paletted image's do: from a ring member or the file.
  VID_SOFTWARE::acquireData();
}

void VID_BASE_SOFTWARE::releaseData() {
  if (data) {
    imageFlags &= std::uint16_t(~ArmyPalettes);
    if (ringDataHolder()) {
      data.reset();
    } else if (positionInRes != 0) {
      // Pixels no other ring member holds are freed just when positionInRes says where to read
      // them again.
      freeScaledFrames();
      freeData();
    }
  }
  dropTwin();
}

void VID_BASE_SOFTWARE::releaseGpuData() {
  // A frame-set twin may be read by raster tasks still running.
  if (GRAPH *graph = GRAPH::current())
    graph->waitSurfaceTasks();
  if (!twin && !data)
    return;
  // Pixels that could not be read again keep their twin.
  if (positionInRes == 0 && !ringTwinHolder() && !ringDataHolder())
    return;
  releaseData();
}

void VID_BASE_SOFTWARE::Draw(SPRITE *sprite) {
  if (stateBit(ImageState::Empty))
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  // Loading can fail and leave twin null, so nothing below may run without this test.
  if (!hasData())
    return;
  passDrawStateToTwin();
  twin->gamma = gamma;
  constexpr std::uint32_t Bit29 = 1u << 29;
  twin->state = (twin->state & ~Bit29) | (state & Bit29);
  twin->Draw(sprite);
  // Bit 29 counts for this one draw; left set, it would stay on a twin other images also use.
  twin->state &= ~Bit29;
}

bool VID_BASE_SOFTWARE::refuseOversizedFrames(const char *className) {
  if (frameBox[0] <= AtlasSide && frameBox[1] <= AtlasSide)
    return false;
  KLOG_ERROR << className << ": frame of " << frameBox[0] << " x " << frameBox[1] << " does not fit a " << AtlasSide
             << " x " << AtlasSide << " texture: " << fileName;
  freeScaledFrames();
  data.reset();
  return true;
}

int VID_BASE_SOFTWARE::packFramesInGrid(int count, int w, int h, int textureWidth, int textureHeight,
                                        std::vector<VID_TEXCOOR> &records, int &usedWidth, int &usedHeight) {
  const int columns = w > 0 ? textureWidth / w : 0;
  const int rows = h > 0 ? textureHeight / h : 0;
  // The product is taken in 64 bits and limited to 0..count.
  const int n = int(std::min<long long>(std::max<long long>((long long)columns * rows, 0), std::max(count, 0)));
  usedWidth = n * w;
  if (n < 1) {
    usedHeight = h;
    return n;
  }
  int x = 0;
  int y = 0;
  for (int i = 0; i < n; ++i) {
    // The wrap comes just before a frame is placed, so a full last row adds no empty one. Ten
    // frames of 100 x 50 in 512 x 512: the sixth would end at 600, so usedWidth becomes 500 and y
    // 50, and usedHeight ends as 100.
    if (x + w > textureWidth) {
      usedWidth = x;
      x = 0;
      y += h;
    }
    VID_TEXCOOR record;
    record.values[VID_TEXCOOR::SrcX] = x;
    record.values[VID_TEXCOOR::SrcY] = y;
    record.values[VID_TEXCOOR::Width] = w;
    record.values[VID_TEXCOOR::Height] = h;
    records.push_back(record);
    x += w;
  }
  usedHeight = h + y;
  return n;
}

std::vector<TEXTURE *> VID_BASE_SOFTWARE::drawFramesIntoAtlases(std::vector<VID_TEXCOOR> &records) {
  std::vector<TEXTURE *> atlases;
  const int w = frameBox[0];
  const int h = frameBox[1];
  int usedWidth = 0;
  int usedHeight = 0;
  const int perAtlas = packFramesInGrid(noCadr, w, h, AtlasSide, AtlasSide, records, usedWidth, usedHeight);
  if (perAtlas < 1)
    return atlases;
  // Six frames of 1024 x 1024 fit four to an atlas: 5.9 / 4 rounds up to 2, and the second atlas
  // is 2048 x 1024.
  const int count = int(std::ceil((double(noCadr) - 0.1) / perAtlas));
  // The frames are copied, so the depth picture is only the target DrawToVid asks for.
  TEXTURE depth(usedWidth, usedHeight, AS_D16, TEXTURE::MemoryOnly);
  const std::uint8_t saved = plainCopy;
  plainCopy = 1;
  int first = 0;
  for (int t = 0; t < count; ++t) {
    int batch = perAtlas;
    int atlasWidth = usedWidth;
    int atlasHeight = usedHeight;
    if (t > 0)
      batch = packFramesInGrid(noCadr - first, w, h, AtlasSide, AtlasSide, records, atlasWidth, atlasHeight);
    auto *atlas = new TEXTURE(atlasWidth, atlasHeight, AS_RGBA, 0);
    atlases.push_back(atlas);
    int pitch = 0;
    if (unsigned char *texels = atlas->LockPixels(&pitch, nullptr))
      std::memset(texels, 0, std::size_t(pitch) * std::size_t(atlasHeight));
    // i runs on across atlases, as packFramesInGrid appends, so record i belongs to frame i.
    for (int i = first; i < first + batch; ++i) {
      VID_TEXCOOR &record = records[std::size_t(i)];
      // Puts the frame's top left at the record's place.
      SpriteInfo info;
      info.frame = std::int16_t(i);
      info.position =
          VECTOR{float(w / 2 + 2 * record.srcX() + record.x()), float(h / 2 + 2 * record.srcY() + record.y()), 0.0f};
      VID_SOFTWARE_PNG::DrawToVid(info, &record, atlas, &depth);
      record.values[VID_TEXCOOR::Texture] = t;
    }
    atlas->CreateFromPendingData(true);
    first += batch;
  }
  plainCopy = saved;
  return atlases;
}
