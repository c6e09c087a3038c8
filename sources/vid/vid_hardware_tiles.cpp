// Rendering the sprites registered in one prerendered-ground tile into its textures on the CPU, and
// the tile's colour-offset copy.
#include <algorithm>

#include "graph.h"
#include "images/spans.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"

namespace {

std::uint8_t channel(std::uint32_t word, int shift) { return std::uint8_t(word >> shift); }

// The colour-offset copy of n pixels.
void offsetSpan(std::uint32_t *dst, const std::uint32_t *src, int n, const Gamma &g, int engineVersion) {
  const int nr = channel(g.negative, 16), ng = channel(g.negative, 8), nb = channel(g.negative, 0);
  const int pr = channel(g.positive, 16), pg = channel(g.positive, 8), pb = channel(g.positive, 0);
  if (engineVersion >= 20) {
    modulateAddSpan(dst, src, n, std::uint8_t(pr), std::uint8_t(pg), std::uint8_t(pb), std::uint16_t(256 - nr),
                    std::uint16_t(256 - ng), std::uint16_t(256 - nb));
    return;
  }
  auto factor = [](int negative, int positive) { return negative != 0 ? 256 - negative : 256 + positive; };
  modulateColorSpan(dst, src, n, factor(nb, pb), factor(ng, pg), factor(nr, pr));
}

} // namespace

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

  const bool coverageMode = !s.hardDraw && tile.baseComplete;
  const int baseCount = tile.baseSprites.size();
  if (!tile.baseComplete) {
    int to = baseCount;
    if (predicted)
      to = std::min(tile.baseDrawn + std::max(s.predictionBaseSprites, baseCount * s.predictionPercent / 100),
                    baseCount);
    const int from = tile.baseDrawn;
    for (int i = from; i < to; ++i) {
      const SpriteInfo &info = tile.baseSprites[i];
      if (info.vid)
        info.vid->DrawToVid(info, &record, colour, depth);
    }
    tile.baseDrawn = std::max(to, from);
    if (to > from)
      work.depthPass = true;
    tile.baseComplete = tile.baseDrawn >= baseCount;
  } else if (coverageMode) {
    coverage.bounds = CoverageRect{0, record.width(), 0, record.height()};
    coverage.fullArea = record.width() * record.height();
  }

  bool visited = false;
  const int backupCount = tile.backupSprites.size();
  if (!predicted || tile.baseComplete) {
    int to = backupCount;
    if (predicted) {
      to = std::min(tile.backupDrawn + std::max(s.predictionOverlaySprites, backupCount * s.predictionPercent / 100),
                    backupCount);
      uploads.push_back(k);
    }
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
          const int left = int(info.position.x - float(w / 2) - float(record.x()));
          const int top = int(info.position.y - info.position.z - float(h / 2) - float(record.y()));
          const CoverageRect box{std::max(left, coverage.bounds.left), std::min(left + w, coverage.bounds.right),
                                 std::max(top, coverage.bounds.top), std::min(top + h, coverage.bounds.bottom)};
          if (box.right > box.left && box.bottom > box.top)
            coverage.add(box);
        }
      }
      info.drawn = true;
    }
    if (tile.backupDrawn < to)
      tile.backupDrawn = firstPending >= 0 ? firstPending : to;
  }

  if (s.limitBackup && tile.backupSprites.size() > s.maxBackup) {
    // The newest sprites are kept, in their order, and count as drawn.
    const int keep = std::min(s.minBackup, tile.backupSprites.size());
    const int first = tile.backupSprites.size() - keep;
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
    if (src && dst && colour->format == AS_RGBA && copy->format == AS_RGBA && colour->width == copy->width) {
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
    tile.gammaCopyValid = false;
  }
  coverage.reset();
  return work;
}
