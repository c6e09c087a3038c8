// REGION: its commands, the region record of the map files, the tiled draw and the progress animation.
#include "world/map/region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/stream.h"
#include "core/type_id.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "vid/vid.h"

namespace {

// Loads a rectangular region from a stream, draws it by repeating one image over its area, and
// keeps a progress value for it. Loading enters through Action, which lets the base class handle
// the command before readRecord takes the region's own fields. Drawing ends with updateProgress,
// so progress moves only when the region is drawn. The counts read from the record determine both
// the colour ramp and the progress limit.
BaseStream *streamOf(int handle) { return core::PointerStorage::lookup<BaseStream>(handle); }

template <class T>
bool readValue(BaseStream &stream, T &value) {
  // A result of 0 from readExact means success. The bytes land directly in the value, so T must be
  // a plain type with the stored layout.
  return stream.readExact(&value, sizeof value) == 0;
}

// The map's image of the number; null for a number that names none.
VID *pairImage(const MAP *map, std::int32_t number) {
  VID *image = map ? map->getVid(number) : nullptr;
  return image == SPRITE::defaultVid() ? nullptr : image;
}

} // namespace

REGION::~REGION() {
  if (MAP *map = MAP::instancePtr())
    map->forgetSprite(this);
}

int REGION::Action(int cmd, int p1, int p2, int p3) {
  // Only the low byte selects the case; the base class still receives the whole command.
  switch (cmd & 0xFF) {
  case ACT_NOT_IMPLEMENTED: KLOG_ERROR << "Not implemented!"; return 0;
  case ACT_LOAD_STATE:
  case ACT_CLASS_QUERY_200: {
    BaseStream *stream = streamOf(p1);
    if (!stream) {
      KLOG_ERROR << "Incorrect pointer index!!!";
      return 0;
    }
    // Both readers are given the same stream handle, so the base class must run before the region
    // record is read.
    SPRITE::Action(cmd, p1, p2, p3);
    if (!readRecord(*stream, p2))
      KLOG_ERROR << "Invalid region record: nVid = " << vidNumber();
    return 0;
  }
  default: return SPRITE::Action(cmd, p1, p2, p3);
  }
}

bool REGION::readRecord(BaseStream &stream, int version) {
  // Everything is read into this local first, so a short stream leaves the region's own fields
  // untouched.
  struct Raw {
    std::uint32_t flags = 0;
    std::int32_t target = 0;
    std::int32_t current = 0;
    std::uint32_t colour = 0;
    float width = 0.0f;
    float height = 0.0f;
    std::uint32_t word = 0;
    std::int32_t image = -1;
    std::int32_t pairs[PairCount][2] = {};
  } raw;
  bool ok = readValue(stream, raw.flags) && readValue(stream, raw.target) && readValue(stream, raw.current) &&
            readValue(stream, raw.colour);
  // Records before version 10 store the size as integers; 640 becomes 640.0f.
  if (ok && version < 10) {
    std::int32_t w = 0, h = 0;
    ok = readValue(stream, w) && readValue(stream, h);
    raw.width = float(w);
    raw.height = float(h);
  } else if (ok) {
    ok = readValue(stream, raw.width) && readValue(stream, raw.height);
  }
  ok = ok && readValue(stream, raw.word) && readValue(stream, raw.image);
  for (auto &pair : raw.pairs)
    ok = ok && readValue(stream, pair[0]) && readValue(stream, pair[1]);
  if (!ok)
    return false;

  regionFlags = raw.flags;
  targetCount = raw.target;
  currentCount = raw.current;
  colour = raw.colour;
  colourRamp.clear();
  // The difference of two 32-bit counts needs 64 bits.
  const std::int64_t n = std::int64_t(raw.target) - std::int64_t(raw.current);
  // Too wide a gap is logged and leaves the ramp empty, but the rest of the record is still
  // accepted.
  if (n > MaxRampSteps) {
    KLOG_ERROR << "Region counts too far apart: " << raw.current << " of " << raw.target << ", nVid = " << vidNumber();
  } else if (n >= 1) {
    const GRAPH *graph = GRAPH::current();
    colourRamp.resize(std::size_t(8 * n + 1));
    // Spreads the grey table over 8 * n + 1 entries: for n = 2, entry 0 takes grey 0, entry 8
    // takes 127 and entry 16 takes 255.
    for (std::int64_t i = 8 * n; i >= 0; --i)
      colourRamp[std::size_t(i)] = graph ? graph->greyTable[(i * 255 / n) / 8] : 0;
  }
  width = raw.width;
  height = raw.height;
  recordWord = raw.word;
  MAP *const map = MAP::instancePtr();
  recordVid = map ? map->getVid(raw.image) : SPRITE::defaultVid();
  for (int i = 0; i < PairCount; ++i) {
    pairs[i].asked = pairImage(map, raw.pairs[i][0]);
    pairs[i].substitute = pairImage(map, raw.pairs[i][1]);
    // Only images so marked are looked up when sprites of them are made.
    if (pairs[i].asked)
      pairs[i].asked->state |= imageBit(ImageState::Substituted);
  }
  return true;
}

void REGION::Draw() {
  VID *const image = vid;
  const VECTOR2 box = image ? image->getFrameBox() : VECTOR2{};
  // The box and size checks keep zero divisors and non-finite values out of the tile count below.
  const bool drawable = image && image != defaultVid() && box.x > 0.0f && box.y > 0.0f && std::isfinite(width) &&
                        std::isfinite(height) && width > 0.0f && height > 0.0f;
  if (drawable) {
    // Partly covered tiles count as whole: a width of 100 with a box of 32 gives 4 columns, which
    // reach past the edge.
    const double across = std::ceil(double(width) / double(box.x));
    const double down = std::ceil(double(height) / double(box.y));
    // Compared as doubles, before the conversion to integers could overflow.
    if (across * down > double(MaxTiles)) {
      KLOG_ERROR << "Region too large to draw: " << width << " x " << height << ", nVid = " << vidNumber();
    } else {
      const auto columns = std::int64_t(across);
      const auto rows = std::int64_t(down);
      // The image draws from this sprite's own position and frame, so both are changed per tile
      // and restored after the loops.
      const VECTOR saved = position;
      const std::int32_t savedFrame = frame;
      const bool advance = !image->optionBit(ImageOption::NoRandomStartFrame) && image->noCadr > 0;
      // The position is the region's centre: x = 50 with width 100 starts at 0, and a 32 wide tile
      // is centred at 16.
      const double left = double(saved.x) - double(width) / 2.0;
      const double top = double(saved.y) - double(height) / 2.0;
      std::int64_t tile = 0;
      for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c, ++tile) {
          position.x = float(left + double(c) * box.x + box.x / 2.0);
          position.y = float(top + double(r) * box.y + box.y / 2.0);
          // The offset builds on the previous tile's frame: with 5 frames, starting at 0, the
          // tiles show 0, 2, 1, 2. The second remainder brings a negative frame into range.
          if (advance)
            frame = std::int32_t(((std::int64_t(frame) + 2 * tile) % image->noCadr + image->noCadr) % image->noCadr);
          image->Draw(this);
        }
      }
      position = saved;
      frame = savedFrame;
    }
  }
  updateProgress();
}

void REGION::updateProgress() {
  // Eight progress units per count, computed in 64 bits because the product can exceed 32.
  const std::int64_t full = 8 * std::int64_t(targetCount);
  if (targetCount <= currentCount) {
    progress = 0;
  } else if (!(regionFlags & F_ANIMATED)) {
    progress = std::int32_t(std::min<std::int64_t>(full, INT32_MAX));
  } else {
    const std::uint32_t phase = MAP::gameClock % 8;
    // A smaller phase means the clock has passed a multiple of 8, as from 6 to 1. One call adds a
    // single step however long the gap was.
    if (phase < progressPhase) {
      // Progress stays put once it equals full; it restarts from 0 only when it lies above, as
      // after a lower target is loaded.
      if (progress < full && progress <= INT32_MAX - 2)
        progress += 2;
      else if (progress > full)
        progress = 0;
    }
    progressPhase = phase;
  }
}
