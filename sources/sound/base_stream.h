// A music stream of the sound core, as far as the effect side needs it; the platform supplies it.
#pragma once

namespace sound {

class BaseStream {
public:
  virtual ~BaseStream() = default;
  virtual void pause() {}
  virtual void resume() {}
};

} // namespace sound
