// VID_HARD_SOFTWARE: frames drawn once into RGBA atlas textures of a hardware twin, letter cells and
// letter widths of letter-image fonts.
#include "vid/vid_hard_software.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "core/log.h"
#include "core/profile.h"
#include "core/utils.h"
#include "opengles/texture.h"
#include "vid/sprite_info.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

// Turns an image's frames into textures of a hardware twin. Load gets the pixels, unless the
// creator supplied them, has the frames drawn into atlases, hands atlases and records to the twin
// and then lets its own pixels go. Afterwards the twin does the drawing and answers for frame
// values and size. For letter-image fonts createLettersAtlas replaces the frame records with a
// grid of 256 cells, so it has to run between handing over the textures and copying the records.
VID_HARD_SOFTWARE::VID_HARD_SOFTWARE(bool provided, bool letters) : pixelsProvided(provided), lettersFont(letters) {
  twin = new VID_HARDWARE();
}

// With a null other no twin is made here; Load creates one when it finds none.
VID_HARD_SOFTWARE::VID_HARD_SOFTWARE(VID_HARD_SOFTWARE *other)
    : VID_BASE_SOFTWARE(other), pixelsProvided(other ? other->pixelsProvided : false),
      lettersFont(other ? other->lettersFont : true) {}

VID_HARD_SOFTWARE::~VID_HARD_SOFTWARE() = default;

// Null means either no twin or a twin of another type; Load treats both alike.
VID_HARDWARE *VID_HARD_SOFTWARE::hardwareTwin() const { return dynamic_cast<VID_HARDWARE *>(twin); }

float VID_HARD_SOFTWARE::frameValue(int frame, float a, float b) {
  return hasData() ? twin->frameValue(frame, a, b) : a;
}

VECTOR2 VID_HARD_SOFTWARE::getSize2D() const {
  // The twin's size can differ from this image's: createLettersAtlas sets it to one letter cell.
  if (hasData())
    return {twin->size.x, twin->size.y};
  return {size.x, size.y};
}

void VID_HARD_SOFTWARE::Load(RESOURCE * /*resource*/) {
  if (stateBit(ImageState::Broken) || !VidWorld::current() || hasData())
    return;
  if (!pixelsProvided)
    VID_SOFTWARE_PNG::Load(nullptr);
  if (noCadr <= 0)
    return;
  if ((imageFlags & Paletted) != 0) {
    KLOG_ERROR << "VID_HARD_SOFTWARE: Texture is palletted! Not supported! ";
    return;
  }
  const std::shared_ptr<SoftwareImageData> pixels = data;
  const int w = frameBox[0];
  const int h = frameBox[1];
  if (!pixels || w <= 0 || h <= 0 || refuseOversizedFrames("VID_HARD_SOFTWARE"))
    return;

  VID_HARDWARE *hardware = hardwareTwin();
  if (!hardware) {
    // Some other kind of twin (or none): this image always draws through a hardware one.
    dropTwin();
    hardware = new VID_HARDWARE();
    twin = hardware;
  }
  // Textures of an earlier load have to go first, because the pointer to them is overwritten
  // below.
  hardware->releaseData();
  plainCopy = 1;
  hardware->fileName = "unload_fix_dummy";
  hardware->frameBox[0] = w;
  hardware->frameBox[1] = h;
  hardware->size = size;
  hardware->halfSize[0] = halfSize[0];
  hardware->halfSize[1] = halfSize[1];
  hardware->scale = scale;
  hardware->weapon = weapon;
  hardware->imageFlags = 0x0001 | 0x0002 | 0x0020;
  hardware->state =
      (hardware->state & ~DrawnKeyStateBits) | (state & DrawnKeyStateBits) | imageBit(ImageState::ScaledOffsets);
  hardware->options = imageBit(ImageOption::NoScreenGamma) | imageBit(ImageOption::AlwaysTop) |
                      (options & imageBit(ImageOption::FreeRotation));
  hardware->options2 = imageBit(ImageOption2::NoForeshortening);

  std::vector<VID_TEXCOOR> records;
  const std::vector<TEXTURE *> atlases = drawFramesIntoAtlases(records);
  hardware->textureCount = std::int32_t(atlases.size());
  // Both numbers are set, since VID_HARDWARE::texture limits an index by the smaller and the
  // destructor frees by the capacity.
  hardware->textureCapacity = std::int32_t(atlases.size());
  hardware->textures = new TEXTURE *[atlases.size()];
  std::copy(atlases.begin(), atlases.end(), hardware->textures);

  // Needs the textures in place, as it measures texture 0, and must precede the copy below, as it
  // rewrites the records.
  if (spriteClass == image_class::Text && lettersFont)
    createLettersAtlas(records);
  hardware->texCoorCount = std::int32_t(records.size());
  hardware->texCoor = new VID_TEXCOOR[records.size()];
  std::copy(records.begin(), records.end(), hardware->texCoor);

  // The atlas holds the pictures now; dataSize stays, so that the next use after a release reloads.
  freeScaledFrames();
  data.reset();
}

void VID_HARD_SOFTWARE::createLettersAtlas(std::vector<VID_TEXCOOR> &records) {
  VID_HARDWARE *hardware = hardwareTwin();
  if (!hasData() || !hardware || !hardware->texture(0))
    return;
  if (hardware->textureCount > 1)
    KLOG_WARNING << "VID_HARD_SOFTWARE::createLettersAtlas"
                 << " WARNING: initial textures noSurf > 1! Hardware textures after first not used in font and will "
                    "be unreacheable.";
  records.clear();
  const TEXTURE *sheet = hardware->texture(0);
  // A 512 x 256 sheet gives cells of 32 x 16; cell 65 is in column 1 of row 4, at x 32, y 64.
  const int cellWidth = sheet->width / 16;
  const int cellHeight = sheet->height / 16;
  int usedWidth = 0;
  int usedHeight = 0;
  packFramesInGrid(256, cellWidth, cellHeight, sheet->width, sheet->height, records, usedWidth, usedHeight);
  hardware->frameBox[0] = cellWidth;
  hardware->frameBox[1] = cellHeight;
  hardware->noDir = 256;
  VidWorld *world = VidWorld::current();
  const int version = world ? world->engineVersion() : 10;
  // Before version 21 a 32 pixel cell counts as 31 wide with half size 15.5. Without a world the
  // version is taken as 10, so the cell shrinks too.
  const float shrink = version < 21 ? 1.0f : 0.0f;
  hardware->size = VECTOR{float(cellWidth) - shrink, float(cellHeight) - shrink, 0.0f};
  hardware->halfSize[0] = hardware->size.x / 2;
  hardware->halfSize[1] = hardware->size.y / 2;

  std::string iniName = fileName.c_str();
  // Data names were written on a file system that ignores letter case.
  if (const char *found = strcasestr(iniName.c_str(), ".png"))
    iniName.replace(std::size_t(found - iniName.c_str()), 4, ".ini");
  else
    return;
  Profile widths;
  if (!widths.load(utils::localizedPath(STRING(iniName.c_str()), true)))
    return;
  // Set only once the widths file has loaded: VID_HARDWARE::frameValue answers from the record
  // widths when this bit is on.
  hardware->state |= imageBit(ImageState::PerFrameValues);
  for (std::size_t i = 0; i < records.size(); ++i)
    records[i].values[VID_TEXCOOR::Width] += widths.getInt("width", utils::format("%03i", int(i)), 0);
}
