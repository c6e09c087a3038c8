// The demo's sprite images: numbered PNG sequences, paletted and light image files, a hardware image and a font,
// each drawn here, with the image-table items that describe them.
#include "demo_images.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "canvas.h"
#include "democontent/demo_sounds.h"
#include "demo_ids.h"
#include "image_kind.h"
#include "picturewriter/picture_writer.h"
#include "vidwriter/hardware_writer.h"
#include "vidwriter/vid_writer.h"
#include "worldwriter/world_writer.h"

namespace democontent {
namespace {

namespace fs = std::filesystem;
using reswriter::Bytes;
using worldwriter::StoredParameters;
using namespace ids;

constexpr Rgba Clear{0, 0, 0, 0};
// The animations a menu gives its sprites: resting 0, hovered 2, pressed 4.
constexpr std::size_t MenuHovered = 2;
constexpr std::size_t MenuPressed = 4;
// A rate the engine applies at once (speed changes, turns).
constexpr float Instant = 999999.0f;

// Option bit 6: the sprite takes room in the collision grid.
constexpr std::uint32_t TakesRoom = 1u << 6;

// One frame of a sequence: animation, direction index of `directions`, frame within the animation.
using Painter = std::function<void(Canvas &, int animation, int direction, int directions, int frame)>;

// The frames in the order the image lays them out: animations in turn, each direction's frames together.
std::string writeSequence(const fs::path &root, const std::string &first, const StoredParameters &p, int width,
                          int height, const Painter &paint) {
  int n = 0;
  for (int a = 0; a < 17; ++a)
    for (int d = 0; d < p.noDir; ++d)
      for (int f = 0; f < p.noAnimCadr[std::size_t(a)]; ++f) {
        Canvas canvas(width, height);
        canvas.fill(Clear);
        paint(canvas, a, d, p.noDir, f);
        const Bytes png = picturewriter::png(unsigned(width), unsigned(height), 4, canvas.rgba());
        const fs::path path = root / "images" / picturewriter::sequenceName(first, n++);
        if (png.empty() || !picturewriter::save(path.string(), png))
          return "cannot write " + path.string();
      }
  return {};
}

// A paletted frame of the canvas: transparent pixels are skipped, the others take palette entries.
vidwriter::Frame palettedFrame(const Canvas &canvas, std::vector<std::uint32_t> &palette) {
  std::map<std::uint32_t, std::uint8_t> index;
  for (std::size_t i = 0; i < palette.size(); ++i)
    index[palette[i]] = std::uint8_t(i);
  vidwriter::Frame frame;
  frame.top = 0;
  for (int y = 0; y < canvas.height(); ++y) {
    std::vector<vidwriter::Span> row;
    int column = 0;
    int x = 0;
    while (x < canvas.width()) {
      if (canvas.at(x, y).a == 0) {
        ++x;
        continue;
      }
      const int start = x;
      std::vector<std::uint8_t> values;
      while (x < canvas.width() && canvas.at(x, y).a != 0 && values.size() < 255) {
        const Rgba c = canvas.at(x, y);
        const std::uint32_t argb = 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        auto found = index.find(argb);
        if (found == index.end()) {
          if (palette.size() >= 256) {
            // A full palette takes the nearest entry.
            std::size_t best = 1;
            int bestDistance = 1 << 30;
            for (std::size_t i = 1; i < palette.size(); ++i) {
              const int dr = int((palette[i] >> 16) & 255) - c.r, dg = int((palette[i] >> 8) & 255) - c.g,
                        db = int(palette[i] & 255) - c.b;
              if (dr * dr + dg * dg + db * db < bestDistance) {
                bestDistance = dr * dr + dg * dg + db * db;
                best = i;
              }
            }
            values.push_back(std::uint8_t(best));
            ++x;
            continue;
          }
          found = index.emplace(argb, std::uint8_t(palette.size())).first;
          palette.push_back(argb);
        }
        values.push_back(found->second);
        ++x;
      }
      // Skips longer than a span header holds go in empty spans.
      int skip = start - column;
      while (skip > 255) {
        row.push_back(vidwriter::Span::indexes(255, {}));
        skip -= 255;
      }
      row.push_back(vidwriter::Span::indexes(std::uint8_t(skip), values));
      column = x;
    }
    frame.rows.push_back(std::move(row));
  }
  return frame;
}

std::string writePaletted(const fs::path &root, const std::string &file, const std::vector<Canvas> &frames) {
  vidwriter::VidFile vid;
  vid.flags = vidwriter::DepthTested | vidwriter::Paletted;
  vid.width = std::int16_t(frames.front().width());
  vid.height = std::int16_t(frames.front().height());
  // Entry 0 stays black and unused: skipped pixels are the transparent ones.
  std::vector<std::uint32_t> palette{0xFF000000u};
  for (const Canvas &c : frames)
    vid.frames.push_back(vidwriter::FrameItem::of(palettedFrame(c, palette)));
  palette.resize(256, 0xFF000000u);
  vid.palette = palette;
  const auto bytes = vid.bytes();
  if (!bytes || !reswriter::saveFile((root / "images" / file).string(), *bytes))
    return "cannot write images/" + file;
  return {};
}

std::uint16_t rgb565(Rgba c) { return std::uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); }

// A walker's body disc: this far below the sprite's place, and its radius; the head stands above it.
constexpr float BodyDrop = 6.0f;
constexpr float BodyRadius = 9.0f;
constexpr float HeadAbove = 9.0f;
constexpr float HeadRadius = 5.0f;
// The hero's gun is carried this high above its place (the link point of its image).
constexpr float GunHeight = 20.0f;

// Body of a walker seen from above: a shadowed disc with a head and a nose showing its direction.
void paintWalker(Canvas &c, Rgba body, Rgba head, int direction, int step, bool fallen) {
  const float cx = c.width() / 2.0f, cy = c.height() / 2.0f + BodyDrop;
  c.disc(cx, cy + 10.0f, 10.0f, Rgba{0, 0, 0, 90});
  if (fallen) {
    c.disc(cx, cy + 6.0f, 11.0f - float(step) * 3.0f, body);
    return;
  }
  float fx, fy;
  // Legs swing while walking.
  for (int side : {-1, 1}) {
    float lx, ly;
    ahead(cx, cy + 8.0f, direction + 64 * side, 5.0f, lx, ly);
    float tx, ty;
    ahead(lx, ly, direction, step == 0 ? 2.0f : (side > 0 ? 6.0f : -3.0f), tx, ty);
    c.line(lx, ly, tx, ty + 6.0f, 4.0f, Rgba{40, 40, 40, 255});
  }
  c.radialGradient(cx, cy, BodyRadius, body,
                   Rgba{std::uint8_t(body.r / 2), std::uint8_t(body.g / 2), std::uint8_t(body.b / 2), 255});
  c.disc(cx, cy - HeadAbove, HeadRadius, head);
  ahead(cx, cy - HeadAbove, direction, HeadRadius, fx, fy);
  c.disc(fx, fy, 2.0f, Rgba{255, 255, 255, 255});
}

// A walker of the level: 8 directions, standing, walking (2 frames) and dying into a blast (2 frames),
// with one linked sprite above it.
StoredParameters walkerKind(std::int32_t spriteClass, std::int32_t subKind, std::int32_t maxHealth, float speed,
                            float turnRate, std::int32_t link, float linkHeight, std::int32_t stepTime) {
  StoredParameters p = kind(spriteClass, UnitLayer, {WalkerWidth, WalkerDepth, 40.0f}, 8);
  p.options = TakesRoom;
  p.subKind = subKind;
  p.maxHealth = maxHealth;
  p.speed = p.speedMax = speed;
  p.accel = p.accel2 = Instant;
  p.turnRate = turnRate;
  p.linkVid = link;
  p.linkPoint = {0.0f, 0.0f, linkHeight};
  p.noAnimCadr[0] = 1;
  p.noAnimCadr[2] = 2;
  p.noAnimCadr[15] = 2;
  p.animTime[2] = stepTime;
  p.animTime[15] = 250;
  p.childVid[15] = Blast;
  return p;
}

// The walkers' and the guns' frames; the level keeps the hero's whole picture in the window.
constexpr int WalkerFrameWidth = 48, WalkerFrameHeight = 56, GunFrame = 48;
static_assert(HeroPictureSide == WalkerFrameWidth / 2 && HeroPictureSide == GunFrame / 2);
static_assert(HeroPictureAbove == GunHeight + GunFrame / 2 && HeroPictureBelow == WalkerFrameHeight / 2);

std::string writeWalker(const fs::path &root, const std::string &first, const StoredParameters &p, Rgba body,
                        Rgba head) {
  return writeSequence(root, first, p, WalkerFrameWidth, WalkerFrameHeight, [body, head](Canvas &c, int a, int d, int n, int f) {
    paintWalker(c, body, head, d * 256 / n, a == 2 ? f : 0, a == 15);
  });
}

std::string hero(const fs::path &root, ImageTable &items) {
  // A man.
  const StoredParameters p = walkerKind(7, HeroClass, 100000, 120.0f, 300.0f, HeroGun, GunHeight, 160);
  items.add(Hero, "hero", p, "images\\hero00.png");
  return writeWalker(root, "hero00.png", p, Rgba{40, 110, 230, 255}, Rgba{240, 200, 160, 255});
}

// A gun in the hero's hand: 16 directions, two muzzle frames, one bullet a shot with the shot effect.
std::string gunImage(const fs::path &root, ImageTable &items, std::int32_t number, const std::string &name,
                     const std::string &file, Rgba barrel) {
  StoredParameters p = kind(9, PartLayer, {8.0f, 8.0f, 8.0f}, 16);
  p.weaponNo = HeroRifle;
  p.turnRate = 200.0f;
  p.childVid[8] = Bullet;
  p.sfx[8] = ShotEffect;
  // Two muzzle frames: animated images are the ones the world ticks.
  p.noAnimCadr[0] = 1;
  p.noAnimCadr[8] = 2;
  p.animTime[8] = 50;
  // One bullet a shot, one round of the hero's ammunition each.
  p.animParamD[8] = 1;
  // The hands that hold it: the weapon sprite, behind which the armour hangs.
  p.linkVid = HeroGrip;
  const std::string first = file + "00.png";
  items.add(number, name, p, "images\\" + first);
  return writeSequence(root, first, p, GunFrame, GunFrame, [barrel](Canvas &c, int a, int d, int n, int f) {
    const int direction = d * 256 / n;
    float x, y;
    ahead(24.0f, 24.0f, direction, 20.0f, x, y);
    c.line(24.0f, 24.0f, x, y, 4.0f, barrel);
    if (a == 8) {
      float fx, fy;
      ahead(24.0f, 24.0f, direction, 22.0f, fx, fy);
      c.disc(fx, fy, f == 0 ? 4.5f : 2.5f, Rgba{255, 230, 80, 255});
    }
  });
}

// The hero's hands on the gun's grip, turning with it: the sprite that shows the weapon in hand (key 23 of
// the weapon records). It carries no weapon: the gun it hangs on fires.
std::string heroGrip(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(9, PartLayer, {4.0f, 4.0f, 4.0f}, 16);
  p.noAnimCadr[0] = 1;
  items.add(HeroGrip, "hero grip", p, "images\\grip00.png");
  return writeSequence(root, "grip00.png", p, 48, 48, [](Canvas &c, int, int d, int n, int) {
    const int direction = d * 256 / n;
    for (int side : {-1, 1}) {
      float x, y;
      ahead(24.0f, 24.0f, direction + 64 * side, 3.0f, x, y);
      c.disc(x, y, 2.5f, Rgba{240, 200, 160, 255});
    }
  });
}

std::string heroGun(const fs::path &root, ImageTable &items) {
  return gunImage(root, items, HeroGun, "hero gun", "gun", Rgba{30, 30, 30, 255});
}

std::string carbine(const fs::path &root, ImageTable &items) {
  return gunImage(root, items, Carbine, "carbine", "carbine", Rgba{150, 90, 30, 255});
}

std::string blaster(const fs::path &root, ImageTable &items) {
  return gunImage(root, items, Blaster, "blaster", "blaster", Rgba{120, 40, 200, 255});
}

// The carbine on the ground: it blinks (two frames) so that it is seen, and ticks.
std::string carbineLying(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(9, 512, {16.0f, 16.0f, 4.0f}, 1);
  p.noAnimCadr[0] = 2;
  p.animTime[0] = 300;
  items.add(CarbineLying, "carbine lying", p, "images\\lying00.png");
  return writeSequence(root, "lying00.png", p, int(2 * LyingCarbineSide), int(2 * LyingCarbineAbove),
                       [](Canvas &c, int, int, int, int f) {
    c.line(6.0f, 12.0f, 34.0f, 12.0f, 5.0f, Rgba{150, 90, 30, 255});
    c.frame(1, 1, 38, 22, 2, f == 0 ? Rgba{255, 255, 120, 255} : Rgba{255, 200, 0, 255});
  });
}

// The merchant's stall: an awning whose lamp blinks; its generator hums while the stall ticks.
std::string stall(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(9, 512, {40.0f, 30.0f, 30.0f}, 1);
  p.noAnimCadr[0] = 2;
  p.animTime[0] = 500;
  p.sfx[0] = HumEffect;
  items.add(Stall, "stall", p, "images\\stall00.png");
  return writeSequence(root, "stall00.png", p, 64, 56, [](Canvas &c, int, int, int, int f) {
    c.rect(6, 24, 52, 28, Rgba{150, 110, 60, 255});
    for (int i = 0; i < 4; ++i)
      c.rect(4 + i * 14, 10, 14, 14, i % 2 ? Rgba{250, 250, 250, 255} : Rgba{230, 190, 40, 255});
    c.disc(32.0f, 38.0f, 5.0f, f == 0 ? Rgba{255, 240, 120, 255} : Rgba{120, 100, 40, 255});
  });
}

// The armour the hero wears: a grey vest over its body, a little inside the body's disc, open at the neck and
// down the front, where the blue of the hero's shirt shows between its darker edges. The engine makes it where the
// gun is carried and moves it with the gun, so its picture holds it that much lower than its middle. Nothing keeps
// the order of the sprites in a grid cell's list (a sprite that leaves a cell takes the last one into its place),
// so the vest must be drawn over the hero whatever that order. The solo level draws its pictures into the software
// screen layer by layer, cell by cell, each one where the depth buffer holds no nearer one: the vest is a paletted
// image there, whose pixels mark their depth at the gun's height, above the hero's, so that the hero's picture
// leaves them, and the gun and the hands, at that height, come over them. The co-op level draws its sprites by
// height, lowest first: the vest, at the gun's height, after the hero.
void paintVest(Canvas &c, float drop) {
  constexpr float Radius = BodyRadius - 0.5f;
  // Half the width of the open front.
  constexpr float OpenFront = 3.0f;
  const float cx = float(c.width()) / 2.0f, cy = float(c.height()) / 2.0f + drop;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      const float r = std::hypot(dx, dy);
      const float neck = std::hypot(dx, dy + HeadAbove);
      if (r > Radius || neck < HeadRadius + 1.0f || std::abs(dx) < OpenFront)
        continue;
      const bool edge = r > Radius - 1.5f || neck < HeadRadius + 2.0f || std::abs(dx) < OpenFront + 1.0f;
      c.put(x, y, edge ? Rgba{95, 95, 105, 255} : Rgba{150, 150, 160, 255});
    }
}

std::string writeVest(const fs::path &root, ImageTable &items, bool coop) {
  StoredParameters p = kind(9, PartLayer, {12.0f, 12.0f, 4.0f}, 1);
  p.noAnimCadr[0] = 1;
  const float drop = BodyDrop + GunHeight;
  const int width = 48, height = 2 * int(drop + BodyRadius + 2.0f);
  if (coop) {
    items.add(Vest, "vest", p, "images\\vest00.png");
    return writeSequence(root, "vest00.png", p, width, height,
                         [drop](Canvas &c, int, int, int, int) { paintVest(c, drop); });
  }
  items.add(Vest, "vest", p, "images\\vest.vid");
  Canvas c(width, height);
  c.fill(Clear);
  paintVest(c, drop);
  return writePaletted(root, "vest.vid", {c});
}

std::string vest(const fs::path &root, ImageTable &items) { return writeVest(root, items, false); }
std::string coopVest(const fs::path &root, ImageTable &items) { return writeVest(root, items, true); }

std::string bullet(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(5, PartLayer, {6.0f, 6.0f, 6.0f}, 1);
  p.subKind = EnemyClass;
  p.speed = p.speedMax = 520.0f;
  p.accel = p.accel2 = Instant;
  p.range = 26.0f;
  p.deathDamageMin = p.deathDamageMax = 12.0f;
  p.noAnimCadr[0] = 1;
  p.noAnimCadr[2] = 2;
  p.noAnimCadr[15] = 1;
  p.animTime[2] = 60;
  p.animTime[15] = 40;
  p.childVid[15] = Spark;
  items.add(Bullet, "bullet", p, "images\\bullet00.png");
  return writeSequence(root, "bullet00.png", p, 12, 12, [](Canvas &c, int, int, int, int f) {
    c.radialGradient(6.0f, 6.0f, f == 1 ? 4.0f : 5.0f, Rgba{255, 255, 200, 255}, Rgba{255, 160, 0, 255});
  });
}

// A unit, not a man: at this engine version auto-aim takes units of the army-listed kinds as targets.
std::string writeEnemy(const fs::path &root, ImageTable &items, bool coop) {
  StoredParameters p = walkerKind(2, EnemyClass | HeroPlaceClass, 30, EnemySpeed, 400.0f, HealthBar, 46.0f, 220);
  p.weaponNo = EnemyClaws;
  if (coop) {
    // The host makes every enemy and the others hold replicas: synchronised from creation (behaviour
    // word 1, bit 27) and owned by the host (behaviour word 2, bits 6 and 2).
    p.options2 |= 1u << 27;
    p.param5 |= (1 << 6) | (1 << 2);
  }
  items.add(Enemy, "enemy", p, "images\\enemy00.png");
  return writeWalker(root, "enemy00.png", p, Rgba{220, 40, 40, 255}, Rgba{120, 220, 90, 255});
}

std::string enemy(const fs::path &root, ImageTable &items) { return writeEnemy(root, items, false); }
std::string coopEnemy(const fs::path &root, ImageTable &items) { return writeEnemy(root, items, true); }

// An explosion of numbered frames that grows and fades; the sprite lives as long as it plays.
std::string blast(const fs::path &root, ImageTable &items, std::int32_t number, const std::string &name, int size,
                  int frames, Effect effect) {
  StoredParameters p = kind(9, 512, {float(size) / 2, float(size) / 2, float(size) / 2}, 1);
  p.sfx[15] = effect;
  p.noAnimCadr[15] = frames;
  p.animTime[15] = 70;
  items.add(number, name, p, "images\\" + name + "00.png");
  return writeSequence(root, name + "00.png", p, size, size, [size, frames](Canvas &c, int, int, int, int f) {
    const float t = float(f + 1) / float(frames);
    const std::uint8_t alpha = std::uint8_t(255 - 180 * f / std::max(frames - 1, 1));
    c.radialGradient(size / 2.0f, size / 2.0f, size / 2.0f * t, Rgba{255, 250, 200, alpha}, Rgba{220, 60, 0, alpha});
    c.number(2, 2, f, 1, Rgba{0, 0, 0, alpha});
  });
}

std::string pointer(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(9, 32, {1.0f, 1.0f, 1.0f}, 1);
  p.noAnimCadr[0] = 1;
  items.add(Pointer, "pointer", p, "images\\pointer00.png");
  return writeSequence(root, "pointer00.png", p, 24, 24, [](Canvas &c, int, int, int, int) {
    c.line(12.0f, 12.0f, 3.0f, 3.0f, 3.0f, Rgba{255, 255, 255, 255});
    c.frame(6, 6, 13, 13, 2, Rgba{255, 255, 0, 255});
    c.disc(12.0f, 12.0f, 2.0f, Rgba{255, 0, 0, 255});
  });
}

std::string startButton(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(10, 32, {240.0f, 60.0f, 1.0f}, 1);
  // Hoverable; lit while hovered (animation 2) and pressed (4), the menu's animations.
  p.subKind = 1;
  p.noAnimCadr[0] = 1;
  p.noAnimCadr[MenuHovered] = 1;
  p.noAnimCadr[MenuPressed] = 1;
  items.add(StartButton, "start", p, "images\\start00.png");
  return writeSequence(root, "start00.png", p, 240, 60, [](Canvas &c, int a, int, int, int) {
    const bool lit = a != 0;
    c.verticalGradient(0, 0, 240, 60, lit ? Rgba{120, 230, 120, 255} : Rgba{60, 160, 60, 255}, Rgba{20, 70, 20, 255});
    c.frame(0, 0, 240, 60, 3, lit ? Rgba{255, 255, 255, 255} : Rgba{200, 200, 200, 255});
    // A play triangle.
    for (int y = 0; y < 30; ++y)
      c.rect(105, 15 + y, 15 - std::abs(15 - y), 1, Rgba{255, 255, 255, 255});
  });
}

std::string building(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(3, 512, {HouseWidth, HouseDepth, 60.0f}, 1);
  p.options = TakesRoom;
  p.subKind = SolidClass;
  p.noAnimCadr[0] = 1;
  items.add(Building, "house", p, "images\\house.vid");
  Canvas c(80, 96);
  c.fill(Clear);
  c.verticalGradient(4, 36, 72, 56, Rgba{200, 180, 140, 255}, Rgba{130, 110, 80, 255});
  for (int y = 0; y < 32; ++y)
    c.rect(40 - y * 5 / 4, 4 + y, y * 5 / 2, 1, Rgba{std::uint8_t(150 + y), 50, 40, 255});
  c.rect(34, 66, 14, 26, Rgba{90, 60, 30, 255});
  c.rect(12, 48, 14, 12, Rgba{140, 200, 240, 255});
  c.rect(54, 48, 14, 12, Rgba{140, 200, 240, 255});
  return writePaletted(root, "house.vid", {c});
}

std::string tree(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(0, 512, {TreeWidth, TreeDepth, 48.0f}, 1);
  p.options = TakesRoom;
  p.subKind = SolidClass;
  p.noAnimCadr[0] = 1;
  items.add(Tree, "tree", p, "images\\tree.vid");
  Canvas c(48, 64);
  c.fill(Clear);
  c.rect(21, 40, 6, 22, Rgba{100, 70, 40, 255});
  c.radialGradient(24.0f, 24.0f, 22.0f, Rgba{110, 200, 90, 255}, Rgba{20, 90, 30, 255});
  return writePaletted(root, "tree.vid", {c});
}

// Ground tiles (painted into the prerendered ground): four grass variants of numbered patches.
std::string groundTile(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(8, 512, {64.0f, 64.0f, 0.0f}, 1);
  p.noAnimCadr[0] = 4;
  items.add(GroundTile, "grass", p, "images\\grass.vid");
  std::vector<Canvas> frames;
  for (int v = 0; v < 4; ++v) {
    Canvas c(64, 64);
    c.verticalGradient(0, 0, 64, 64, Rgba{std::uint8_t(70 + v * 6), std::uint8_t(130 + v * 8), 60, 255},
                       Rgba{50, std::uint8_t(100 + v * 5), 45, 255});
    for (int k = 0; k < 12; ++k)
      c.rect((k * 23 + v * 11) % 60, (k * 37 + v * 7) % 60, 2, 4, Rgba{40, 90, 35, 255});
    c.digit(4, 4, v, 1, Rgba{60, 110, 50, 255});
    frames.push_back(c);
  }
  return writePaletted(root, "grass.vid", frames);
}

// A piece of the hedge round the level's field, painted into the prerendered ground with the grass: dark
// leaves on darker shade. The level raises the ground under the hedge, so that no walker crosses it.
std::string hedge(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(8, 512, {HedgePiece, HedgePiece, 0.0f}, 1);
  p.noAnimCadr[0] = 1;
  items.add(Hedge, "hedge", p, "images\\hedge.vid");
  const int side = int(HedgePiece);
  Canvas c(side, side);
  c.fill(Rgba{20, 60, 25, 255});
  for (int k = 0; k < 14; ++k) {
    const float x = float((k * 13 + 5) % side), y = float((k * 7 + 3) % side);
    c.radialGradient(x, y, 6.0f + float(k % 3), Rgba{60, 140, 50, 255}, Rgba{30, 85, 30, 255});
  }
  return writePaletted(root, "hedge.vid", {c});
}

std::string lamp(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(9, 512, {96.0f, 96.0f, 1.0f}, 1);
  p.noAnimCadr[0] = 2;
  p.animTime[0] = 400;
  items.add(Lamp, "lamp", p, "images\\lamp.vid");
  if (!reswriter::saveFile((root / "images" / "lamp.vid").string(),
                           vidwriter::lightFile({0xC0FFE090u, 0xA0FFC060u}, 96, 96)))
    return "cannot write images/lamp.vid";
  return {};
}

std::string region(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(23, 1024, {320.0f, 240.0f, 60.0f}, 1);
  p.noAnimCadr[0] = 1;
  items.add(Region, "arena", p, "images\\empty.vid");
  Canvas c(1, 1);
  c.fill(Clear);
  return writePaletted(root, "empty.vid", {c});
}

// The enemies' health bar: a hardware image whose eight frames (taken by direction) show the health left.
std::string healthBar(const fs::path &root, ImageTable &items) {
  StoredParameters p = kind(6, PartLayer, {32.0f, 4.0f, 1.0f}, 8);
  p.weaponNo = 3;
  p.noAnimCadr[0] = 1;
  items.add(HealthBar, "health bar", p, "images\\health.vid");
  Canvas sheet(32, 64);
  vidwriter::HardwareFile file;
  file.flags = vidwriter::Texture;
  file.frameCount = 8;
  file.width = 32;
  file.height = 8;
  for (int i = 0; i < 8; ++i) {
    const int filled = 30 * (8 - i) / 8;
    sheet.rect(0, i * 8, 32, 8, Rgba{20, 20, 20, 255});
    sheet.rect(1, i * 8 + 1, filled, 6, Rgba{std::uint8_t(60 + i * 24), std::uint8_t(220 - i * 22), 40, 255});
    vidwriter::PieceRecord r;
    r.texture = 0;
    r.srcY = std::int16_t(i * 8);
    r.width = 32;
    r.height = 8;
    file.records.push_back(r);
  }
  std::vector<std::uint16_t> texels;
  for (int y = 0; y < sheet.height(); ++y)
    for (int x = 0; x < sheet.width(); ++x)
      texels.push_back(rgb565(sheet.at(x, y)));
  file.textures.push_back(vidwriter::SurfTexture::words(32, 64, texels));
  const auto bytes = file.bytes();
  if (!bytes || !reswriter::saveFile((root / "images" / "health.vid").string(), *bytes))
    return "cannot write images/health.vid";
  return {};
}

// The main menu's slider: invisible marks, a knob on its track, and entries made of numbered strips.
std::string slider(const fs::path &root, ImageTable &items) {
  StoredParameters mark = kind(10, 32, {4.0f, 4.0f, 1.0f}, 1);
  mark.noAnimCadr[0] = 1;
  items.add(SliderMark, "slider mark", mark, "images\\mark00.png");
  std::string failed = writeSequence(root, "mark00.png", mark, 4, 4, [](Canvas &, int, int, int, int) {});
  if (!failed.empty())
    return failed;
  // Entries load the menu file named after this image.
  StoredParameters frame = kind(10, 32, {220.0f, 36.0f, 1.0f}, 1);
  frame.options = 1u << 17;
  frame.noAnimCadr[0] = 1;
  items.add(SliderEntryFrame, "menu\\entry.vid", frame, "menu\\entry.vid");
  StoredParameters knob = kind(10, 32, {24.0f, 24.0f, 1.0f}, 1);
  knob.subKind = 1;
  knob.noAnimCadr[0] = 1;
  knob.noAnimCadr[MenuHovered] = 1;
  knob.noAnimCadr[MenuPressed] = 1;
  items.add(SliderKnob, "slider knob", knob, "images\\knob00.png");
  failed = writeSequence(root, "knob00.png", knob, 24, 24, [](Canvas &c, int a, int, int, int) {
    c.radialGradient(12.0f, 12.0f, 11.0f, a != 0 ? Rgba{255, 255, 255, 255} : Rgba{200, 200, 220, 255},
                     Rgba{80, 80, 120, 255});
  });
  if (!failed.empty())
    return failed;
  StoredParameters entry = kind(10, 32, {200.0f, 30.0f, 1.0f}, 1);
  entry.noAnimCadr[0] = 1;
  items.add(SliderEntry, "slider strip", entry, "images\\strip00.png");
  return writeSequence(root, "strip00.png", entry, 200, 30, [](Canvas &c, int, int, int, int) {
    c.verticalGradient(0, 0, 200, 30, Rgba{70, 90, 150, 255}, Rgba{30, 40, 80, 255});
    c.frame(0, 0, 200, 30, 2, Rgba{150, 170, 230, 255});
  });
}

// The menu's frame: its contents come from the menu file named after its image.
void menuFrame(ImageTable &items) {
  StoredParameters p = kind(10, 32, {1024.0f, 768.0f, 1.0f}, 1);
  p.options = 1u << 17;
  p.noAnimCadr[0] = 1;
  items.add(MenuFrame, "main menu", p, "menu\\main.vid");
}

} // namespace

std::string writeImages(const fs::path &root, ImageTable &items, bool coop) {
  std::error_code error;
  fs::create_directories(root / "images", error);
  if (error)
    return "cannot create images: " + error.message();
  for (auto step :
       {pointer, hero, heroGrip, heroGun, bullet, coop ? coopEnemy : enemy, building, tree, groundTile, hedge, lamp, region,
        healthBar, startButton, slider, carbine, blaster, carbineLying, stall, coop ? coopVest : vest}) {
    const std::string failed = step(root, items);
    if (!failed.empty())
      return failed;
  }
  for (const std::string &failed :
       {blast(root, items, Blast, "blast", 64, 6, BlastEffect), blast(root, items, Spark, "spark", 24, 3, HitEffect)})
    if (!failed.empty())
      return failed;
  menuFrame(items);
  return {};
}

std::vector<Bytes> weaponRecords(int engineVersion) {
  worldwriter::StoredWeapon none;
  worldwriter::StoredWeapon rifle;
  // Aims at the enemies' layer wherever they stand; the man's gun (0x800) follows the player's aim.
  rifle.targetMask = UnitLayer;
  rifle.options = 0x800u | 0x2u | 0x1u;
  // No search of its own: the gun fires when the player pulls the trigger.
  rifle.searchRange = 0.0f;
  rifle.firingRange = 380.0f;
  rifle.burstSize = 1;
  rifle.reloadTime = 220;
  rifle.shotInterval = 220;
  rifle.army = PlayerArmy;
  worldwriter::StoredWeapon claws;
  claws.army = EnemyArmy;
  worldwriter::StoredWeapon bar;
  bar.options = 1u << 14;
  bar.army = EnemyArmy;
  const std::uint32_t layout = worldwriter::weaponLayoutSize(engineVersion);
  return {worldwriter::weaponRecord(none, layout), worldwriter::weaponRecord(rifle, layout),
          worldwriter::weaponRecord(claws, layout), worldwriter::weaponRecord(bar, layout)};
}

} // namespace democontent
