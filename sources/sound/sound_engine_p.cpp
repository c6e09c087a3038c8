// The sound core: effect records, request slots, admission of requests to the playing copies and
// the unload sweep.
#include "sound/sound_engine_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/resource.h"
#include "core/utils.h"
#include "sound/world.h"

namespace sound {

namespace {

// Turns play calls into request slots and, once per update, into playing copies taken from a fixed
// pool. sfxPlay fills a slot and sfxPlayAt first derives pan and volume from an offset.
// processRequests then thins out the slots, frees copies, picks one through loadSfxBuffer and
// plays it. Copies report back through onStart and onStop, which keep playingCount and the unload
// schedule that update sweeps. Loops expire by game time, while unloading runs on time since
// startup. The device must be ready before loadResources, or the effect table stays empty.
constexpr std::uint32_t kSfxTag = resourceTag("SFX ");

// Little-endian, put together byte by byte. The buffer starts zeroed, so bytes that a short read
// leaves unfilled count as 0.
std::uint32_t readU32(::BaseStream &stream) {
  std::uint8_t b[4] = {};
  stream.read(b, 4);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint8_t readU8(::BaseStream &stream) {
  std::uint8_t b = 0;
  stream.read(&b, 1);
  return b;
}

// Eight names, one a line; empty names are skipped.
std::vector<STRING> readNames(::BaseStream &stream) {
  std::vector<STRING> names;
  // All eight lines are consumed even when some are empty, because in tagged records a second
  // block of names follows directly.
  for (int i = 0; i < SoundLimits::fileNames; ++i) {
    STRING name;
    name.readLine(&stream);
    if (!name.isEmpty())
      names.push_back(name);
  }
  return names;
}

// A float volume as an int, kept inside 0..INT_MAX before truncation.
int volumeOf(float value) {
  // Written as a negated comparison so that NaN also gives 0.
  if (!(value > 0.0f))
    return 0;
  // Converting a float of 2^31 or more to int is undefined, so such values stop here.
  if (value >= 2147483520.0f) // the largest float below 2^31
    return INT_MAX;
  return int(value);
}

} // namespace

// A looping effect gets one copy whatever its priority. Otherwise priority 10 allows 10 / 10 + 1 =
// 2 copies, 99 allows 10, and exactly 100 allows 16.
int BaseSfx::limit() const {
  if (flags & SfxLooping)
    return 1;
  if (priority == 100)
    return 16;
  return priority / 10 + 1;
}

// The base body just reports the start, and only when id already names an effect.
void PlayingBuffer::play(int, int) {
  if (isValid() && onStart)
    onStart(id);
}

// onStop needs the old id, so the id is cleared last. A second stop() finds -1 and does not lower
// the effect's count again.
void PlayingBuffer::stop() {
  if (isValid() && onStop)
    onStop(id);
  id = -1;
}

// Frees the copy without calling onStop, so playingCount and the unload schedule stay untouched.
void PlayingBuffer::release() {
  id = -1;
  startTime = 0;
}

// Starting from the current time puts the first sweep a full interval after construction.
BaseSoundEnginePrivate::BaseSoundEnginePrivate() : lastSweep(utils::timeFromStartup()) {}

BaseSoundEnginePrivate::~BaseSoundEnginePrivate() = default;

// Appends to the table, so an effect's number is its position in reading order.
void BaseSoundEnginePrivate::loadResources(RESOURCE *resource) {
  if (!isReady())
    return;
  if (!resource || !resource->isOpen()) {
    KLOG_ERROR << "SoundEngine: Resource file not opened.";
    return;
  }
  if (resource->countItems(kSfxTag) == 0) {
    KLOG_ERROR << "SoundEngine: Sfx section not found.";
    return;
  }
  const bool tagged = SoundWorld::currentEngineVersion() >= 15;
  for (int found = resource->findFirstChunk(kSfxTag); found == 0;) {
    // Summed in 64 bits so that a damaged size cannot wrap around. With chunkPos 100 and chunkSize
    // 20 the chunk ends at 128, and an itemPos of 125 holds no item because 129 lies past that
    // end.
    const std::uint64_t chunkEnd = std::uint64_t(resource->chunkPos) + 8 + resource->chunkSize;
    if (std::uint64_t(resource->itemPos) + 4 > chunkEnd) { // a chunk without items
      found = resource->findNextChunk(kSfxTag);
      continue;
    }
    // The record is read from its own bytes, so that a damaged one cannot reach into the next.
    ByteStream record(resource->itemSize, 4096);
    {
      std::vector<std::uint8_t> bytes(resource->itemSize);
      resource->seek(resource->itemPos + 4);
      const std::uint32_t got = bytes.empty() ? 0 : resource->read(bytes.data(), std::uint32_t(bytes.size()));
      if (got)
        record.write(bytes.data(), got);
      record.seek(0);
    }
    std::uint32_t flags = 0;
    float volume = 1.0f;
    // From version 15 a record holds flags, priority, volume and two blocks of names, in that
    // order. Older ones hold priority and one block, and their flags are derived from the
    // priorities 0 and 100.
    if (tagged)
      flags = readU32(record);
    const std::uint8_t priority = readU8(record);
    if (tagged) {
      // The volume is stored as a signed difference from 100 percent: -30 gives 0.7, 0 gives 1.0,
      // and -100 or less gives 0. The 64-bit sum keeps the addition from overflowing.
      const std::int64_t stored = std::int32_t(readU32(record));
      volume = float(std::max<std::int64_t>(0, stored + 100)) / 100.0f;
    } else if (priority == 0) {
      flags = SfxLooping;
    } else if (priority == 100) {
      flags = SfxMustPlay;
    }
    const std::vector<STRING> files = readNames(record);
    std::vector<STRING> second;
    if (tagged)
      second = readNames(record);
    std::unique_ptr<BaseSfx> sfx(createSfx(files));
    if (sfx) {
      sfx->flags = flags;
      sfx->priority = priority;
      sfx->volume = volume;
      sfx->secondFiles = std::move(second);
    }
    // A null effect is stored too, otherwise the numbers of all later effects would shift.
    effects.push_back(std::move(sfx));
    found = resource->nextItem(kSfxTag);
  }
}

bool BaseSoundEnginePrivate::checkId(int id) {
  if (isValidSfx(id))
    return true;
  if (!isReady()) {
    // Without a device the effect table was never read, so every effect would be "invalid": the
    // silence is told once, not at every play (a failed opening has already said why).
    if (!silenceTold) {
      silenceTold = true;
      KLOG_WARNING << "SoundEngine: no sound device, effects are not played";
    }
    return false;
  }
  KLOG_ERROR << "SoundEngine: Invalid SFX: " << id;
  return false;
}

// Only records the request; nothing sounds until the next update. Number 0 is silently ignored.
void BaseSoundEnginePrivate::sfxPlay(int id, int pan, int volume) {
  if (id == 0 || !checkId(id))
    return;
  const BaseSfx &effect = *effects[std::size_t(id)];
  SfxRequest *slot = nullptr;
  for (SfxRequest &r : requests)
    if (r.id < 0) {
      slot = &r;
      break;
    }
  if (!slot) {
    // Every slot is taken: a request for the same effect gives way first, else the lowest priority.
    for (SfxRequest &r : requests)
      if (r.id == id) {
        slot = &r;
        break;
      }
  }
  // Slot 0 is the starting point and the comparison is strict, so the earliest slot wins among
  // equal priorities. The new request takes the slot whatever its own priority is.
  if (!slot) {
    slot = &requests[0];
    for (SfxRequest &r : requests) {
      const BaseSfx *held = sfx(r.id);
      const BaseSfx *lowest = sfx(slot->id);
      if (held && lowest && held->priority < lowest->priority)
        slot = &r;
    }
  }
  slot->id = id;
  slot->pan = std::clamp(pan, -100, 100);
  // Volume 80 with effect volume 0.5 and master volume 50 gives 20. Effect volumes above 1.0 can
  // push the result past 100.
  slot->volume = volumeOf(float(volume) * effect.volume * (float(masterVolume) / 100.0f));
}

void BaseSoundEnginePrivate::sfxPlayAt(int id, float dx, float dy, float dz) {
  if (id == 0 || !checkId(id))
    return;
  const std::uint32_t flags = effects[std::size_t(id)]->flags;
  // Distance is the largest single offset, not the straight line: dx 0.5 and dy -0.2 give 0.5,
  // hence pan 50 and volume 50.
  const float d = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)});
  int pan = 0;
  if (!(flags & SfxNoPanning)) {
    const float scaled = dx * 100.0f;
    pan = std::isnan(scaled) ? 0 : int(std::clamp(scaled, -100.0f, 100.0f));
  }
  int volume = 100;
  if (!(flags & SfxNoAttenuation)) {
    const float lost = d * 100.0f;
    // The bound also keeps the int conversion in range. An offset of 0.25 gives 75, and from 1.0
    // on the volume is 0 or less, so no slot is used.
    volume = lost < 1000.0f ? 100 - int(lost) : -1; // NaN and far away alike play nothing
  }
  if (volume <= 0)
    return;
  sfxPlay(id, pan, volume);
}

void BaseSoundEnginePrivate::update() {
  // Requests made during a pause stay in their slots until the first update after it.
  if (paused)
    return;
  processRequests();
  if (isReady())
    for (auto &[channel, stream] : streams)
      if (stream && stream->playing && !stream->name.isEmpty())
        stream->step();
  const std::uint32_t now = utils::timeFromStartup();
  // The unsigned difference stays right when the millisecond counter wraps.
  if (now - lastSweep >= SoundLimits::sweepEveryMs) {
    lastSweep = now;
    for (auto it = unloadSchedule.begin(); it != unloadSchedule.end();) {
      if (it->second < now) {
        if (BaseSfx *effect = sfx(it->first))
          effect->unload();
        it = unloadSchedule.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void BaseSoundEnginePrivate::topUpPool() {
  std::uint32_t created = 0;
  while (pool.size() < wantedPoolSize) {
    std::unique_ptr<PlayingBuffer> copy(createPlayingBuffer());
    if (!copy || !copy->isCreated()) {
      // Settling for the number reached stops the creation from being tried, and the warning from
      // being logged, again at each update.
      wantedPoolSize = std::uint32_t(pool.size());
      KLOG_WARNING << "SoundEngine: failed to create playing buffer. (" << wantedPoolSize << ")";
      break;
    }
    // The callbacks hold this engine's address, so a copy must not outlive it.
    copy->onStart = [this](int id) { onSfxStarted(id); };
    copy->onStop = [this](int id) { onSfxStopped(id); };
    pool.push_back(std::move(copy));
    ++created;
  }
  if (created)
    KLOG_DEBUG << "SOUND Engine: created " << created << " buffers... required " << wantedPoolSize;
}

// Works in a fixed order: refresh running loops, drop requests over their limit, count free
// copies, drop quiet requests, stop playing copies, and finally start what is left. The later
// steps rely on pending and freeCopies being settled by the earlier ones.
void BaseSoundEnginePrivate::processRequests() {
  if (!isReady())
    return;
  topUpPool();

  int pending = 0;
  for (SfxRequest &r : requests) {
    if (r.id < 0)
      continue;
    BaseSfx *effect = sfx(r.id);
    if (!effect) {
      r.id = -1;
      continue;
    }
    if (effect->flags & SfxLooping) {
      // A loop that already has a copy is played again on that copy, which needs no free one and
      // so does not count as pending.
      auto it = std::find_if(pool.begin(), pool.end(), [&](const auto &copy) { return copy->id == r.id; });
      if (it != pool.end()) {
        (*it)->play(r.pan, r.volume);
        r.id = -1;
        continue;
      }
    }
    if (effect->playingCount >= effect->limit()) {
      r.id = -1;
      continue;
    }
    ++pending;
  }

  int freeCopies = 0;
  const std::uint32_t now = SoundWorld::currentGameTime();
  for (auto &copy : pool) {
    if (!copy->isPlaying()) {
      // A copy that ended by itself still has its id; stop() reports the end so that playingCount
      // falls and the unload delay begins.
      copy->stop();
      ++freeCopies;
    } else if (const BaseSfx *effect = sfx(copy->id);
               effect && (effect->flags & SfxLooping) && now - copy->startTime > SoundLimits::loopKeepAliveMs) {
      // The loop is no longer requested: last played at game time 5000, it survives at 5100 and
      // stops at 5101.
      copy->stop();
      ++freeCopies;
    }
  }

  // The quietest requests give way, measured against slot 0.
  while (pending > freeCopies) {
    if (requests[0].id < 0)
      requests[0].volume = 0;
    int reference = requests[0].volume;
    int candidate = -1;
    for (int i = 0; i < SoundLimits::requestSlots; ++i) {
      const SfxRequest &r = requests[std::size_t(i)];
      const BaseSfx *effect = sfx(r.id);
      // Equal volumes move the choice to the later slot: with 40, 25 and 25 in slots 0 to 2, slot
      // 2 is dropped first.
      if (effect && !(effect->flags & SfxMustPlay) && r.volume <= reference) {
        candidate = i;
        reference = r.volume;
      }
    }
    if (candidate < 0)
      break;
    requests[std::size_t(candidate)].id = -1;
    --pending;
  }

  // If requests still outnumber free copies, playing ones are stopped in pool order, sparing
  // must-play effects.
  for (auto &copy : pool) {
    if (pending <= freeCopies)
      break;
    const BaseSfx *effect = sfx(copy->id);
    if (copy->isPlaying() && !(effect && (effect->flags & SfxMustPlay))) {
      copy->stop();
      ++freeCopies;
    }
  }

  for (SfxRequest &r : requests) {
    if (r.id < 0)
      continue;
    const int index = loadSfxBuffer(r.id);
    if (index >= 0)
      pool[std::size_t(index)]->play(r.pan, r.volume);
    // Slots are emptied even when no copy was found, so a request never waits for a later frame.
    r.id = -1;
  }
}

// Returns a pool index, or -1 when the effect should not or cannot start. It prefers the effect's
// own finished copy, then a free one, then one that is not playing.
int BaseSoundEnginePrivate::loadSfxBuffer(int id) {
  if (!isReady() || id == 0)
    return -1;
  if (!checkId(id))
    return -1;
  const BaseSfx &effect = *effects[std::size_t(id)];
  const std::uint32_t now = SoundWorld::currentGameTime();
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PlayingBuffer &copy = *pool[i];
    if (copy.id != id)
      continue;
    // Keeps the same effect from starting twice almost at once: with a copy started at 2000,
    // requests up to 2050 are refused.
    if (now - copy.startTime <= SoundLimits::restartGuardMs)
      return -1;
    if (effect.files.size() == 1 && !copy.isPlaying()) {
      copy.release();
      return int(i);
    }
  }
  for (std::size_t i = 0; i < pool.size(); ++i)
    if (pool[i]->id < 0)
      return int(i);
  for (std::size_t i = 0; i < pool.size(); ++i)
    if (!pool[i]->isPlaying()) {
      pool[i]->release();
      return int(i);
    }
  return -1;
}

void BaseSoundEnginePrivate::onSfxStarted(int id) {
  if (BaseSfx *effect = sfx(id)) {
    // The cap matters for loops: their limit is 1, so replaying the same copy does not raise the
    // count further.
    if (effect->playingCount < effect->limit())
      ++effect->playingCount;
    // The effect is in use again, so a pending unload must not hit it.
    unloadSchedule.erase(id);
  }
}

void BaseSoundEnginePrivate::onSfxStopped(int id) {
  if (BaseSfx *effect = sfx(id)) {
    // The count is an unsigned byte and would wrap from 0 to 255.
    if (effect->playingCount > 0)
      --effect->playingCount;
    if (effect->playingCount == 0)
      unloadSchedule[id] = utils::timeFromStartup() + effect->unloadDelay;
  }
}

void BaseSoundEnginePrivate::setPaused(bool p) {
  if (p == paused)
    return;
  paused = p;
  if (!p) {
    lastSweep = utils::timeFromStartup();
    for (auto &[channel, stream] : streams)
      if (stream)
        stream->resume();
    return;
  }
  // Copies are stopped before the pool is cleared so that onStop brings the counts down. Those
  // stops also schedule unloads, hence the schedule is cleared afterwards and the effects are
  // unloaded at once. The next processed update refills the pool.
  for (auto &copy : pool)
    copy->stop();
  pool.clear();
  unloadSchedule.clear();
  for (auto &effect : effects)
    if (effect)
      effect->unload();
  for (SfxRequest &r : requests)
    r.id = -1;
  for (auto &[channel, stream] : streams)
    if (stream)
      stream->pause();
}

void BaseSoundEnginePrivate::releaseAll() {
  // Copies go before the effects their ids refer to.
  pool.clear();
  effects.clear();
  streams.clear();
}

void BaseSoundEnginePrivate::streamPlay(int channel, const STRING &name, bool fade, bool loop) {
  BaseStream *target = stream(channel);
  if (!target) {
    auto own = channelVolumes.find(channel);
    // A volume set before the channel's first play was remembered and is applied here.
    std::unique_ptr<BaseStream> made(createStream(own != channelVolumes.end() ? own->second : defaultStreamVolume));
    if (!made)
      return;
    target = made.get();
    streams[channel] = std::move(made);
  }
  target->play(name, fade, loop);
}

void BaseSoundEnginePrivate::setStreamVolume(int channel, int volume) {
  if (channel != -1) {
    KLOG_DEBUG << "Sound: setStreamVolume(" << volume << ") - " << channel;
    channelVolumes[channel] = volume;
  } else {
    KLOG_DEBUG << "Sound: setStreamVolume(" << volume << ") - default";
    defaultStreamVolume = volume;
  }
  // Setting the default leaves existing streams alone, except one on channel -1 itself. An
  // unchanged volume is not passed on.
  if (BaseStream *target = stream(channel); target && target->volume != volume) {
    target->volume = volume;
    target->setVolume(volume);
  }
}

void BaseSoundEnginePrivate::stopCopies(int id) {
  // Free copies also have id -1, so validity is tested first.
  for (auto &copy : pool)
    if (copy->isValid() && (id == -1 || copy->id == id))
      copy->stop();
}

} // namespace sound
