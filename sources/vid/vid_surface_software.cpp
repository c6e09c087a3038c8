// VID_SURFACE_SOFTWARE: PNG frames handed to a frame-set twin as ready-made atlas frames.
#include "vid/vid_surface_software.h"

#include "core/log.h"
#include "core/utils.h"
#include "opengles/texture.h"
#include "vid/vid_surface.h"

VID_SURFACE_SOFTWARE::VID_SURFACE_SOFTWARE() { twin = new VID_SURFACE(); }

VID_SURFACE_SOFTWARE::VID_SURFACE_SOFTWARE(VID_SURFACE_SOFTWARE *other) : VID_BASE_SOFTWARE(other) {}

VID_SURFACE_SOFTWARE::~VID_SURFACE_SOFTWARE() = default;

VID_SURFACE *VID_SURFACE_SOFTWARE::surfaceTwin() const { return dynamic_cast<VID_SURFACE *>(twin); }

namespace {

// A side of the frame box from the image's size, which comes from the file: none outside what a
// picture may measure.
int boxSide(float v) { return v >= 0.0f && v <= 16384.0f ? int(v) : 0; }

} // namespace

void VID_SURFACE_SOFTWARE::reload(RESOURCE * /*resource*/) {
  positionInRes = 1;
  dataSize = 1;
  frameBox[0] = boxSide(size.x);
  frameBox[1] = boxSide(size.y);
}

void VID_SURFACE_SOFTWARE::updateLayer() {
  if (spriteClass == image_class::BuiltTerrain) {
    state &= ~imageBit(ImageState::MultiFrame);
    layer = 2;
  } else if (spriteClass == image_class::Region) {
    layer = 10;
  } else if (spriteClass == image_class::Menu || spriteClass == image_class::Text) {
    layer = 15;
  } else {
    layer = optionBit(ImageOption::Ground) ? 9 : 12;
  }
  if ((options2 & imageBit(ImageOption2::FrameSetLayer8)) != 0)
    layer = 8;
}

void VID_SURFACE_SOFTWARE::DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour,
                                     TEXTURE *depth) {
  if (stateBit(ImageState::Empty))
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!hasData())
    return;
  twin->scale = scale;
  twin->DrawToVid(info, record, colour, depth);
}

void VID_SURFACE_SOFTWARE::Load(RESOURCE * /*resource*/) {
  if (stateBit(ImageState::Broken) || hasData())
    return;
  VID_SOFTWARE_PNG::Load(nullptr);
  if (noCadr <= 0)
    return;
  if ((imageFlags & Paletted) != 0) {
    KLOG_ERROR << "VID_SURFACE_SOFTWARE: Texture is palletted! Not supported! ";
    return;
  }
  const std::shared_ptr<SoftwareImageData> pixels = data;
  if (!pixels || frameBox[0] <= 0 || frameBox[1] <= 0 || refuseOversizedFrames("VID_SURFACE_SOFTWARE"))
    return;

  VID_SURFACE *surface = surfaceTwin();
  if (!surface) {
    // Some other kind of twin (or none): this image always draws through a frame-set one.
    dropTwin();
    surface = new VID_SURFACE();
    twin = surface;
  } else {
    surface->releaseAll();
  }
  plainCopy = 1;
  surface->nVid = nVid;
  surface->frameBox[0] = frameBox[0];
  surface->frameBox[1] = frameBox[1];
  surface->size = size;
  surface->halfSize[0] = halfSize[0];
  surface->halfSize[1] = halfSize[1];
  surface->scale = scale;
  surface->weapon = weapon;
  surface->options = options;
  surface->options2 = options2;
  surface->param5 = param5;
  surface->state =
      (surface->state & ~DrawnKeyStateBits) | (state & DrawnKeyStateBits) | imageBit(ImageState::ScaledOffsets);
  surface->imageFlags = 0x43;
  surface->meshType = 0;
  surface->fxType = 0;
  surface->format = AS_RGBA;
  surface->noCadr = noCadr;
  surface->cadr = std::make_shared<CadrTable>(noCadr);

  std::vector<VID_TEXCOOR> records;
  const std::vector<TEXTURE *> atlases = drawFramesIntoAtlases(records);
  for (std::size_t k = 0; k < records.size() && k < surface->cadr->frames.size(); ++k) {
    const VID_TEXCOOR &record = records[k];
    CADR_DATA &frame = surface->cadr->frames[k];
    frame.texture = atlases[std::size_t(record.texture())];
    frame.atlasX = record.srcX();
    frame.atlasY = record.srcY();
    frame.dataOffset = 0;
    frame.begX = 0;
    frame.begY = 0;
    // A frame without pictures stays empty rather than drawing its blank place.
    const bool drawn = framePixels(*pixels, int(k)) != nullptr;
    frame.sizeX = std::int16_t(drawn ? frameBox[0] : 0);
    frame.sizeY = std::int16_t(drawn ? frameBox[1] : 0);
  }
  // The table owns the atlases from here; one nobody points at is freed now.
  for (TEXTURE *atlas : atlases) {
    bool used = false;
    for (const CADR_DATA &frame : surface->cadr->frames)
      used = used || frame.texture == atlas;
    if (!used)
      delete atlas;
  }
  surface->surfaceFlags |= VID_SURFACE::allUploaded | VID_SURFACE::atlasFrames;

  freeScaledFrames();
  data.reset();
}
