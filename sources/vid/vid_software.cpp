// VID_SOFTWARE: loading of palettes and frames, army palettes and recolouring, data on demand, footprint.
#include "vid/vid_software.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/resource.h"
#include "graph/graph.h"
#include "vid/qs1_coder.h"
#include "vid/software_frame.h"

namespace {

// Keeps palettes and frame bytes of an image in one shared block, and loads, recolours, shares or
// drops that block on demand. The block starts with two equal palettes, one to recolour and one
// master. The first army gamma turns them into five, armies 0 to 3 and then the master, which
// moves the frame offsets. Images in a data ring can share the block, so the ArmyPalettes flag,
// which tells the layouts apart, must travel with it. After a release, acquireData borrows the
// block from the ring or reloads it, then applies the remembered gammas and the army colour again.
constexpr std::uint16_t ToRGB565(std::uint32_t c) {
  return std::uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F));
}

// The wide masks let the neighbouring channel fill the low bits of red and green. ToRGB565 drops
// those bits again, so a word survives the round trip: 0xF800 becomes 0xFFF80000 and then 0xF800.
constexpr std::uint32_t FromRGB565(std::uint32_t p) {
  return 0xFF000000u | ((p & 0xFF00u) << 8) | ((p & 0x7F8u) << 5) | ((p & 0x1Fu) << 3);
}

// The army colour of one palette entry: bright, unsaturated reds become grey or a lighter tone.
std::uint32_t recolourEntry(std::uint32_t v) {
  // Palette entries hold red and blue the other way round from Color, hence the exchange here and
  // again on return.
  const Color e(exchangeRedBlue(v));
  const int r = e.red();
  const int g = e.green();
  const int b = e.blue();
  if (r <= 20)
    return v;
  const float f = float(r) / 148.0f;
  // The limits grow with red: at 148 green may reach 80 and blue may differ by 30, at 74 only 40
  // and 15.
  if (g > int(f * 80.0f) || std::abs(r - b) > int(f * 30.0f))
    return v;
  // The integer division gives 0 below 128 and 1 from there on, which separates the grey result
  // from the lighter tone.
  const Color s = e.scaled(r / 128);
  return exchangeRedBlue(Color::fromARGB(255, s.red() + g, s.green() + g, s.blue() + g).argb);
}

} // namespace

// The copy shares the frame data and the gamma table with its source and joins its ring, but gets
// its own footprint points and start table.
VID_SOFTWARE::VID_SOFTWARE(VID_SOFTWARE *other) {
  if (!other)
    return;
  joinDataRing(other);
  gammaTable = other->gammaTable;
  rememberGammas = other->rememberGammas;
  data = other->data;
  dataSize = other->dataSize;
  positionInRes = other->positionInRes;
  copyPointsOf(*other);
  framePointStart =
      other->framePointStart ? std::make_shared<std::vector<std::int32_t>>(*other->framePointStart) : nullptr;
}

// The shared data goes with its last holder.
VID_SOFTWARE::~VID_SOFTWARE() = default;

void VID_SOFTWARE::freeData() { data.reset(); }

// Only the first position is kept, and 0 stands for none. Without one, acquireData cannot reload
// and releaseData will not drop the last copy.
void VID_SOFTWARE::rememberPositionInRes(RESOURCE *resource) {
  if (hasFileName() && positionInRes == 0 && resource)
    positionInRes = resource->tell();
}

// dataSize stays set when the data is released, so a positive size without data means there is
// something to fetch back.
void VID_SOFTWARE::ensureData() {
  if (!data && dataSize > 0)
    acquireData();
}

void VID_SOFTWARE::CopyFrom(VID *other) {
  VID::CopyFrom(other);
  if (auto *software = dynamic_cast<VID_SOFTWARE *>(other)) {
    dataSize = software->dataSize;
    data = software->data;
  }
}

// Walks the circular list once and returns another image that holds data, or null. The caller
// itself is not considered, which lets releaseData ask whether its own copy is the last.
VID_SOFTWARE *VID_SOFTWARE::ringDataHolder() {
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *software = dynamic_cast<VID_SOFTWARE *>(image); software && software->data)
      return software;
  return nullptr;
}

int VID_SOFTWARE::firstFrameRecordCount() const {
  if (!data || data->frameOffsets.empty() || data->frameOffsets[0] < 0)
    return 0;
  const auto at = std::size_t(data->frameOffsets[0]);
  return software_frame::recordCount(data->frameData.data() + at, std::size_t(data->frameSizes[0]));
}

// Clamps the frame into range, so frame 9 of 4 gives the last one. A negative offset marks a frame
// that did not load and yields null; size is written only on success.
const std::uint8_t *VID_SOFTWARE::frameBytes(const SoftwareImageData &d, int frame, std::size_t &size) const {
  const int frames = std::min<int>(noCadr, int(d.frameOffsets.size()));
  if (frames <= 0)
    return nullptr;
  frame = std::clamp(frame, 0, frames - 1);
  const std::int32_t at = d.frameOffsets[std::size_t(frame)];
  if (at < 0)
    return nullptr;
  size = std::size_t(d.frameSizes[std::size_t(frame)]);
  return d.frameData.data() + at;
}

// Builds a new block from the palette and one DATA item per frame, and puts it in place only at
// the end. Frames that fail keep offset -1 while the rest still load.
void VID_SOFTWARE::Load(RESOURCE *resource) {
  if (stateBit(ImageState::Broken) || !resource)
    return;
  std::unique_ptr<QS1_CODER> coder;
  if ((imageFlags & Coded) != 0)
    coder = std::make_unique<QS1_CODER>(1);
  // A newly loaded block has the two-palette layout. With the flag left on, SetGamma would look
  // for the master in the fifth slot.
  imageFlags &= std::uint16_t(~ArmyPalettes);

  const bool withPalette = paletted();
  const std::size_t n = withPalette ? std::size_t(paletteBytes()) : 0;
  std::uint32_t palette[256] = {};
  if (withPalette) {
    const int entry = (imageFlags & FourBytePalette) != 0 ? 4 : 3;
    std::uint8_t bytes[1024] = {};
    // A failed search leaves the container at its end; the frames are searched from here again.
    const std::uint32_t chunkPos = resource->chunkPos, chunkSize = resource->chunkSize, chunkTag = resource->chunkTag;
    const int found = resource->findNextChunk(RESOURCE::tag("PAL "));
    if (found != 0) {
      resource->chunkPos = chunkPos;
      resource->chunkSize = chunkSize;
      resource->chunkTag = chunkTag;
    }
    if (found != 0 || resource->read(bytes, std::uint32_t(256 * entry)) != std::uint32_t(256 * entry)) {
      KLOG_ERROR << "[VID] Can't load PAL section for " << nVid;
    } else {
      // The palette is kept with red and blue exchanged, so the gamma has to be exchanged as well.
      const Gamma g = exchangeRedBlue(gamma);
      for (int i = 0; i < 256; ++i) {
        const std::uint8_t *p = bytes + i * entry;
        // Three-byte entries carry no alpha and are made opaque.
        std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          (entry == 4 ? std::uint32_t(p[3]) << 24 : 0xFF000000u);
        palette[i] = Gamma::apply(g, Color(exchangeRedBlue(v))).argb;
      }
    }
  }

  bool haveItem = resource->findNextChunk(RESOURCE::tag("DATA")) == 0;
  if (!haveItem)
    KLOG_ERROR << "[VID] Can't load DATA section for " << nVid;

  auto d = std::make_shared<SoftwareImageData>();
  const std::size_t frameLimit = software_frame::maxFrameBytes(frameBox[0], frameBox[1]);
  d->frameData.reserve(2 * n + (haveItem ? std::min<std::size_t>(resource->size(), frameLimit) : 0));
  d->frameData.resize(2 * n);
  if (withPalette) {
    for (int i = 0; i < 256; ++i) {
      if (n == 512) {
        const std::uint16_t w = ToRGB565(palette[i]);
        std::memcpy(d->frameData.data() + 2 * i, &w, 2);
      } else {
        std::memcpy(d->frameData.data() + 4 * i, &palette[i], 4);
      }
    }
    // The second copy is the master that SetGamma starts from. basePalette is a separate copy for
    // SetReColorForArmy.
    std::memcpy(d->frameData.data() + n, d->frameData.data(), n);
    d->basePalette.assign(d->frameData.begin(), d->frameData.begin() + std::ptrdiff_t(n));
  }

  const int frames = std::max<int>(noCadr, 0);
  d->frameOffsets.assign(std::size_t(frames), -1);
  d->frameSizes.assign(std::size_t(frames), 0);
  VidWorld *world = VidWorld::current();
  const int version = world ? world->engineVersion() : 10;
  for (int f = 0; f < frames; ++f) {
    if (!haveItem) {
      KLOG_ERROR << "[VID] Can't read cadr data 0 for vid " << nVid;
      break;
    }
    const std::uint64_t itemEnd = std::uint64_t(resource->itemPos) + 4 + resource->itemSize;
    auto remaining = [&] {
      const std::uint64_t at = resource->tell();
      return at < itemEnd ? itemEnd - at : 0;
    };
    // Each frame starts from its item's own position, so a frame that was read short does not
    // shift the next one.
    resource->seek(resource->itemPos + 4);
    std::int32_t s = 0;
    if (remaining() < 4 || resource->read(&s, 4) != 4)
      s = 0;

    // A size of 2 marks a repeat: the 16-bit number that follows names an earlier frame whose
    // offset and size are shared. Later frames are refused because they have no offset yet.
    if (s == 2) {
      std::int16_t j = -1;
      if (remaining() < 2 || resource->read(&j, 2) != 2)
        j = -1;
      if (j >= 0 && j < f) {
        d->frameOffsets[std::size_t(f)] = d->frameOffsets[std::size_t(j)];
        d->frameSizes[std::size_t(f)] = d->frameSizes[std::size_t(j)];
      } else {
        KLOG_ERROR << "[VID] Invalid cadr reference " << j << " in cadr " << f << " for vid " << nVid;
      }
    } else if (s < 0 || std::size_t(s) > frameLimit) {
      KLOG_ERROR << "[VID] Invalid cadr size " << s << " in cadr " << f << " for vid " << nVid;
    } else if (s > 0) {
      const std::size_t at = d->frameData.size();
      d->frameData.resize(at + std::size_t(s), 0);
      // Growing the vector may move it, so the pointer is taken after the resize and frames are
      // remembered as offsets.
      std::uint8_t *dst = d->frameData.data() + at;
      std::size_t got = 0;
      if (coder) {
        const int decoded = coder->decode(dst, unsigned(s), resource->stream.get());
        got = std::size_t(std::max(decoded, 0));
      } else {
        got = resource->read(dst, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(s), remaining())));
      }
      // A short read alone does not reject the frame. The bytes that are lacking are zero from the
      // resize, and isValid decides.
      if (got < std::size_t(s))
        KLOG_ERROR << "[VID] Can't read cadr data " << got << " for vid " << nVid;
      if (software_frame::isValid(dst, std::size_t(s), frameBox[0], frameBox[1], imageFlags)) {
        software_frame::fixColourWords(dst, std::size_t(s), imageFlags);
        d->frameOffsets[std::size_t(f)] = std::int32_t(at);
        d->frameSizes[std::size_t(f)] = s;
      } else {
        KLOG_ERROR << "[VID] Broken cadr " << f << " for vid " << nVid;
        // The bytes of a broken frame are cut off again, so the next frame starts in their place.
        d->frameData.resize(at);
      }
    }

    // From version 20 on, three floats may follow the frame. The table is made when the first such
    // point is read, with room for every frame.
    if (version >= 20 && remaining() >= 12) {
      float point[3] = {};
      if (resource->read(point, sizeof(point)) == sizeof(point)) {
        if (!frameLinkPoints)
          frameLinkPoints = std::make_shared<std::vector<VECTOR>>(std::size_t(frames));
        if (std::size_t(f) < frameLinkPoints->size())
          (*frameLinkPoints)[std::size_t(f)] = VECTOR{point[0], point[1], point[2]};
      }
    }
    // When the items run out, the next pass logs it and stops, leaving the remaining offsets at
    // -1.
    haveItem = resource->nextItem(RESOURCE::tag("DATA")) == 0;
  }

  d->frameData.shrink_to_fit();
  dataSize = std::int32_t(std::min<std::size_t>(d->frameData.size(), 0x7FFFFFFF));
  data = std::move(d);
  coder.reset();
  updateLayer();
  // The footprint is read from the frames through data, so it can only be built after the new
  // block is in place.
  if (optionBit(ImageOption::KeepsDepth) && (imageFlags & (DepthTested | Paletted)) == (DepthTested | Paletted))
    buildFootprint();
}

// Sorts the pixels of each frame into cells of 8 x 8 and makes one point per covered cell,
// carrying the greatest height found there. framePointStart holds the index of each frame's first
// point; a frame without data adds none, so its start equals that of the next frame.
void VID_SOFTWARE::buildFootprint() {
  const int w = frameBox[0];
  const int h = frameBox[1];
  const int frames = std::max<int>(noCadr, 0);
  auto found = std::make_shared<std::vector<VECTOR>>();
  framePointStart = std::make_shared<std::vector<std::int32_t>>(std::size_t(frames), 0);
  pointCount = 0;
  // Heights from 16-bit depths lie between -4224 and 3967, so this value cannot be mistaken for
  // one.
  constexpr std::int16_t Empty = -32000;
  std::vector<std::int16_t> cells(256 * 256, Empty);
  // Cells a frame touched, so that each frame costs its pixels rather than the whole grid.
  std::vector<std::int32_t> touched;
  const bool perPixel = (imageFlags & PixelDepth) != 0;
  // Only whole cells count: a box 100 wide has 12 columns. The grid ends at 256 cells, or 2048
  // pixels.
  const int cellRows = std::clamp(h / 8, 0, 256);
  const int cellColumns = std::clamp(w / 8, 0, 256);
  auto raise = [&](int cell, std::int16_t value) {
    std::int16_t &c = cells[std::size_t(cell)];
    if (c == Empty)
      touched.push_back(cell);
    if (c == Empty || value > c)
      c = value;
  };
  for (int f = 0; f < frames; ++f) {
    (*framePointStart)[std::size_t(f)] = std::int32_t(found->size());
    std::size_t size = 0;
    const std::uint8_t *frame = data ? frameBytes(*data, f, size) : nullptr;
    software_frame::Header header;
    if (!frame || !software_frame::readHeader(frame, size, header))
      continue;
    software_frame::forEachSpan(frame, header, imageFlags, [&](int row, int x0, int count, const std::uint8_t *px) {
      const int y = header.top + row;
      for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        if (perPixel) {
          // A stored depth of 1024 is height 0 and 1104 is height 10. The pixel is then counted
          // that many rows further down.
          const int hgt = (software_frame::readI16(px + 2 * i) >> 3) - 128;
          const int cy = y + hgt;
          if (x >= 0 && x < 2048 && cy >= 0 && cy < 2048)
            raise((cy / 8) * 256 + x / 8, std::int16_t(hgt));
        } else if (x >= 0 && x < 2048 && y >= 0 && y < 2048) {
          raise((y / 8) * 256 + x / 8, 0);
        }
      }
    });
    // Bottom cell row first, columns left to right.
    std::sort(touched.begin(), touched.end(), [](std::int32_t a, std::int32_t b) {
      return a / 256 != b / 256 ? a / 256 > b / 256 : a % 256 < b % 256;
    });
    for (const std::int32_t cell : touched) {
      const int cy = cell / 256;
      const int cx = cell % 256;
      // Positions are centred on the box: in a box 64 wide, column 0 lies at -32.
      if (cy < cellRows && cx < cellColumns)
        found->push_back(VECTOR{float(cx * 8 - w / 2), float(cy * 8 - h / 2), float(cells[std::size_t(cell)])});
      // Cells outside the box must be emptied as well, or their heights would leak into the next
      // frame.
      cells[std::size_t(cell)] = Empty;
    }
    touched.clear();
  }
  pointCount = std::int32_t(std::min<std::size_t>(found->size(), 0x7FFFFFFF));
  growPointBounds(*found);
  points = std::move(found);
}

Gamma VID_SOFTWARE::armyScreenGamma() const {
  if (spriteClass == image_class::BuiltTerrain || optionBit(ImageOption::NoScreenGamma))
    return Gamma();
  GRAPH *graph = GRAPH::current();
  return graph ? graph->GetCurrentGamma() : Gamma();
}

// Makes room for three more palettes in front and fills all five slots from the master. With
// 1024-byte palettes, a frame at 2048 moves to 5120.
void VID_SOFTWARE::expandPaletteBlock() {
  const std::size_t n = std::size_t(paletteBytes());
  std::vector<std::uint8_t> &bytes = data->frameData;
  if (bytes.size() < 2 * n)
    return;
  // The master is copied out first, because the insertion moves it and the slots are then
  // overwritten.
  const std::vector<std::uint8_t> master(bytes.begin() + std::ptrdiff_t(n), bytes.begin() + std::ptrdiff_t(2 * n));
  bytes.insert(bytes.begin(), 3 * n, 0);
  for (std::size_t slot = 0; slot < 5; ++slot)
    std::memcpy(bytes.data() + slot * n, master.data(), n);
  for (std::int32_t &at : data->frameOffsets)
    if (at >= 0)
      at += std::int32_t(3 * n);
  dataSize = std::int32_t(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  imageFlags |= ArmyPalettes;
  // Ring members may hold the same block, so they need the new size and flag too. Otherwise they
  // would look for the master in the second slot.
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (auto *software = dynamic_cast<VID_SOFTWARE *>(image)) {
      software->data = data;
      software->dataSize = dataSize;
      software->imageFlags |= ArmyPalettes;
    }
}

// Armies 0 to 3 each recolour their own palette. Army 4 stands for the whole image: it reapplies
// all four army gammas if those palettes exist, and otherwise rebuilds the single working palette
// with the given value.
void VID_SOFTWARE::SetGamma(const Gamma &value, unsigned army) {
  if (army > 4) {
    KLOG_ERROR << "[VID] Invalid gamma (" << army << ") for vid " << nVid;
    return;
  }
  // The gamma is noted even when no data is loaded, so that acquireData can apply it later. The
  // table is shared with ring members that have none.
  if (rememberGammas) {
    if (!gammaTable) {
      gammaTable = std::make_shared<std::array<Gamma, 5>>();
      for (VID *image = dataNext; image != this; image = image->dataNext)
        if (auto *software = dynamic_cast<VID_SOFTWARE *>(image); software && !software->gammaTable)
          software->gammaTable = gammaTable;
    }
    (*gammaTable)[army] = value;
  }
  if (!data || !paletted())
    return;
  const std::size_t n = std::size_t(paletteBytes());
  if (data->frameData.size() < 2 * n)
    return;
  if (army == 4) {
    if ((imageFlags & ArmyPalettes) != 0) {
      // Remembering is switched off so that the nested calls do not write to the table.
      const std::uint8_t saved = rememberGammas;
      rememberGammas = 0;
      for (unsigned a = 0; a < 4; ++a)
        SetGamma(armyGamma[a], a);
      rememberGammas = saved;
    } else {
      std::uint8_t *bytes = data->frameData.data();
      std::memcpy(bytes, bytes + n, n);
      if (spriteClass != image_class::BuiltTerrain && !optionBit(ImageOption::NoScreenGamma))
        recolorBlock(bytes, exchangeRedBlue(value));
    }
    return;
  }
  armyGamma[army] = value;
  if ((imageFlags & ArmyPalettes) == 0)
    expandPaletteBlock();
  // The pointer is taken only now, since expandPaletteBlock may have moved the bytes.
  std::uint8_t *bytes = data->frameData.data();
  // Starting from the master each time keeps successive gammas from adding up.
  std::memcpy(bytes + army * n, bytes + 4 * n, n);
  recolorBlock(bytes + army * n, exchangeRedBlue(value + armyScreenGamma()));
}

void VID_SOFTWARE::SetReColorForArmy(std::uint32_t colour) {
  if (!paletted()) {
    KLOG_ERROR << "[VID] SetReColorForArmy for non paletted vid " << nVid;
    return;
  }
  // The colour is stored before the data check, so acquireData can apply it once the data arrives.
  recolorColor = colour;
  if (colour == 0) {
    // No army colour: draw the stored palettes again.
    recolorPalettes.clear();
    return;
  }
  if (!data || data->basePalette.empty())
    return;
  const std::size_t n = std::size_t(paletteBytes());
  // Working from the stored palette, not from an earlier result, keeps repeated calls from
  // compounding.
  const std::uint8_t *base = data->basePalette.data();
  std::vector<std::uint8_t> one(n);
  if (n == 512) {
    for (std::size_t i = 0; i < 256; ++i) {
      std::uint16_t p;
      std::memcpy(&p, base + 2 * i, 2);
      const std::uint16_t q = ToRGB565(recolourEntry(FromRGB565(p)));
      std::memcpy(one.data() + 2 * i, &q, 2);
    }
  } else {
    for (std::size_t i = 0; i < 256; ++i) {
      std::uint32_t p;
      std::memcpy(&p, base + 4 * i, 4);
      const std::uint32_t q = recolourEntry(p);
      std::memcpy(one.data() + 4 * i, &q, 4);
    }
  }
  recolorPalettes.resize(5 * n);
  for (std::size_t slot = 0; slot < 5; ++slot)
    std::memcpy(recolorPalettes.data() + slot * n, one.data(), n);
}

// Prefers a block that another ring member holds, since that costs no reading. Otherwise it
// reloads from the remembered position, and without one the image stays without data.
void VID_SOFTWARE::acquireData() {
  if (data)
    return;
  if (VID_SOFTWARE *other = ringDataHolder()) {
    data = other->data;
    dataSize = other->dataSize;
    frameBox[0] = other->frameBox[0];
    frameBox[1] = other->frameBox[1];
    // ArmyPalettes describes the layout of the borrowed block, so it is taken from the holder,
    // while the other flags remain this image's own.
    imageFlags = std::uint16_t((imageFlags & ~ArmyPalettes) | (other->imageFlags & ArmyPalettes));
    if (paletted())
      SetReColorForArmy(recolorColor);
    return;
  }
  if (positionInRes == 0)
    return;
  reloadFromResource();
  if (gammaTable) {
    const std::uint8_t saved = rememberGammas;
    rememberGammas = 0;
    const std::array<Gamma, 5> table = *gammaTable;
    // Armies 0 to 3 come first and expand the palettes, so entry 4 finds them present and applies
    // them again.
    for (unsigned a = 0; a < 5; ++a)
      SetGamma(table[a], a);
    rememberGammas = saved;
  }
  if (paletted())
    SetReColorForArmy(recolorColor);
}

// Lets go of the block if another ring member holds data or if it can be reloaded. Otherwise it
// stays, as it could not be brought back. The army flag goes with the block, whose layout it
// describes.
void VID_SOFTWARE::releaseData() {
  if (!data)
    return;
  if (ringDataHolder()) {
    // The others keep drawing with it.
    data.reset();
    imageFlags &= std::uint16_t(~ArmyPalettes);
    return;
  }
  if (positionInRes != 0) {
    freeData();
    imageFlags &= std::uint16_t(~ArmyPalettes);
  }
}

// The first match wins, so a ground image with alpha pixels gets layer 3, not 7.
void VID_SOFTWARE::updateLayer() {
  if (stateBit(ImageState::BuiltTerrain))
    layer = (imageFlags & AlphaPixels) != 0 ? 2 : 1;
  else if (optionBit(ImageOption::Ground))
    layer = 3;
  else if (optionBit(ImageOption::AlwaysTop))
    layer = 13;
  else if ((imageFlags & AlphaPixels) != 0)
    layer = 7;
  else if (optionBit(ImageOption::FootprintFromSize) || optionBit(ImageOption::KeepsDepth))
    layer = 5;
  else
    layer = 6;
}

void VID_SOFTWARE::resampleImpl(int, int) {
  KLOG_ERROR << "VID_SOFTWARE::resampleImpl"
             << " - not implemented!";
}

void VID_SOFTWARE16::recolorPalette(std::uint32_t palette[256], const Gamma &value) {
  if (!palette || value.isZero())
    return;
  if ((imageFlags & AlphaPixels) != 0) {
    for (int i = 0; i < 256; ++i)
      palette[i] = Gamma::apply(value, Color(palette[i])).argb;
    return;
  }
  // Without AlphaPixels the same memory is treated as 256 two-byte entries, so only its first 512
  // bytes are touched.
  auto *words = reinterpret_cast<std::uint16_t *>(palette);
  for (int i = 0; i < 256; ++i)
    words[i] = ToRGB565(Gamma::apply(value, Color(FromRGB565(words[i]))).argb);
}

// Uses its own order of tests in place of the one in VID_SOFTWARE. Alpha pixels with pixel depth
// give 12 even when the image bobs; without pixel depth, bobbing gives 9.
void VID_HARDWARE_Z::updateLayer() {
  if (optionBit(ImageOption::Ground))
    layer = 4;
  else if (layerMask == 128)
    layer = 10;
  else if ((imageFlags & (AlphaPixels | PixelDepth)) == (AlphaPixels | PixelDepth))
    layer = 12;
  else if ((imageFlags & AlphaPixels) != 0)
    layer = optionBit(ImageOption::Bobs) ? 9 : 12;
  else
    layer = 8;
}
