// MAP sprite-image table: loading 'OBJ ' items, image classes and sharing, look-ups, replace, swap, reload, hardware
// ground.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/configuration.h"
#include "core/log.h"
#include "core/performance.h"
#include "core/resource.h"
#include "core/utils.h"
#include "core/data_path.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "opengles/texture.h"
#include "script/stack_object.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/vid_font.h"
#include "vid/vid_hard_software.h"
#include "vid/vid_hardware.h"
#include "vid/vid_light.h"
#include "vid/vid_software.h"
#include "vid/vid_software_png.h"
#include "vid/vid_surface.h"
#include "vid/vid_surface_software.h"

namespace {

// Fills and maintains the map's table of sprite images. loadVids() walks the container's object
// items, and CreateVid() turns each one into an image, either cloned from an image that can share
// its pixels or newly made in a class picked from the file type, flags and engine version. Links
// between images are set once the walk is complete. Replacing, swapping and recreating images must
// also correct the linkVid, child and current pointers of the others, since these are plain
// pointers into the same table. A failed look-up yields the shared defaultVid(), which must never
// be deleted or put in the table.
constexpr std::uint32_t ObjTag = resourceTag("OBJ ");
constexpr std::uint32_t HeadTag = resourceTag("HEAD");
constexpr std::uint32_t MapImageBit = 1u << 17;

std::unique_ptr<std::uint8_t[]> g_uploadScratch;
std::unique_ptr<std::uint8_t[]> g_hardwareScratch;

// Can be called for every pass: buffers that already exist are kept, and the texture loader is
// told of the upload buffer only when it is made.
void allocateScratch() {
  if (!g_uploadScratch) {
    g_uploadScratch = std::make_unique<std::uint8_t[]>(MAP::UploadScratchSize);
    opengles::setLoaderScratch(g_uploadScratch.get(), MAP::UploadScratchSize);
  }
  if (!g_hardwareScratch)
    g_hardwareScratch = std::make_unique<std::uint8_t[]>(MAP::HardwareScratchSize);
}

void freeScratch() {
  if (g_uploadScratch) {
    // The loader has to let go of the buffer before it is freed, or it would keep a dangling
    // pointer.
    opengles::setLoaderScratch(nullptr, 0);
    g_uploadScratch.reset();
  }
  g_hardwareScratch.reset();
}

// An item's data starts 4 bytes after itemPos. The sum is done in 64 bits so that a huge size
// cannot wrap round and look small.
std::uint64_t itemEnd(const RESOURCE &res) { return std::uint64_t(res.itemPos) + 4 + res.itemSize; }

// Whether the container stands on a whole item of its current chunk.
bool onItem(const RESOURCE &res) {
  // With chunkPos 100 and chunkSize 50 the chunk ends at 158, so an item at 108 may hold at most
  // 46 bytes.
  return res.isOpen() && itemEnd(res) <= std::uint64_t(res.chunkPos) + 8 + res.chunkSize;
}

// The item's image number; false when the item is too short to hold one.
bool readItemNumber(RESOURCE &res, std::int32_t &n) {
  if (!onItem(res) || res.itemSize < 4)
    return false;
  // On success the stream is left just past the number, at the name line, which is where
  // CreateVid() and ReloadVid() go on reading.
  res.seek(res.itemPos + 4);
  std::uint8_t bytes[4];
  if (res.read(bytes, 4) != 4)
    return false;
  n = std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                   std::uint32_t(bytes[3]) << 24);
  return true;
}

// A text line of the current item: ends at a line feed, a NUL byte or the item's end; carriage returns skipped.
STRING readItemLine(RESOURCE &res) {
  std::string line;
  const std::uint64_t end = itemEnd(res);
  while (res.isOpen() && res.tell() < end) {
    char c = 0;
    if (res.read(&c, 1) != 1 || c == '\n' || c == '\0')
      break;
    if (c != '\r')
      line.push_back(c);
  }
  return STRING(line);
}

// The required image numbers of [graph] "RequiredVids".
std::set<int> requiredSet(const core::Configuration &config) {
  // Entries are separated by commas and may be decimal or 0x hexadecimal: "5,0x10" gives 5 and 16.
  // Negative numbers are dropped.
  std::set<int> required;
  const STRING text = config.getString("graph", "RequiredVids", "");
  if (text.length() == 0)
    return required;
  const std::string all(text.c_str());
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = all.find(',', start);
    const std::string entry = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int value = 0;
    if (entry.size() >= 2 && entry[1] == 'x') {
      if (std::sscanf(entry.c_str(), "%i", &value) != 1)
        value = 0;
    } else if (!entry.empty()) {
      value = std::atoi(entry.c_str());
    }
    if (value >= 0)
      required.insert(value);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return required;
}

bool containsAny(const STRING &text, std::initializer_list<const char *> words) {
  for (const char *word : words)
    if (text.contains(word))
      return true;
  return false;
}

// Whether an existing image e may lend its pixel data to the probe's item.
bool mayShare(const VID &e, const VID &probe, bool isPng, bool isFont, int engine) {
  // PNG images can always share and fonts never. Otherwise engine 20 and later share unless either
  // image has GammaMatching, and older engines share hardware images; whatever is left needs equal
  // gamma and equal NoScreenGamma.
  if (isPng)
    return true;
  if (isFont)
    return false;
  const bool ownBit25 = (e.options2 & imageBit(ImageOption2::GammaMatching)) != 0 ||
                        (probe.options2 & imageBit(ImageOption2::GammaMatching)) != 0;
  const bool hardware = (e.imageFlags & (1u << 5)) != 0;
  if (engine >= 20 && !ownBit25)
    return true;
  if (engine < 20 && hardware)
    return true;
  return e.gamma == probe.gamma &&
         e.optionBit(ImageOption::NoScreenGamma) == probe.optionBit(ImageOption::NoScreenGamma);
}

// The class of a non-PNG, non-font image by its head flags.
VID *imageForFlags(std::uint16_t flags, int spriteClass, int engine) {
  // The order of the tests matters, since several bits may be set: 0xA0 makes a light, not a
  // hardware image. 0x26 has both bits of 0x06 and gives VID_HARDWARE_Z, while 0x24 gives
  // VID_HARDWARE. Bit 0x40 is ignored before engine 20.
  if (engine >= 20 && (flags & 0x40))
    return new VID_SURFACE();
  if (flags & 0x80)
    return new VID_LIGHT();
  if (flags & 0x20)
    return (flags & 0x06) == 0x06 ? static_cast<VID *>(new VID_HARDWARE_Z()) : new VID_HARDWARE();
  if (spriteClass == image_class::BuiltTerrain)
    return new VID_SOFTWARE16();
  return new VID_SOFTWARE();
}

// Every reference of the images to one image is moved to another (null allowed).
void redirect(VID *const *vids, int count, VID *from, VID *to) {
  for (int i = 0; i < count; ++i) {
    VID *v = vids[i];
    if (!v)
      continue;
    if (v->linkVid == from)
      v->linkVid = to;
    for (VID *&c : v->child)
      if (c == from)
        c = to;
    // Without a replacement, current falls back to the image itself instead of null.
    if (v->current == from)
      v->current = to ? to : v;
  }
}

} // namespace

VID *MAP::defaultVid() {
  // Made once and never deleted: every failed look-up may hold it for the life of the process.
  static VID *const image = new VID();
  return image;
}

std::uint8_t *MAP::hardwareScratch() { return g_hardwareScratch.get(); }

VID *MAP::getVid(int n) const {
  // Never returns null. Callers find out about a missing image by comparing the result with
  // defaultVid().
  if (n >= 0 && n < vidCount && n < VidTableSize && vids[n])
    return vids[n];
  return defaultVid();
}

// Has three modes. requiredOnly makes just the configured images, mapImages takes the images of a
// map file, and with neither set the pass is incremental: it returns false when its time budget is
// spent and is to be called again with the same container. False can also mean a missing
// configuration or, for requiredOnly, a missing object section.
bool MAP::loadVids(RESOURCE *res, bool requiredOnly, bool mapImages) {
  KORVANE_ASSERT(res != nullptr);
  KLOG_DEBUG << "MAP::loadVids";
  RunTimeLogger timer("MAP::loadVids", 0);

  if (requiredOnly || mapImages) {
    // Only these two modes go back to the first object chunk; an incremental pass must keep the
    // container's position to resume there.
    if (!res->isOpen() || res->findFirstChunk(ObjTag) != 0) {
      if (requiredOnly) {
        KLOG_INFO << "Can't find OBJECT section in resource";
        return false;
      }
      return true;
    }
  }
  const core::Configuration *config = core::Configuration::instancePtr();
  if (!config)
    return false;
  std::set<int> required = requiredSet(*config);

  allocateScratch();
  const std::uint32_t start = clockSource();
  const bool incremental = !requiredOnly && !mapImages;
  // An incremental pass that finds the container off its 'OBJ ' items has nothing to walk.
  bool walking = res->isOpen() && (res->chunkTag == ObjTag || res->findNextChunk(ObjTag) == 0);

  while (walking) {
    // Checked before an item is read, so the container already stands on the item with which the
    // next call starts.
    if (incremental && clockSource() - start > std::uint32_t(VidPassBudgetMs)) {
      KLOG_DEBUG << "MAP::loadVids time is over...";
      return false;
    }
    if (requiredOnly && required.empty())
      break;

    std::int32_t n = -1;
    const bool whole = readItemNumber(*res, n);
    if (!whole && onItem(*res)) {
      KLOG_ERROR << "Fail to create VID: " << n;
      if (!mapImages)
        failedMainVids.push_back(n);
    }
    if (whole && n >= GroundVidEntry) {
      KLOG_ERROR << "Incorrect vid index: " << n << " >= " << GroundVidEntry;
    }
    if (whole && n >= 0 && n < GroundVidEntry) {
      // A number is erased when first met. Outside requiredOnly, a required image that is already
      // loaded is therefore kept, while a second item with the same number in the same call
      // replaces the first.
      const bool found = required.erase(n) > 0;
      bool create = !(requiredOnly && !found);
      if (create && vids[n]) {
        if (found) {
          create = false;
        } else {
          KLOG_WARNING << "Recreate already loaded vid: " << n;
          VID *old = vids[n];
          // The slot is emptied and all references in the table are cleared before the delete, so
          // that no image is left pointing at freed memory.
          vids[n] = nullptr;
          redirect(vids, vidCount, old, nullptr);
          delete old;
        }
      }
      if (create) {
        vids[n] = CreateVid(res, n);
        if (!vids[n]) {
          KLOG_ERROR << "Fail to create VID: " << n;
          if (!mapImages)
            failedMainVids.push_back(n);
        } else {
          vidCount = std::max(vidCount, n + 1);
          if (mapImages)
            vids[n]->state |= MapImageBit;
          VID *image = vids[n];
          if (image->weaponNo < 0 || image->weaponNo >= weaponCount) {
            KLOG_ERROR << "Incorrect weapon count " << image->weaponNo << " in vid: " << n;
          }
          image->weapon = weaponFor(image->weaponNo);
        }
      }
    }
    if (!res->isOpen())
      break;
    walking = res->nextItem(ObjTag) == 0;
  }

  // Waits for the end of the walk, because an image may refer to one whose item comes later. A
  // pass stopped by the time budget returns before this.
  for (int i = 0; i < vidCount; ++i)
    if (vids[i])
      vids[i]->SetChildAndLink();
  for (int i = 0; i < vidCount; ++i)
    if (vids[i])
      vids[i]->IsDynamic();
  for (int i = 0; i < vidCount; ++i)
    if (vids[i] && (vids[i]->options2 & imageBit(ImageOption2::KeepsData))) {
      // Marked as used now, so the release of unused images does not take the data for old.
      vids[i]->lastUse = tickClock;
      vids[i]->ensureData();
    }
  // After the required pass the buffers stay for the passes that follow; they also survive between
  // incremental calls.
  if (!requiredOnly)
    freeScratch();
  KLOG_DEBUG << "MAP::loadVids ready...";
  return true;
}

// Expects the stream just after the item's number. The parameters are read twice: first into a
// probe, which decides whether to share and which class to make, then into the image itself. The
// caller owns the result, and null means that the item gave no image.
VID *MAP::CreateVid(RESOURCE *res, int nVid) {
  if (!res || !res->isOpen())
    return nullptr;
  // The probe carries no image number: the image reads the same parameters again, and what it reports
  // about its number (an effect it cannot play) is then reported once.
  VID probe;
  probe.noCadr = 32000;
  const STRING name = readItemLine(*res);
  probe.name = name;
  const std::uint32_t parameters = res->tell();
  probe.LoadParameters(res);
  STRING fileName = readItemLine(*res);
  // Lower case makes the later comparison of file names independent of how the item spells them.
  if (fileName.length() != 0)
    fileName = utils::localizedPath(fileName.toLower(), true);
  // Back to the first parameter, so that the image finally chosen reads the same block as the
  // probe.
  res->seek(parameters);
  // An item cut short inside its parameters makes no image.
  if (probe.stateBit(ImageState::Broken))
    return nullptr;

  const bool isPng = fileName.contains(".png");
  const bool isFont = fileName.contains(".ttf") || fileName.contains(".otf");
  const int engine = engineVersion_;

  VID *v = nullptr;
  if (isInterfaceFrameVid(&probe)) {
    v = defaultVid()->clone();
  } else if (!containsAny(fileName, {"empty.vid", "emptfast.vid", "empty_fastest.vid"})) {
    const bool terrain = probe.spriteClass == image_class::BuiltTerrain;
    for (int i = 0; i < vidCount && i < VidTableSize; ++i) {
      VID *e = vids[i];
      // Images sharing a file must also agree on being built terrain, because imageForFlags()
      // picks another class for terrain. The first match in table order is used.
      if (e && e->fileName == fileName && (e->spriteClass == image_class::BuiltTerrain) == terrain &&
          mayShare(*e, probe, isPng, isFont, engine)) {
        v = e->clone();
        break;
      }
    }
  }
  if (v) {
    v->nVid = nVid;
    v->name = name;
    v->fileName = fileName;
    // The clone brings the shared pixel data, and the item's own parameters are then read over the
    // copied ones. No image file is opened on this path.
    v->LoadParameters(res);
    v->updateLayer();
    return v;
  }

  if (containsAny(fileName, {".tga", ".bmp", ".flc", ".fon"})) {
    KLOG_ERROR << "WARNING! Unsupported file format! Can't open file: " << fileName;
    return nullptr;
  }

  RESOURCE imageFile;
  std::uint16_t flags = probe.imageFlags;
  if (isPng) {
    // From engine 20 a PNG is VID_HARD_SOFTWARE only for layerMask 32 or the Text class, and
    // engines 15 to 19 use it for every PNG. Older ones need both conditions or a bobAmplitude of
    // exactly 999999, so at engine 12 a Text image with another layerMask normally becomes
    // VID_SOFTWARE_PNG.
    if (engine >= 20)
      v = (probe.layerMask == 32 || probe.spriteClass == image_class::Text)
              ? static_cast<VID *>(new VID_HARD_SOFTWARE(false, true))
              : new VID_SURFACE_SOFTWARE();
    else if (engine >= 15 || (probe.layerMask == 32 && probe.spriteClass == image_class::Text))
      v = new VID_HARD_SOFTWARE(false, true);
    else if (probe.bobAmplitude == 999999.0f)
      v = new VID_HARD_SOFTWARE(false, false);
    else
      v = new VID_SOFTWARE_PNG();
  } else if (isFont) {
    v = new VID_FONT();
  } else {
    if (!isSafeDataPath(fileName) || !imageFile.openFile(fileName, resourceTag("VID "), false)) {
      KLOG_ERROR << "Can't open file: " << fileName;
      return nullptr;
    }
    if (imageFile.findFirstChunk(HeadTag) != 0) {
      KLOG_ERROR << "Can't find HEAD in file: " << fileName;
    }
    // Starts as zeros, so a failed read gives flags of 0 and one of the plain software classes.
    std::uint8_t word[2] = {};
    imageFile.read(word, 2);
    flags = std::uint16_t(word[0] | word[1] << 8);
    v = imageForFlags(flags, probe.spriteClass, engine);
  }

  v->imageFlags = flags;
  v->nVid = nVid;
  v->name = name;
  v->fileName = fileName;
  // A PNG or font image has no image file: its frame header keeps the defaults.
  if (imageFile.isOpen())
    v->readFrameHeader(imageFile);
  v->LoadParameters(res);
  v->rememberPositionInRes(&imageFile);
  if (v->hasFileName())
    v->reload(&imageFile);
  else
    v->Load(&imageFile);
  // Closed only after loading, since the calls above still read from this file.
  imageFile.close();
  v->updateLayer();
  return v;
}

VID *MAP::createVidOfType(int type) {
  switch (type) {
  case VID::TYPE_SOFTWARE: return new VID_SOFTWARE();
  case VID::TYPE_SOFTWARE_PNG: return new VID_SOFTWARE_PNG();
  case VID::TYPE_FONT: return new VID_FONT();
  case VID::TYPE_SURFACE: return new VID_SURFACE();
  case VID::TYPE_SURFACE_SOFTWARE: return new VID_SURFACE_SOFTWARE();
  case VID::TYPE_HARD_SOFTWARE: return new VID_HARD_SOFTWARE(false, true);
  case VID::TYPE_HARDWARE_Z: return new VID_HARDWARE_Z();
  case VID::TYPE_LIGHT: return new VID_LIGHT();
  case VID::TYPE_SOFTWARE16: return new VID_SOFTWARE16();
  case VID::TYPE_HARDWARE: return new VID_HARDWARE();
  default: return nullptr;
  }
}

// The old image is deleted, so pointers to it held outside the table become invalid. Only the
// number, name, file name and weapon pass to the new image, whose other parameters and pixels are
// not loaded here. An unknown type leaves the slot empty and returns null.
VID *MAP::replaceVid(int nVid, int type) {
  VID *e = getVid(nVid);
  // Passing this test also proves that nVid is a valid index, so the table can be written below
  // without another check.
  if (e == defaultVid())
    return nullptr;
  e->releaseData();
  const STRING name = e->name;
  const STRING fileName = e->fileName;
  const std::int32_t weaponNo = e->weaponNo;
  WeaponRecord *weapon = e->weapon;
  vids[nVid] = createVidOfType(type);
  // Other images never keep a pointer to the image that goes.
  redirect(vids, vidCount, e, vids[nVid]);
  delete e;
  if (VID *v = vids[nVid]) {
    v->nVid = nVid;
    v->name = name;
    v->fileName = fileName;
    v->weaponNo = weaponNo;
    v->weapon = weapon;
  }
  return vids[nVid];
}

// Exchanges two images in the table along with every link and child reference to them. Null, equal
// or default images are ignored.
void MAP::swapVids(VID *a, VID *b) {
  if (!a || !b || a == b || a == defaultVid() || b == defaultVid())
    return;
  // Only images standing in the table can change places.
  if (a->nVid < 0 || a->nVid >= VidTableSize || b->nVid < 0 || b->nVid >= VidTableSize)
    return;
  for (int i = 0; i < vidCount; ++i) {
    VID *v = vids[i];
    if (!v)
      continue;
    // The else matters: a link just moved from a to b must not be moved straight back by the
    // second test.
    if (v->linkVid == a)
      v->linkVid = b;
    else if (v->linkVid == b)
      v->linkVid = a;
    for (VID *&c : v->child) {
      if (c == a)
        c = b;
      else if (c == b)
        c = a;
    }
  }
  // Must come before the numbers are swapped, as it uses the old ones. With a at 5 and b at 9,
  // slot 5 receives b and slot 9 receives a, and only then does b become number 5.
  vids[a->nVid] = b;
  vids[b->nVid] = a;
  // Exchanged a second time so that these values stay with the table position and not with the
  // image that moved.
  std::swap(a->current, b->current);
  std::swap(a->nVid, b->nVid);
  std::swap(a->scriptEvents, b->scriptEvents);
}

void MAP::ReloadVid() {
  // Images swapped for another are first exchanged with their current one, before any parameters
  // are read. swapVids() ignores a null current.
  for (int i = 0; i < vidCount; ++i) {
    VID *v = vids[i];
    if (v && v->current != v)
      swapVids(v->current, v);
  }
  RESOURCE res;
  if (!res.open(openResourceFile(), RESOURCE::OPEN_READ, resourceTag("DATA")))
    return;
  LoadWeapon(&res);

  if (res.isOpen() && res.findFirstChunk(ObjTag) == 0) {
    bool walking = true;
    while (walking) {
      std::int32_t n = -1;
      if (readItemNumber(res, n)) {
        if (n >= VidTableSize) {
          KLOG_ERROR << "VIDs count (" << n << ") > MAX_VID" << VidTableSize;
        } else if (n == GroundVidEntry) {
          KLOG_ERROR << "Incorrect vid index: " << n << " >= " << GroundVidEntry;
        } else if (n >= 0 && vids[n]) {
          VID *m = vids[n]->current ? vids[n]->current : vids[n];
          m->name = readItemLine(res);
          m->LoadParameters(&res);
          m->weapon = weaponFor(m->weaponNo);
        }
      }
      walking = res.isOpen() && res.nextItem(ObjTag) == 0;
    }
    // The weapons were read again above, so every image looks its record up anew, including those
    // that had no item in the container.
    for (int i = 0; i < VidTableSize; ++i)
      if (vids[i])
        vids[i]->weapon = weaponFor(vids[i]->weaponNo);
  } else {
    KLOG_WARNING << "Can't find VID section";
  }
  for (int i = 0; i < vidCount; ++i)
    if (vids[i] && !vids[i]->stateBit(ImageState::SkipLinks) && !vids[i]->stateBit(ImageState::PrerenderedGround))
      vids[i]->SetChildAndLink();
  res.close();
}

// A missing stack value counts as image 0. A bad number gives defaultVid() and not null, and
// command serves only to name the caller in the log.
VID *MAP::popVid(const char *command) {
  const script::StackObject *value = popStackObject();
  const int n = value ? value->toInt() : 0;
  VID *image = getVid(n);
  if (image == defaultVid() && command && command[0] != '\0') {
    KLOG_DEBUG << "Script: Invalid nVid " << command << " " << n;
  }
  return image;
}

void MAP::CreateEmptyHardwareGround() {
  // getVid() and the table loops stop at vidCount, so it has to cover the ground's slot as well.
  if (vidCount < VidTableSize)
    vidCount = VidTableSize;
  if (vids[GroundVidEntry]) {
    // The sprite goes before the image it was made from, so it never refers to a deleted image.
    if (collector && collector->groundSprite) {
      delete collector->groundSprite;
      collector->groundSprite = nullptr;
    }
    delete vids[GroundVidEntry];
    vids[GroundVidEntry] = nullptr;
  }
  int w = int(width);
  int h = int(height);
  if (graph && graph->isBackHardDraw() && graph->isBackTexDrawAll()) {
    const core::Configuration *config = core::Configuration::instancePtr();
    // In this drawing mode the ground image has the size of one square background texture instead
    // of the whole map.
    w = h = config ? config->getInt("graph", "BackTexSize", 128) : 128;
  }
  KLOG_INFO << "CreateEmptyHardwareGround " << w << "x" << h;
  auto *ground = new VID_HARDWARE(0, w, h);
  ground->nVid = GroundVidEntry;
  vids[GroundVidEntry] = ground;
  groundState = ground->tileCount();
  ground->weapon = weaponFor(0);
  // Placed by its centre: a 128 by 128 ground stands at 64, 64.
  SPRITE *sprite = CreateSprite(ground, float(w) * 0.5f, float(h) * 0.5f, 0.0f, ANGLE(0), nullptr);
  if (!collector)
    delete sprite; // nothing could ever hold it
  else if (sprite && !collector->groundSprite)
    collector->groundSprite = sprite;
}

void MAP::onMapLoaded() {
  // Tact() measures its next step from this value, so the time spent loading is not counted as a
  // long frame.
  tickClock = clockSource();
  if (collector) {
    int index = 0;
    for (SPRITE *sprite = collector->GetLastSprite(index); sprite; sprite = collector->GetPrevSprite(index))
      sprite->RaiseVidEvent(14, nullptr, 0);
  }
  chunkMode = false;
  if (isGameModeMap(mapName)) {
    KLOG_INFO << "freeNotUsed for name '" << mapName << "'";
    // Held at 0 in the first 60000 ticks, where the unsigned subtraction would wrap; at tick 90000
    // it is 30000.
    const std::uint32_t threshold = tickClock < 60000 ? 0 : tickClock - 60000;
    for (int i = 0; i < GroundVidEntry; ++i)
      if (vids[i])
        vids[i]->releaseIfUnused(threshold);
  }
  if (graph && graph->isBackHardDraw()) {
    graph->releaseBackHardDrawBuffers();
    // A missing ground image is made together with its sprite. If the map already has the image,
    // only the sprite may be lacking, and it is centred on the whole map.
    if (vidCount < VidTableSize || !vids[GroundVidEntry] || vids[GroundVidEntry] == defaultVid()) {
      CreateEmptyHardwareGround();
    } else if (collector && !collector->groundSprite) {
      collector->groundSprite =
          CreateSprite(vids[GroundVidEntry], width * 0.5f, height * 0.5f, 0.0f, ANGLE(0), nullptr);
    }
  }
}
