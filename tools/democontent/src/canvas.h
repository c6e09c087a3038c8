// A small RGBA canvas the demo builder draws its pictures on: fills, gradients, discs, lines and digits.
#pragma once

#include <cstdint>
#include <vector>

namespace democontent {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

class Canvas {
public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width * height)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  const Rgba &at(int x, int y) const { return pixels_[std::size_t(y * width_ + x)]; }
  void put(int x, int y, Rgba c);

  void fill(Rgba c);
  void rect(int x, int y, int w, int h, Rgba c);
  void frame(int x, int y, int w, int h, int thickness, Rgba c);
  // Top colour to bottom colour.
  void verticalGradient(int x, int y, int w, int h, Rgba top, Rgba bottom);
  // Centre colour fading to the edge colour.
  void radialGradient(float cx, float cy, float radius, Rgba centre, Rgba edge);
  void disc(float cx, float cy, float radius, Rgba c);
  void line(float x0, float y0, float x1, float y1, float thickness, Rgba c);
  // A digit 0-9 of 3 x 5 cells of `cell` pixels with its top left corner at (x, y).
  void digit(int x, int y, int value, int cell, Rgba c);
  // The decimal number, digits one cell apart.
  void number(int x, int y, int value, int cell, Rgba c);

  // RGBA bytes, top row first.
  std::vector<std::uint8_t> rgba() const;

private:
  int width_, height_;
  std::vector<Rgba> pixels_;
};

// The point `length` ahead of (x, y) in an engine direction (0 points up the screen, 64 to the right).
void ahead(float x, float y, int direction, float length, float &outX, float &outY);
// The engine direction from one point towards another: ahead's inverse.
int facing(float fromX, float fromY, float toX, float toY);

} // namespace democontent
