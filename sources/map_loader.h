// MapLoader: the staged map loader, as far as the world container and its tact ask it.
#pragma once

#include <memory>

class RESOURCE;

class MapLoader {
public:
  virtual ~MapLoader() = default;
  // Resets the steps and starts them over the container.
  virtual void start(std::shared_ptr<RESOURCE> /*resource*/, bool /*chunk*/) { loaded = false; }
  // Runs steps until one needs more time.
  virtual void tact() {}

  // The map-is-loaded flag.
  bool loaded = false;
};
