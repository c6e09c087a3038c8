// The platform-neutral part of a music stream: which file plays, its loop flag and the fade to the
// next file.
#include "sound/base_stream.h"

#include <algorithm>

#include "core/log.h"
#include "core/utils.h"

namespace sound {

void BaseStream::play(const STRING &file, bool withFade, bool looping) {
  if (volume == 0)
    return;
  loop = looping;
  if (file == name)
    return;
  if (playing && withFade) {
    pendingName = file;
    currentVolume = volume;
    fade = std::make_unique<Fade>(Fade{utils::timeFromStartup()});
    return;
  }
  stop();
  // A file chosen outright ends any fade, which would otherwise replace it later.
  fade.reset();
  pendingName.clear();
  start(file);
}

void BaseStream::start(const STRING &chosen) {
  const STRING file = chosen; // the platform may clear the name while it opens the file
  name = file;
  if (name.isEmpty())
    return;
  currentVolume = volume;
  setVolume(volume);
  playing = onOpen(name);
  if (!playing) {
    KLOG_ERROR << "Stream: can't open file '" << file << "'";
    name.clear();
  }
}

void BaseStream::stop() {
  KLOG_DEBUG << "Stream: stop stream";
  playing = false;
  onClose();
  name.clear();
}

void BaseStream::step() {
  if (fade) {
    const std::uint32_t now = utils::timeFromStartup();
    if (now - fade->start > StreamLimits::fadeStepMs) {
      fade->start = now;
      currentVolume = std::max(0, currentVolume - StreamLimits::fadeStep);
      setVolume(currentVolume);
      if (currentVolume == 0) {
        fade.reset();
        const STRING next = pendingName;
        pendingName.clear();
        stop();
        start(next);
      }
    }
  }
  if (playing)
    onUpdate();
}

} // namespace sound
