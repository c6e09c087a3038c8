// The demo builder's drawing canvas.
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace democontent {
namespace {

// 3 x 5 digit shapes, rows top first, bit 2 the left column.
constexpr std::uint8_t Digits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Blends one channel: t 0 gives a, 1 gives b, and 10 to 20 at 0.25 is 12.5, rounded to 13. The
// result is sure to fit a byte only while t stays within 0 to 1, which the gradients below see to.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t) { return std::uint8_t(std::lround(a + (b - a) * t)); }

Rgba mix(Rgba a, Rgba b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)}; }

} // namespace

// Pixels off the canvas are dropped here, so the shapes may hang over an edge without clipping
// themselves. The colour replaces what was there, alpha included; nothing is blended.
void Canvas::put(int x, int y, Rgba c) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_)
    pixels_[std::size_t(y * width_ + x)] = c;
}

void Canvas::fill(Rgba c) { std::fill(pixels_.begin(), pixels_.end(), c); }

void Canvas::rect(int x, int y, int w, int h, Rgba c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      put(i, j, c);
}

void Canvas::frame(int x, int y, int w, int h, int t, Rgba c) {
  rect(x, y, w, t, c);
  rect(x, y + h - t, w, t, c);
  rect(x, y, t, h, c);
  rect(x + w - t, y, t, h, c);
}

void Canvas::verticalGradient(int x, int y, int w, int h, Rgba top, Rgba bottom) {
  // A single row has no span to divide by, so it takes the top colour. With h 3 the rows mix at 0,
  // 0.5 and 1.
  for (int j = 0; j < h; ++j)
    rect(x, y + j, w, 1, mix(top, bottom, h > 1 ? float(j) / float(h - 1) : 0.0f));
}

void Canvas::radialGradient(float cx, float cy, float radius, Rgba centre, Rgba edge) {
  for (int j = 0; j < height_; ++j)
    for (int i = 0; i < width_; ++i) {
      // The distance is taken from the pixel's centre, hence the half.
      const float d = std::hypot(float(i) + 0.5f - cx, float(j) + 0.5f - cy);
      if (d <= radius)
        put(i, j, mix(centre, edge, d / radius));
    }
}

void Canvas::disc(float cx, float cy, float radius, Rgba c) {
  for (int j = 0; j < height_; ++j)
    for (int i = 0; i < width_; ++i)
      if (std::hypot(float(i) + 0.5f - cx, float(j) + 0.5f - cy) <= radius)
        put(i, j, c);
}

void Canvas::line(float x0, float y0, float x1, float y1, float thickness, Rgba c) {
  const float length = std::max(std::hypot(x1 - x0, y1 - y0), 1.0f);
  // Two discs per pixel of length leave no gaps. The minimum length of 1 makes at least 2 steps,
  // so a line of no length still divides by a positive count.
  const int steps = int(length * 2.0f);
  for (int s = 0; s <= steps; ++s) {
    const float t = float(s) / float(steps);
    disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2.0f, c);
  }
}

void Canvas::digit(int x, int y, int value, int cell, Rgba c) {
  const auto &shape = Digits[std::clamp(value, 0, 9)];
  // 4 >> col tests bits 2, 1 and 0 from left to right: a row of 6 fills the left and middle cells.
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 3; ++col)
      if (shape[row] & (4 >> col))
        rect(x + col * cell, y + row * cell, cell, cell, c);
}

void Canvas::number(int x, int y, int value, int cell, Rgba c) {
  const std::string text = std::to_string(value);
  // Three cells of digit and one blank: with cell 5 the digits start at x, x + 20, x + 40.
  for (std::size_t i = 0; i < text.size(); ++i)
    digit(x + int(i) * cell * 4, y, text[i] - '0', cell, c);
}

std::vector<std::uint8_t> Canvas::rgba() const {
  std::vector<std::uint8_t> out;
  out.reserve(pixels_.size() * 4);
  for (const Rgba &p : pixels_) {
    out.push_back(p.r);
    out.push_back(p.g);
    out.push_back(p.b);
    out.push_back(p.a);
  }
  return out;
}

void ahead(float x, float y, int direction, float length, float &outX, float &outY) {
  const double a = 2.0 * 3.14159265358979 * double(direction - 64) / 256.0;
  outX = x + length * float(std::cos(a));
  outY = y + length * float(std::sin(a));
}

int facing(float fromX, float fromY, float toX, float toY) {
  // atan2 counts from the right; the engine's 0 is a quarter turn before it.
  const double turn = std::atan2(double(toY - fromY), double(toX - fromX)) / (2.0 * 3.14159265358979);
  // Adding a turn makes a negative angle positive, and the mask wraps the sum. Straight up is
  // -0.25 turn, so 0.75 * 256 + 64 = 256, which wraps to 0.
  return int(std::lround((turn < 0.0 ? turn + 1.0 : turn) * 256.0) + 64) & 255;
}

} // namespace democontent
