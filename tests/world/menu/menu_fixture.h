// A map with menu images (buttons, a frame, an overlay), a sprite registry, a data folder for menu files written by
// the menu writer, and helpers that make menu items and frames.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/configuration.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/menu/menu_sprite.h"
#include "opengles/opengles.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"
#include "worldwriter/menu_writer.h"
#include "worldwriter/world_writer.h"

namespace world_test {

class MenuFixture : public ::testing::Test {
public:
  // Image numbers of the table.
  static constexpr int Button = 1;
  static constexpr int Frame = 2;
  static constexpr int Overlay = 3;
  static constexpr int Picture = 4;
  static constexpr int Big = 5;

protected:
  explicit MenuFixture(int engineVersion = 10) : configured(configure(configuration, engineVersion)) {
    renderer.screenWidth = 640.0f;
    renderer.screenHeight = 480.0f;
    renderer.viewport[2] = 640.0f;
    renderer.viewport[3] = 480.0f;
    map.vids[0] = new VID();
    map.vids[0]->nVid = 0;
    image(Button, "button.vid", 30.0f, 10.0f);
    image(Frame, "frame.vid", 100.0f, 80.0f).options |= imageBit(ImageOption::InterfaceFrame);
    image(Overlay, "overlay.vid", 30.0f, 10.0f).options |= imageBit(ImageOption::Ground);
    image(Picture, "picture.vid", 20.0f, 20.0f).subKind = 0;
    image(Big, "big.vid", 200.0f, 150.0f);
    map.vidCount = 6;
    map.breakOnMissingVid = false;
    map.cameraX = 0.0f;
    map.cameraY = 0.0f;
    map.createSpriteCollector();
    menu().setScreenRect(0, 0, 640, 480);
  }
  ~MenuFixture() override { menu().Clear(); }

  static bool configure(core::Configuration &config, int engineVersion) {
    config.setString("game", "EngineVersion", std::to_string(engineVersion).c_str());
    return true;
  }

  // A menu image: class 10, menu kind, hoverable, with its half size (one frame is twice that).
  VID &image(int number, const char *name, float halfWidth, float halfHeight) {
    VID *v = new VID();
    v->nVid = number;
    v->name = name;
    v->spriteClass = image_class::Menu;
    v->layerMask = 32;
    v->subKind = 1;
    v->halfSize[0] = halfWidth;
    v->halfSize[1] = halfHeight;
    v->size = {2.0f * halfWidth, 2.0f * halfHeight, 0.0f};
    v->frameBox[0] = int(2.0f * halfWidth);
    v->frameBox[1] = int(2.0f * halfHeight);
    map.vids[number] = v;
    return *v;
  }

  MENU &menu() { return *map.getMenu(); }

  // A menu item as scripts make one: at a screen point, listed in the menu but in no frame.
  SPRITE *item(int number, float x, float y, float z = 0.0f, const char *tag = nullptr) {
    SPRITE *s = map.CreateSprite(map.vids[number], VECTOR{x, y, z}, ANGLE(), nullptr, true);
    if (s && tag)
      s->SetParameters(tag);
    return s;
  }
  // The same, registered in the menu's current frame.
  SPRITE *framed(int number, float x, float y, float z = 0.0f, const char *tag = nullptr) {
    SPRITE *s = item(number, x, y, z, tag);
    menu().addSprite(s);
    return s;
  }

  // Writes a file of the data folder.
  void write(const std::string &name, const reswriter::Bytes &bytes) {
    folder.write(name, std::string(bytes.begin(), bytes.end()));
  }
  void write(const std::string &name, const std::string &text) { folder.write(name, text); }
  // A sprite record of a menu file, with a tag given to it by its stored state.
  static worldwriter::MenuSprite sprite(int number, float x, float y, float z = 0.0f, const char *tag = nullptr,
                                        int version = 16) {
    worldwriter::MenuSprite s;
    s.record = worldwriter::MapSprite{.id = 1, .image = number, .x = x, .y = y, .z = z};
    if (tag) {
      worldwriter::StoredSpriteState state;
      state.parameterLine = tag;
      s.data = worldwriter::savedSpriteState(state, std::min(version, 19));
    }
    return s;
  }
  static FLOAT_RECT rect(float x1, float y1, float x2, float y2) { return FLOAT_RECT{x1, y1, x2, y2}; }

  test::LogCapture log{core::LOG_DEBUG};
  test::TempDir folder{true};
  core::Configuration configuration;
  bool configured;
  core::PointerStorage storage;
  OpenGLES renderer;
  MAP map{&renderer};
};

} // namespace world_test
