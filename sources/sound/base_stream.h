// A music stream of the sound core: one channel's file, its volume, loop flag and fade; the platform
// supplies the decoding and the buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bytestring.h"

namespace sound {

struct StreamLimits {
  static constexpr std::uint32_t fadeStepMs = 250; // a fade lowers the volume once per step
  static constexpr int fadeStep = 5;
};

class BaseStream {
public:
  // A fade from the current file to the pending one: when its step began.
  struct Fade {
    std::uint32_t start = 0;
  };

  explicit BaseStream(int volume) : volume(volume), currentVolume(volume) {}
  virtual ~BaseStream() = default;
  virtual void setVolume(int volume) = 0;
  // Opens and starts the file; false when it cannot play.
  virtual bool onOpen(const STRING &name) = 0;
  virtual void onClose() = 0;
  // Keeps the platform buffer filled ahead of its play cursor.
  virtual void onUpdate() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;

  void play(const STRING &name, bool fade, bool loop);
  void stop();
  // The per-frame step of a playing stream: the fade, then the refill.
  void step();

  STRING name;
  STRING pendingName;
  bool playing = false;
  int volume;
  int currentVolume;
  bool loop = false;
  std::unique_ptr<Fade> fade;

private:
  // Opens `file` as the stream's file at its own volume.
  void start(const STRING &chosen);
};

} // namespace sound
