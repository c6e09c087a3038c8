// libFuzzer target: any bytes as a menu file, loaded into the menu's main frame, its sliders loaded and scrolled
// (the input is their element file too), then deleted by file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/gui/slider.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "opengles/opengles.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Every slider has three elements; its other functions are missing.
class SliderScript : public SCRIPT {
public:
  bool hasCode() const override { return true; }
  int getFunctionIndex(const STRING &name, bool) const override {
    const std::string text = name.c_str();
    return text.size() >= 5 && text.compare(text.size() - 5, 5, "_SIZE") == 0 ? 0 : -1;
  }
  int callFunction(int, const script::StackObject &, const script::StackObject &, const script::StackObject &,
                   script::StackObject *) override {
    return 3;
  }
  void Tact() override {}
};

// Menu names are relative to the data folder: the input is written into a folder of its own.
struct World {
  World() {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    const auto folder = std::filesystem::temp_directory_path() / ("korvane_fuzz_menu_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    renderer.screenWidth = 640.0f;
    renderer.screenHeight = 480.0f;
    const char *names[] = {"plain.vid", "button.vid", "frame.vid", "text.vid"};
    for (int i = 0; i < 4; ++i) {
      VID *v = new VID();
      v->nVid = i;
      v->name = names[i];
      v->spriteClass = i == 0 ? 6 : 10;
      v->layerMask = 32;
      v->subKind = 1;
      v->frameBox[0] = 64;
      v->frameBox[1] = 32;
      map.vids[i] = v;
    }
    // A frame image whose contents are the input itself: nesting is bounded by the menu.
    map.vids[2]->options |= imageBit(ImageOption::InterfaceFrame);
    map.vids[2]->name = "input.vid";
    // A text sprite's font: its items read a flag word and a source line.
    VID *font = new VID();
    font->nVid = 4;
    font->name = "font";
    font->fileName = "letters.png";
    font->spriteClass = image_class::Text;
    font->layerMask = 32;
    map.vids[4] = font;
    map.vidCount = 5;
    map.breakOnMissingVid = false;
    map.createSpriteCollector();
    map.script = std::make_unique<SliderScript>();
  }
  core::PointerStorage storage;
  OpenGLES renderer;
  MAP map{&renderer};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 16)
    return 0;
  static World *world = new World();
  {
    std::ofstream out("input.men", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  MENU &menu = *world->map.getMenu();
  const FLOAT_RECT screen{0.0f, 0.0f, 640.0f, 480.0f};
  menu.LoadFrame("input.men", screen, screen);
  if (menu.size() > (1 << 16))
    std::abort();
  for (const auto &[name, slider] : std::map(menu.sliders)) {
    slider->load();
    slider->setScrollPercent(150);
    slider->tact();
  }
  menu.DeleteFromFile("input.men", VECTOR2{}, 0);
  menu.Clear();
  if (menu.size() != 0 || !menu.frameSprites.empty() || !menu.spriteFrames.empty())
    std::abort();
  world->map.loadedSprites.clear();
  if (MAP::collector)
    MAP::collector->DeleteAll();
  return 0;
}
