// The display record: the application fills it, the renderer and the world read it.
#pragma once

struct ScreenInfo {
  int width = 960;
  int height = 540;
  float diagonal = 4.5f;
  unsigned short density = 240;
  unsigned char fullScreenVariant = 0;
};
