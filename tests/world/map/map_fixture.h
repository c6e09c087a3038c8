// A map with a renderer, a pointer storage, two plain images and a log, plus map files opened from bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "script/pointer_storage.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "support/ordered_collector.h"
#include "vid/vid.h"
#include "worldwriter/map_writer.h"

namespace world_test {

// A sprite that records the commands it is given, with a holder that points at it.
class CommandSprite : public SPRITE {
public:
  CommandSprite() : SPRITE(nullptr, VECTOR{}, ANGLE(), nullptr) {}
  std::shared_ptr<core::WeakHolder<SPRITE>> getWeakHolder() override { return holder; }
  int Action(int cmd, int p1, int p2, int p3) override {
    commands.push_back({cmd, p1, p2, p3});
    // The sprite reads its stored bytes from the stream it is handed.
    if (auto *storage = core::PointerStorage::instancePtr())
      if (const auto *entry = storage->find(p1)) {
        auto *stream = static_cast<BaseStream *>(entry->pointer);
        std::uint8_t byte = 0;
        while (stream->read(&byte, 1) == 1)
          data.push_back(byte);
      }
    return 0;
  }
  std::vector<ACT> commands;
  std::vector<std::uint8_t> data;
  std::shared_ptr<core::WeakHolder<SPRITE>> holder =
      std::make_shared<core::WeakHolder<SPRITE>>(core::WeakHolder<SPRITE>{this});
};

using test_support::OrderedCollector;

class MapFixture : public ::testing::Test {
protected:
  MapFixture() {
    OrderedCollector::install();
    renderer.screenWidth = 640.0f;
    renderer.screenHeight = 480.0f;
    for (int i = 0; i < 2; ++i) {
      map.vids[i] = new VID();
      map.vids[i]->nVid = i;
    }
    map.vidCount = 2;
    map.breakOnMissingVid = false;
  }
  ~MapFixture() override { MAP::collectorMaker = nullptr; }

  static std::shared_ptr<RESOURCE> open(const reswriter::Bytes &bytes) {
    auto stream = std::make_shared<ByteStream>(std::uint32_t(bytes.size()), 4096);
    stream->write(bytes.data(), std::uint32_t(bytes.size()));
    stream->seek(0);
    auto res = std::make_shared<RESOURCE>();
    EXPECT_TRUE(res->open(stream, RESOURCE::OPEN_READ, resourceTag("MAP ")));
    return res;
  }
  // Runs the staged loader to its end.
  void runLoader() {
    for (int i = 0; i < 100 && !map.mapLoader->loaded; ++i)
      map.mapLoader->tick();
  }
  // The sprites the factory made, in making order.
  std::vector<SPRITE *> made() const {
    auto *recording = dynamic_cast<OrderedCollector *>(MAP::collector);
    return recording ? recording->order : std::vector<SPRITE *>{};
  }

  test::LogCapture log{core::LOG_DEBUG};
  core::Configuration configuration;
  core::PointerStorage storage;
  OpenGLES renderer;
  MAP map{&renderer};
};

} // namespace world_test
