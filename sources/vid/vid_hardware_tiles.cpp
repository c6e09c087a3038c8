// Rendering the sprites registered in one prerendered-ground tile into its textures on the CPU, and
// the tile's colour-offset copy.
#include <algorithm>

#include <list>

#include "core/application_events.h"
#include "core/saturated.h"
#include "core/thread_pool.h"
#include "graph/graph.h"
#include "opengles/render_state.h"
#include "opengles/sprite_batch.h"
#include "images/spans.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

// Chooses the ground tiles needed this frame, gives them textures and paints their registered
// sprites. updateGroundTiles must run before renderVisibleTiles, because it fills the lists of
// visible and predicted tiles and provides the textures. Tiles with unfinished base sprites can be
// painted by pool workers, the others on the calling thread. renderTile hands back its upload and
// depth requests instead of applying them, and finishTiles merges these into shared state on the
// calling thread. Per-tile counters remember how far painting got, so work can be spread over
// several frames.
std::uint8_t channel(std::uint32_t word, int shift) { return std::uint8_t(word >> shift); }

// The colour-offset copy of n pixels.
void offsetSpan(std::uint32_t *dst, const std::uint32_t *src, int n, const Gamma &g, int engineVersion) {
  const int nr = channel(g.negative, 16), ng = channel(g.negative, 8), nb = channel(g.negative, 0);
  const int pr = channel(g.positive, 16), pg = channel(g.positive, 8), pb = channel(g.positive, 0);
  // From version 20 on, both parts of the offset are used for a channel: the positive part is
  // passed on as it is and the negative one as a factor, so a negative 64 becomes 256 - 64 = 192.
  if (engineVersion >= 20) {
    modulateAddSpan(dst, src, n, std::uint8_t(pr), std::uint8_t(pg), std::uint8_t(pb), std::uint16_t(256 - nr),
                    std::uint16_t(256 - ng), std::uint16_t(256 - nb));
    return;
  }
  // Older versions use one factor per channel, and a nonzero negative part wins: negative 64 gives
  // 192 whatever the positive part is, while positive 64 alone gives 320.
  auto factor = [](int negative, int positive) { return negative != 0 ? 256 - negative : 256 + positive; };
  modulateColorSpan(dst, src, n, factor(nb, pb), factor(ng, pg), factor(nr, pr));
}

} // namespace

// Runs on the calling thread after the tiles are painted, so pendingUploads needs no lock. However
// many tiles ask for a depth pass, the batch makes one.
void VID_HARDWARE::finishTiles(const std::vector<TileWork> &work) {
  bool depth = false;
  for (const TileWork &w : work) {
    pendingUploads.insert(w.uploads.begin(), w.uploads.end());
    depth = depth || w.depthPass;
  }
  if (depth)
    if (GRAPH *graph = GRAPH::current())
      graph->DrawZBufferPass();
}

// Paints what is still owed in the tile whose colour slot is k. It can run on a worker, so it
// changes only the state of its own tile and returns requests meant for shared state in the
// result. An index outside the grid gives an empty result.
VID_HARDWARE::TileWork VID_HARDWARE::renderTile(int k, bool predicted) {
  TileWork work;
  std::vector<int> &uploads = work.uploads;
  const int t = k / 2;
  if (!tiles || k < 0 || t >= groundTiles)
    return work;
  const GroundSettings &s = groundSettings();
  const GroundFrame &view = groundFrame;
  GroundTile &tile = tiles[t];
  const VID_TEXCOOR &record = texCoor[t];
  TEXTURE *colour = texture(k);
  TEXTURE *depth = texture(k + 1);
  RectangleCoverage &coverage = coverages[t];

  // Taken before the base step can complete the tile, so changed areas are tracked only in tiles
  // whose base was finished in an earlier call.
  const bool coverageMode = !s.hardDraw && tile.baseComplete;
  const int baseCount = tile.baseSprites.size();
  if (!tile.baseComplete) {
    int to = baseCount;
    // A predicted tile is painted in portions. With 100 sprites, a setting of 10 and 20 percent,
    // one call paints max(10, 20) = 20 sprites, so five calls finish the base.
    if (predicted)
      to = std::min(tile.baseDrawn + std::max(s.predictionBaseSprites, baseCount * s.predictionPercent / 100),
                    baseCount);
    const int from = tile.baseDrawn;
    for (int i = from; i < to; ++i) {
      const SpriteInfo &info = tile.baseSprites[i];
      if (info.vid)
        info.vid->DrawToVid(info, &record, colour, depth);
    }
    // Progress does not move backwards, even if the portion comes out negative.
    tile.baseDrawn = std::max(to, from);
    if (to > from) {
      work.depthPass = true;
      // The colour-offset copy does not hold these sprites yet: the next copy takes the whole tile.
      tile.gammaCopyValid = false;
    }
    // A tile without base sprites becomes complete here on its first call.
    tile.baseComplete = tile.baseDrawn >= baseCount;
  } else if (coverageMode) {
    coverage.bounds = CoverageRect{0, record.width(), 0, record.height()};
    coverage.fullArea = record.width() * record.height();
  }

  bool visited = false;
  const int backupCount = tile.backupSprites.size();
  // Backup sprites go on top of the base. An ordinary tile has just had its whole base painted
  // above; a predicted one must wait until its portions are done.
  if (!predicted || tile.baseComplete) {
    int to = backupCount;
    if (predicted) {
      to = std::min(tile.backupDrawn + std::max(s.predictionOverlaySprites, backupCount * s.predictionPercent / 100),
                    backupCount);
      // Predicted tiles request their upload here, because renderVisibleTiles marks only the
      // ordinary ones.
      uploads.push_back(k);
    }
    // Remembers the first sprite left out as invisible, since progress may not pass it. If sprites
    // 5 to 9 are visited and only 6 is invisible, backupDrawn becomes 6; the next call tries 6
    // again and skips 7 to 9 by their drawn flags.
    int firstPending = -1;
    for (int i = tile.backupDrawn; i < to; ++i) {
      SpriteInfo &info = tile.backupSprites[i];
      visited = true;
      if (info.drawn)
        continue;
      const bool draw =
          s.drawAll || view.engineVersion >= 21 ||
          info.isVisible(view.cameraX, view.cameraY, view.clipLeft, view.clipTop, view.clipRight, view.clipBottom);
      if (!draw) {
        if (firstPending < 0)
          firstPending = i;
        continue;
      }
      if (info.vid) {
        info.vid->DrawToVid(info, &record, colour, depth);
        if (coverageMode) {
          const int w = info.vid->frameBox[0], h = info.vid->frameBox[1];
          const std::int64_t left = core::saturatedInt(info.position.x - float(w / 2) - float(record.x()));
          const std::int64_t top = core::saturatedInt(info.position.y - info.position.z - float(h / 2) - float(record.y()));
          // The clipping is done in 64 bits and narrowed afterwards, as a saturated left edge plus
          // the width could overflow an int. The box is relative to the tile's own corner.
          const CoverageRect box{int(std::max<std::int64_t>(left, coverage.bounds.left)),
                                 int(std::min<std::int64_t>(left + w, coverage.bounds.right)),
                                 int(std::max<std::int64_t>(top, coverage.bounds.top)),
                                 int(std::min<std::int64_t>(top + h, coverage.bounds.bottom))};
          if (box.right > box.left && box.bottom > box.top)
            coverage.add(box);
        }
      }
      // Set even when the sprite has no image, so that it does not hold back the progress counter.
      info.drawn = true;
    }
    if (tile.backupDrawn < to)
      tile.backupDrawn = firstPending >= 0 ? firstPending : to;
  }

  // Trimming goes from above the maximum down to the minimum, not to the maximum, so it does not
  // recur with each new sprite. With limits of 100 and 300, the 301st sprite leaves the newest
  // 100.
  if (s.limitBackup && tile.backupSprites.size() > s.maxBackup) {
    // The newest sprites are kept, in their order, and count as drawn.
    const int keep = std::min(s.minBackup, tile.backupSprites.size());
    const int first = tile.backupSprites.size() - keep;
    // Copying forwards is correct although the ranges may overlap, because the source index is not
    // below the target.
    for (int i = 0; i < keep; ++i)
      tile.backupSprites[i] = tile.backupSprites[first + i];
    tile.backupSprites.setCount(keep);
    tile.backupDrawn = keep;
  }
  if (visited)
    work.depthPass = true;

  const Gamma &screen = view.screenGamma;
  TEXTURE *copy = tileBackTextures ? tileBackTextures[t] : nullptr;
  if (!screen.isZero() && copy && colour && !s.hardDraw && (baseCount > 0 || backupCount > 0)) {
    int pitch = 0, copyPitch = 0;
    auto *src = reinterpret_cast<std::uint32_t *>(colour->LockPixels(&pitch, nullptr));
    auto *dst = reinterpret_cast<std::uint32_t *>(copy->LockPixels(&copyPitch, nullptr));
    const int width = std::min(colour->width, copy->width), height = std::min(colour->height, copy->height);
    // Equal widths are required because the spans below step through both pictures with a single
    // row length.
    if (src && dst && colour->format == AS_RGBA && copy->format == AS_RGBA && colour->width == copy->width) {
      // The whole tile is copied when the copy is out of date or the screen offset has not yet
      // been stable for a frame. Otherwise only the areas painted in this call are refreshed.
      if (!tile.gammaCopyValid || view.gammaStableFrames <= 0) {
        offsetSpan(dst, src, width * height, screen, view.engineVersion);
      } else if (coverageMode) {
        coverage.normalize();
        for (const CoverageRect &r : coverage.rects)
          for (int y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y) {
            const int left = std::max(r.left, 0), right = std::min(r.right, width);
            if (right > left)
              offsetSpan(dst + y * width + left, src + y * width + left, right - left, screen, view.engineVersion);
          }
      }
      tile.gammaCopyValid = true;
    }
  } else {
    // Without a refresh the copy may fall behind the colour picture, so the next one has to take
    // the whole tile.
    tile.gammaCopyValid = false;
  }
  // Areas belong to one call only; left in place, they would be copied again next time.
  coverage.reset();
  return work;
}

// One prediction state is shared by every caller, and it carries the ground's last origin from one
// tact to the next.
GroundPrediction &groundPrediction() {
  static GroundPrediction prediction;
  return prediction;
}

namespace {

constexpr std::uint16_t EmptyTileDepth = 0x0400;

void fillDepth(TEXTURE *depth) {
  if (!depth)
    return;
  if (auto *z = reinterpret_cast<std::uint16_t *>(depth->LockPixels(nullptr, nullptr)))
    std::fill_n(z, depth->byteSize() / 2, EmptyTileDepth);
}

void zeroPixels(TEXTURE *colour) {
  if (!colour)
    return;
  if (unsigned char *pixels = colour->LockPixels(nullptr, nullptr))
    std::fill_n(pixels, colour->byteSize(), 0);
}

} // namespace

// Walks the chain of tile records, collects the tiles to paint and makes sure each has textures,
// first by taking them from resident tiles no longer needed and then by creating new ones. With no
// usable record, tiles or textures, it leaves after emptying the resident lists.
void VID_HARDWARE::updateGroundTiles(const SpriteFacts &ground) {
  visibleResidentCount = 0;
  visibleResidentTiles.clear();
  const int frame = std::max(ground.frame, 0);
  const VID_TEXCOOR *first = piece(frame);
  if (textureCount == 0 || !first || first->height() == 0 || stateBit(ImageState::Empty) || !tiles || !textures)
    return;
  const GroundSettings &s = groundSettings();
  const GroundFrame &view = groundFrame;
  GRAPH *graph = GRAPH::current();
  const bool hardDraw = s.hardDraw && graph;
  const int tex = s.texSize;

  int sx = screenInt(ground.position.x - view.cameraX);
  int sy = screenInt(ground.position.y - ground.position.z - view.cameraY);
  const VECTOR2 keys = keyScale(ground);
  const float kx = scale.x * keys.x, ky = scale.y * keys.y;
  if (stateBit(ImageState::OffsetKeys) && ground.hasExtension && weapon) {
    const VECTOR o = keyOffset(ground);
    sx += screenInt(o.x);
    sy += screenInt(o.y);
  }
  visibleTiles.clear();
  predictedTiles.clear();
  std::vector<int> missing;
  GroundPrediction &p = groundPrediction();
  const int halfW = frameBox[0] / 2, halfH = frameBox[1] / 2;

  int index = frame;
  // The counter ends the walk even if the links form a loop that does not pass through record 0.
  for (int guard = 0; guard < texCoorCount; ++guard) {
    const VID_TEXCOOR *record = piece(index);
    if (!record)
      break;
    const int k = record->texture();
    // Record positions count from the ground's corner while sx is its centre. At scale 1, with a
    // ground 300 wide and sx = 400, the tile at 128 lands at 128 - 150 + 400 = 378.
    const int x = screenInt(float(record->x() - halfW) * kx) + sx;
    const int y = screenInt(float(record->y() - halfH) * ky) + sy;
    bool take = s.drawAll || (x + record->width() >= view.clipLeft && x < view.clipRight &&
                              y + record->height() >= view.clipTop && y < view.clipBottom);
    if (!take && s.predictionTiles > 0) {
      // Runs at most once per tact, at the first tile outside the clip area. It renews the budget
      // of new tiles and derives the direction of travel from the change in origin.
      if (!p.started || p.tact != view.tact) {
        // The first prediction has no earlier origin: it counts as standing still.
        if (!p.started) {
          p.previousX = -sx;
          p.previousY = -sy;
        }
        p.started = true;
        p.tact = view.tact;
        p.prepared = 0;
        p.movingLeft = -sx < p.previousX;
        // Standing still counts as moving right and down. If sx drops from 400 to 390, -sx rises
        // from -400 to -390, which also means right.
        p.movingRight = !p.movingLeft;
        p.movingUp = -sy < p.previousY;
        p.movingDown = !p.movingUp;
        p.previousX = -sx;
        p.previousY = -sy;
      }
      const int px = record->x() - halfW + sx, py = record->y() - halfH + sy;
      // Only tiles within one tile size of the clip area are worth preparing.
      const bool near = px + record->width() >= view.clipLeft - tex && px < view.clipRight + tex &&
                        py + record->height() >= view.clipTop - tex && py < view.clipBottom + tex;
      if (near) {
        // A tile that already has a texture is taken for free; only tiles needing one use up the
        // budget, and those the view is moving away from are passed over.
        take = texture(k) != nullptr;
        if (!take && p.prepared < s.predictionTiles) {
          const bool behind = (p.movingRight && px < view.clipLeft) || (p.movingLeft && px > view.clipRight) ||
                              (p.movingDown && py < view.clipTop) || (p.movingUp && py > view.clipBottom);
          if (!behind) {
            ++p.prepared;
            take = true;
          }
        }
        if (take)
          predictedTiles.insert(k);
      }
    }
    if (take) {
      visibleTiles.push_back(k);
      if (TEXTURE *colour = texture(k)) {
        visibleResidentTiles.push_back(k);
        ++visibleResidentCount;
        // A tile that was set aside while out of view gets its buffer back before it is painted
        // again.
        if (hardDraw && colour->bufferStale) {
          graph->rekeyBackHardDrawBuffer(*record, k);
          colour->bufferStale = false;
        }
      } else {
        missing.push_back(k);
      }
    }
    index = record->next();
    if (index == 0)
      break;
  }
  if (missing.empty())
    return;

  residentTiles.resize(std::size_t(std::clamp<int>(residentCount, 0, int(residentTiles.size()))));
  std::vector<int> evictable;
  // Only resident tiles that were not taken in this walk may give up their textures.
  for (int k : residentTiles)
    if (std::find(visibleResidentTiles.begin(), visibleResidentTiles.end(), k) == visibleResidentTiles.end())
      evictable.push_back(k);

  while (!evictable.empty() && !missing.empty()) {
    const int o = evictable.back(), n = missing.back();
    evictable.pop_back();
    missing.pop_back();
    GroundTile &old = tiles[o / 2];
    // The old tile loses its pixels but keeps its sprite lists, so its progress is reset and
    // everything is painted again when it returns.
    old.shown = old.baseComplete = old.gammaCopyValid = false;
    old.baseDrawn = old.backupDrawn = 0;
    for (SpriteInfo &info : old.backupSprites)
      info.drawn = false;
    // The missing tile's slot was null, so the swap leaves the old tile null and it will be found
    // missing when next needed. The colour-offset copy moves along with its picture.
    std::swap(textures[n], textures[o]);
    std::swap(tileBackTextures[n / 2], tileBackTextures[o / 2]);
    TEXTURE *colour = textures[n];
    if (!hardDraw) {
      zeroPixels(colour);
    } else {
      graph->rekeyBackHardDrawBuffer(texCoor[n / 2], o);
      if (colour)
        colour->bufferStale = false;
      graph->clearBackHardDrawBuffer(n);
    }
    if (view.softwareDepth) {
      std::swap(textures[n + 1], textures[o + 1]);
      fillDepth(textures[n + 1]);
    }
    *std::find(residentTiles.begin(), residentTiles.end(), o) = n;
  }
  if (hardDraw)
    for (int o : evictable)
      if (TEXTURE *colour = texture(o); colour && !colour->bufferStale) {
        colour->bufferStale = true;
        graph->excludeBackHardDrawBuffer(o);
      }

  // Only tiles left after the recycling get new textures. A depth picture or colour-offset copy
  // still in a slot is deleted before its pointer is replaced.
  for (int n : missing) {
    TEXTURE *depth = nullptr;
    if (view.softwareDepth) {
      delete textures[n + 1];
      depth = textures[n + 1] = new TEXTURE(tex, tex, AS_D16, TEXTURE::MemoryOnly);
      fillDepth(depth);
    }
    auto *colour = new TEXTURE(tex, tex, AS_RGBA, 0);
    textures[n] = colour;
    if (!hardDraw) {
      zeroPixels(colour);
      delete tileBackTextures[n / 2];
      tileBackTextures[n / 2] = new TEXTURE(tex, tex, AS_RGBA, TEXTURE::MemoryOnly);
    } else {
      zeroPixels(colour);
      colour->CreateFromPendingData(true);
      graph->initBackHardDrawBuffer(texCoor[n / 2], &colour->glName, depth, tex, tex);
      graph->clearBackHardDrawBuffer(n);
    }
    residentTiles.push_back(n);
  }
  // The count must match the list, because the next call cuts the list down to it.
  residentCount = int(residentTiles.size());
}

void VID_HARDWARE::renderVisibleTiles() {
  if (!tiles)
    return;
  const GroundSettings &s = groundSettings();
  const GroundFrame &view = groundFrame;
  GRAPH *graph = GRAPH::current();
  // A pool set on this object takes precedence over the application's. With neither, all tiles are
  // painted on the calling thread.
  core::ThreadPool *pool = tilePool;
  if (!pool)
    if (core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running())
      pool = application->workerPool();

  auto ensure = [&](const SpriteInfo &info) {
    if (info.vid) {
      info.vid->lastUse = view.tickClock;
      info.vid->ensureData();
    }
  };
  std::vector<TileWork> work;
  // One slot per queued task, written only by its task; the futures join the renderer's list.
  std::list<core::ClaimableTask> ownTasks;
  // With a renderer present, its own task list is used, so the wait below is given any tasks
  // already in it as well.
  std::list<core::ClaimableTask> &tasks = graph ? graph->groundTasks : ownTasks;
  std::vector<int> queued;
  for (int k : visibleTiles) {
    const int t = k / 2;
    if (t < 0 || t >= groundTiles)
      continue;
    GroundTile &tile = tiles[t];
    const bool predicted = s.predictionTiles > 0 && predictedTiles.count(k) != 0;
    const bool baseWork = !tile.baseComplete && tile.baseSprites.size() > 0;
    // Workers never load image data: every image a task may draw is made ready here.
    if (baseWork) {
      if (!predicted)
        pendingUploads.insert(k);
      for (const SpriteInfo &info : tile.baseSprites)
        ensure(info);
    }
    if (tile.backupDrawn < tile.backupSprites.size()) {
      if (!predicted)
        pendingUploads.insert(k);
      for (int i = tile.backupDrawn; i < tile.backupSprites.size(); ++i) {
        const SpriteInfo &info = tile.backupSprites[i];
        if (!info.drawn && (view.engineVersion > 20 || info.isVisible(view.cameraX, view.cameraY, view.clipLeft,
                                                                      view.clipTop, view.clipRight, view.clipBottom)))
          ensure(info);
      }
    }
    // Queued tiles are submitted only after this loop, so image preparation for all tiles is over
    // before these workers start. Tiles with only backup sprites left are painted right here.
    if (baseWork && !s.hardDraw && pool && !pool->isStopping()) {
      queued.push_back(k);
      continue;
    }
    const bool gpu = s.hardDraw && graph && view.rendererReady && graph->isBackHardDraw();
    if (gpu) {
      // A finished tile is skipped before its buffer is bound.
      if ((tile.baseComplete || tile.baseSprites.size() == 0) && tile.backupDrawn >= tile.backupSprites.size())
        continue;
      // GPU tiles draw into the renderer's buffer of the tile, on this thread.
      opengles::spriteBatch().depthPass = true;
      opengles::renderState().setDepthTest(true);
      opengles::renderState().setDepthMask(true);
      graph->beginBackHardDraw(k);
    }
    TileWork done = renderTile(k, predicted);
    if (gpu) {
      // The tile's sprites are flushed before another tile's buffer is bound.
      const bool flush = done.depthPass;
      finishTiles({std::move(done)});
      if (!flush)
        opengles::spriteBatch().depthPass = false;
    } else {
      work.push_back(std::move(done));
    }
  }
  if (!queued.empty()) {
    // Sized in full before the first task is submitted: tasks hold pointers into this vector, so
    // it must neither grow nor go away until the wait is over.
    std::vector<TileWork> results(queued.size());
    for (std::size_t i = 0; i < queued.size(); ++i) {
      const int k = queued[i];
      const bool predicted = s.predictionTiles > 0 && predictedTiles.count(k) != 0;
      TileWork *slot = &results[i];
      tasks.push_back(pool->submitClaimable([this, k, predicted, slot] { *slot = renderTile(k, predicted); }));
    }
    waitAll(tasks);
    work.insert(work.end(), std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
  }
  finishTiles(work);
}
