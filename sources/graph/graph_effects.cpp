// Screen effects, the map colour offset, draw flags, the renderer-settings record and the light pulse.
#include "graph/graph.h"

#include <algorithm>

#include "core/angle.h"
#include "core/resource.h"
#include "core/stream.h"
#include "graph/render_world.h"

namespace {

// Runs timed screen effects held in arrays indexed by effect number, where a start time of zero
// marks an idle slot. StartEffect stamps the tact clock and saves the value an effect will move
// away from; each DrawEffect call then derives the picture from elapsed time alone. Colour fades
// go through SetGamma, which also serves the map's light record. The light pulse runs apart, on
// game time, and changes the length that the shadow vector is built from.
std::uint32_t tactClock() {
  // Before a world exists there is no tact clock: effects started then count from 0.
  RenderWorld *world = GRAPH::world();
  return world ? world->tactClock() : 0;
}

int engineVersion() {
  RenderWorld *world = GRAPH::world();
  return world ? world->engineVersion() : 10;
}

std::uint32_t clampAlpha(long long a) { return std::uint32_t(std::clamp(a, 0LL, 255LL)); }

// The darkness of effects 3 and 13.
std::uint32_t darkness(std::uint32_t elapsed, std::uint32_t duration, int p1, int p2) {
  // With both parameters zero the alpha rises over the first 4/9 of the duration, holds at 255
  // until 5/9, then falls. For 2304 the ramps change by 1 every 4 ticks: 512 gives 128, 1024 to
  // 1280 stay at 255, and 1792 gives 128 again.
  if (p1 == 0 && p2 == 0) {
    const std::uint32_t d = 4 * duration;
    if (elapsed < d / 9)
      return clampAlpha(d ? elapsed * 2304u / d : 255);
    if (elapsed <= duration * 5 / 9)
      return 255;
    return clampAlpha(d ? (duration - elapsed) * 2304u / d : 0);
  }
  // Otherwise the parameters are the start and end darkness in percent: from 20 to 80, halfway
  // gives 50, so alpha 127. Signed 64-bit arithmetic lets the darkness fall as well as rise.
  const long long a =
      ((long long)(p2 - p1) * (long long)elapsed / (long long)std::max<std::uint32_t>(duration, 1) + p1) * 255 / 100;
  return clampAlpha(a);
}

} // namespace

void GRAPH::StartEffect(std::uint32_t e, int p1, int p2, std::uint32_t duration) {
  if (e >= EffectCount)
    return;
  // Effects 3, 9 and 10 exclude one another, so starting one stops the others. A duration of
  // 0xFFFFFFFF stops all three and starts nothing.
  if (e == 3 || e == 9 || e == 10) {
    effectStart[3] = effectStart[9] = effectStart[10] = 0;
    if (duration == 0xFFFFFFFFu)
      return;
  }
  if (duration == 0)
    duration = (e == 1 || e == 3) ? 2304 : e == 2 ? 512 : e == 9 ? 1280 : 1024;
  effectStart[e] = tactClock();
  effectParam1[e] = p1;
  effectDuration[e] = duration;
  effectParam2[e] = p2;
  // Effect 0 stops everything; the wipe has to follow the stores above, as it also clears the slot
  // they just filled.
  if (e == 0) {
    std::fill(std::begin(effectParam1), std::end(effectParam1), 0);
    std::fill(std::begin(effectParam2), std::end(effectParam2), 0);
    std::fill(std::begin(effectStart), std::end(effectStart), 0u);
    std::fill(std::begin(effectDuration), std::end(effectDuration), 0u);
  } else if (e == 2) {
    if (RenderWorld *w = world())
      glideOrigin = w->camera();
  } else if (e == 11) {
    fadeGammaFrom = mapGamma;
    if (engineVersion() >= 20)
      fadeGammaFrom = Gamma(mapGamma.channel(0), mapGamma.channel(8), mapGamma.channel(16));
  } else if (e == 12) {
    zoomFrom = scale;
  }
}

int GRAPH::GetEffectProgress(int e) {
  // -1 means idle or out of range. The percentage is not capped: effects 9 and 10 keep their slot
  // after their time is up and can report above 100.
  if (e < 1 || e >= EffectCount || effectStart[e] == 0)
    return -1;
  const std::uint32_t duration = effectDuration[e] ? effectDuration[e] : 1;
  return int((tactClock() - effectStart[e]) * 100u / duration);
}

void GRAPH::DrawEffect(bool draw) {
  const std::uint32_t now = tactClock();
  auto elapsedOf = [&](int e) { return now - effectStart[e]; };
  auto black = [&](std::uint32_t a) { fillRect(0, 0, screenWidth, screenHeight, a << 24); };

  if (effectStart[5]) {
    if (elapsedOf(5) < effectDuration[5])
      setBlending(5, 4);
    else
      effectStart[5] = 0;
  }
  if (effectStart[2]) {
    const std::uint32_t elapsed = elapsedOf(2);
    const std::uint32_t duration = effectDuration[2];
    RenderWorld *w = world();
    if (elapsed > duration) {
      if (w)
        w->setViewCenter(0, float(effectParam1[2]), float(effectParam2[2]));
      effectStart[2] = 0;
    } else if (w) {
      const float f = duration ? float(elapsed) / float(duration) : 1.0f;
      w->setViewCenter(0, glideOrigin.x + (float(effectParam1[2]) - glideOrigin.x) * f,
                       glideOrigin.y + (float(effectParam2[2]) - glideOrigin.y) * f);
    }
  }
  if (effectStart[1]) {
    const std::uint32_t elapsed = elapsedOf(1);
    const std::uint32_t duration = effectDuration[1];
    if (elapsed >= duration) {
      effectStart[1] = 0;
    } else if (draw) {
      // The level climbs to 256 in the first ninth and sinks over the rest: with 2304 it is 128 at
      // 128, 256 at 256 and 128 again at 1280. A parameter of 0x800000 at level 128 gives alpha
      // 64.
      const std::uint32_t level = elapsed < duration / 9 ? elapsed * 9 * 256 / duration
                                                         : (duration - elapsed) * 256 / (duration - duration / 9);
      const std::uint32_t a = (std::uint32_t(effectParam1[1]) * level) >> 24;
      for (int i = 0; i < 3; ++i)
        fillRect(0, 0, screenWidth, screenHeight, (a << 24) + 0xFFFFFF);
    }
  }
  if (effectStart[3]) {
    const std::uint32_t elapsed = elapsedOf(3);
    if (elapsed >= effectDuration[3])
      effectStart[3] = 0;
    else if (draw)
      black(darkness(elapsed, effectDuration[3], effectParam1[3], effectParam2[3]));
  }
  // No end is tested here: after 4/5 of the time the screen stays black until effect 0, 3, 9 or 10
  // is started.
  if (effectStart[9] && draw) {
    const std::uint32_t elapsed = elapsedOf(9);
    const std::uint32_t duration = effectDuration[9];
    black(elapsed < 4 * duration / 5 ? clampAlpha(elapsed * 1280ull / (4ull * duration)) : 255);
  }
  if (effectStart[10] && draw) {
    const std::uint32_t elapsed = elapsedOf(10);
    const std::uint32_t duration = effectDuration[10];
    black(elapsed < duration ? clampAlpha((duration - elapsed) * 256ull / duration) : 0);
  }
  if (effectStart[11]) {
    const std::uint32_t elapsed = elapsedOf(11);
    const Gamma target(effectParam1[11]);
    // The target is set even when draw is false, so an undrawn frame cannot lose the final colour.
    if (elapsed >= effectDuration[11]) {
      SetGamma(target);
      effectStart[11] = 0;
    } else if (draw) {
      SetGamma(Gamma::lerp(fadeGammaFrom, target, float(elapsed) / float(effectDuration[11])));
    }
  }
  if (effectStart[12]) {
    const std::uint32_t elapsed = elapsedOf(12);
    const VECTOR target{float(effectParam1[12]) * 0.01f, float(effectParam2[12]) * 0.01f,
                        float(effectParam2[12]) * 0.01f};
    if (elapsed >= effectDuration[12]) {
      effectStart[12] = 0;
      SetScale(target);
    } else {
      const float f = float(elapsed) / float(effectDuration[12]);
      SetScale({zoomFrom.x + (target.x - zoomFrom.x) * f, zoomFrom.y + (target.y - zoomFrom.y) * f,
                zoomFrom.z + (target.z - zoomFrom.z) * f});
    }
  }
  if (effectStart[13]) {
    const std::uint32_t elapsed = elapsedOf(13);
    if (elapsed >= effectDuration[13])
      effectStart[13] = 0;
    else if (draw)
      black(darkness(elapsed, effectDuration[13], effectParam1[13], effectParam2[13]));
  }
}

void GRAPH::SetGamma(const Gamma &g) {
  if (engineVersion() < 20) {
    mapGamma = g;
    return;
  }
  const int c16 = g.channel(16), c8 = g.channel(8), c0 = g.channel(0);
  // The unweakened offset is kept for DrawHardwareLight. In mapGamma negative channels are pulled
  // toward zero by 14/255: -255 becomes -241 and -100 becomes -95.
  rawGamma = Gamma(c0, c8, c16);
  auto weaken = [](int c) { return c < 0 ? c + (-14 * c) / 255 : c; };
  mapGamma = Gamma(weaken(c0), weaken(c8), weaken(c16));
}

void GRAPH::SetDrawFlags(int v) {
  // A negative value clears bits instead: 0x80000080 removes 0x80, along with the top bit that
  // makes it negative.
  if (v < 0) {
    drawFlags &= ~std::uint32_t(v);
    return;
  }
  if (v == 1 || v == 2)
    drawFlags &= ~3u;
  // The old choice in a two-bit field must go before the new one is added: 0x800 over 0x400 leaves
  // 0x800, not 0xC00.
  if (v & 0xC00)
    drawFlags &= ~0xC00u;
  if (v & 0xC000)
    drawFlags &= ~0xC000u;
  drawFlags |= std::uint32_t(v);
}

// Has to run after a change of lightAngle or lightLength, or the vector keeps the old values.
void GRAPH::updateShadowVector() {
  const ANGLE angle(lightAngle);
  shadowVector = {lightLength * angle.sin(), -lightLength * angle.cos()};
}

void GRAPH::LoadLightParameters(BaseStream &stream) {
  std::uint32_t flags = 0, subtract = 0, add = 0, angle = 0;
  float length = 0.0f;
  stream.readExact(&flags, 4);
  stream.readExact(&subtract, 4);
  stream.readExact(&add, 4);
  stream.readExact(&angle, 4);
  stream.readExact(&length, 4);
  drawFlags = flags;
  SetGamma(Gamma(subtract, add));
  lightAngle = std::uint8_t(angle);
  lightLength = length;
  updateShadowVector();
  // The tail is there only when the record's item has bytes left after offset 20.
  bool more;
  // In a resource the end that counts is the item's, not the stream's. Without a tail the three
  // tail fields keep their earlier values.
  if (auto *resource = dynamic_cast<RESOURCE *>(&stream))
    more = resource->tell() != resource->itemPos + 4 + resource->itemSize;
  else
    more = stream.tell() < stream.size();
  if (more) {
    std::uint32_t a = 0, b = 0, c = 0;
    stream.readExact(&a, 4);
    stream.readExact(&b, 4);
    stream.readExact(&c, 4);
    lightSettingsTail0 = a;
    lightSettingsTail1 = std::uint8_t(b);
    lightSettingsTail2 = std::uint8_t(c);
  }
}

void GRAPH::pulseLight() {
  RenderWorld *w = world();
  const std::uint32_t now = w ? w->gameTime() : 0;
  if (drawFlags & 0x80) {
    if (pulseSavedLength == -1.0f)
      pulseSavedLength = lightLength;
    if (now < pulseStart) {
      pulseStart = now;
      return;
    }
    const std::uint32_t t = now - pulseStart;
    // The length grows to five times the resting one at 2048 and is back by 4096: a base of 10
    // gives 20 at 512, 50 at 2048 and 20 at 3584.
    if (t <= 2048) {
      lightLength = pulseSavedLength + float(t) * pulseSavedLength / 512.0f;
    } else if (t <= 4096) {
      lightLength = pulseSavedLength + float(4096 - t) * pulseSavedLength / 512.0f;
    } else {
      lightLength = pulseSavedLength;
      drawFlags &= ~0x80u;
      pulseSavedLength = -1.0f;
    }
    updateShadowVector();
  } else {
    // While the flag is off the start follows the clock, so a pulse counts from the last call
    // before it was switched on. A pulse cut short gets its resting length back; -1 means none is
    // saved.
    pulseStart = now;
    if (pulseSavedLength != -1.0f) {
      lightLength = pulseSavedLength;
      updateShadowVector();
    }
    pulseSavedLength = -1.0f;
  }
}

void GRAPH::drawOverlays() { overlayImages.drawAll(); }
