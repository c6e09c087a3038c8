// Music streams: opening an Ogg Vorbis file, refilling the ring, the end of the file and its rewind.
#include "win/sound/music_win.h"

#include <algorithm>
#include <cstring>

#include "core/data_path.h"
#include "core/log.h"
#include "core/utils.h"
#include "win/sound/sound_utils_win.h"
#include "winapi/path.h"

namespace sound {

Stream::Stream(IDirectSoundBuffer *ring, int volume) : BaseStream(volume), buffer(ring) {}

Stream::~Stream() {
  onClose();
  if (buffer) {
    buffer->Stop();
    buffer->Release();
  }
}

void Stream::setVolume(int v) {
  if (buffer)
    buffer->SetVolume(directSoundVolume(v));
}

bool Stream::onOpen(const STRING &music) {
  if (!utils::endsWithNoCase(music, ".ogg")) {
    if (!utils::endsWithNoCase(music, ".wav"))
      KLOG_ERROR << "Sound: Invalid file format for stream '" << music << "'";
    return false;
  }
  // Music names come from level scripts: only relative names inside the data folder are opened.
  if (!buffer || !isSafeDataPath(music))
    return false;
  const STRING path = utils::localizedPath(music, true);
  std::FILE *opened = std::fopen(winapi::hostPath(path.c_str()).c_str(), "rb");
  if (!opened)
    return false;
  auto made = std::make_unique<OggVorbis_File>();
  if (ov_open(opened, made.get(), nullptr, 0) < 0) {
    std::fclose(opened);
    return false;
  }
  // The ring plays stereo at 44100 Hz; any other file would play at the wrong speed.
  const vorbis_info *info = ov_info(made.get(), -1);
  if (!info || info->channels != MusicLimits::channels || info->rate != MusicLimits::rate) {
    ov_clear(made.get());
    return false;
  }
  file = opened;
  decoder = std::move(made);
  endState = Decoding;
  bytesToPlay = 0;
  lastPlayCursor = 0;
  fillLimit = 0;
  failedReads = 0;
  buffer->SetCurrentPosition(0);
  started = false;
  // Decoding and playing wait for the first update, which often comes after the rest of a level's
  // load. A cursor that ever runs past the written data plays silence, never the last file's bytes.
  writePosition = 0;
  write(nullptr, bufferSize);
  writePosition = MusicLimits::startAhead;
  setVolume(volume);
  ov_raw_seek(decoder.get(), 0);
  return true;
}

void Stream::onClose() {
  if (buffer)
    buffer->Stop();
  if (decoder) {
    ov_clear(decoder.get()); // closes the file too
    decoder.reset();
  }
  file = nullptr;
}

void Stream::write(const char *data, DWORD n) {
  void *part1 = nullptr, *part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (buffer->Lock(writePosition, n, &part1, &bytes1, &part2, &bytes2, 0) >= 0) {
    if (data) {
      std::memcpy(part1, data, bytes1);
      if (part2)
        std::memcpy(part2, data + bytes1, bytes2);
    } else {
      std::memset(part1, 0, bytes1);
      if (part2)
        std::memset(part2, 0, bytes2);
    }
    buffer->Unlock(part1, bytes1, part2, bytes2);
  }
  // A failed lock loses these bytes; the position moves on all the same.
  writePosition = (writePosition + n) % bufferSize;
}

void Stream::onUpdate() {
  if (!buffer || paused || !decoder)
    return;
  DWORD play = 0;
  if (buffer->GetCurrentPosition(&play, nullptr) < 0)
    return;
  if (endState == Decoding) {
    // A cursor that reached the written data (a frame longer than the ring's lead) would make the
    // ring look full: writing starts again just ahead of it.
    const DWORD ahead = (writePosition + bufferSize - lastPlayCursor) % bufferSize;
    const DWORD moved = (play + bufferSize - lastPlayCursor) % bufferSize;
    if (ahead != 0 && moved >= ahead) {
      writePosition = play;
      write(nullptr, MusicLimits::startAhead);
    }
    lastPlayCursor = play;
    fillLimit = std::min(bufferSize, fillLimit + MusicLimits::fillStep);
  }
  for (int reads = 0; endState == Decoding && reads < MusicLimits::readsPerUpdate; ++reads) {
    const DWORD room = play < writePosition ? bufferSize - writePosition + play : play - writePosition;
    if (room < MusicLimits::readBytes || bufferSize - room + MusicLimits::readBytes > fillLimit)
      break;
    int section = 0;
    long got = ov_read(decoder.get(), decoded_.data(), int(decoded_.size()), 0, 2, 1, &section);
    if (got == 0 && loop) {
      ov_raw_seek(decoder.get(), 0);
      ++reads;
      got = ov_read(decoder.get(), decoded_.data(), int(decoded_.size()), 0, 2, 1, &section);
      if (got == 0) {
        KLOG_ERROR << "OGG: rewind error '" << name << "'";
        stop();
        return;
      }
    }
    if (got == 0) {
      // Everything ahead of the cursor is the file's last data; the rest of the ring goes silent.
      endState = Draining;
      bytesToPlay = bufferSize - room;
      lastPlayCursor = play;
      write(nullptr, room);
      writePosition = (writePosition + bufferSize - room) % bufferSize; // back where the data ends
      break;
    }
    if (got < 0) {
      if (++failedReads >= MusicLimits::failedReadsToStop) {
        KLOG_ERROR << "OGG: decode error '" << name << "'";
        stop();
        return;
      }
      continue;
    }
    failedReads = 0;
    write(decoded_.data(), DWORD(got));
  }
  if (!started) {
    started = true;
    buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  if (endState == Draining) {
    const DWORD moved = (play + bufferSize - lastPlayCursor) % bufferSize;
    lastPlayCursor = play;
    if (moved >= bytesToPlay) {
      bytesToPlay = 0;
      stop();
      return;
    }
    bytesToPlay -= moved;
  }
}

void Stream::pause() {
  if (paused)
    return;
  if (buffer)
    buffer->Stop();
  paused = true;
}

void Stream::resume() {
  if (!paused)
    return;
  paused = false;
  if (playing && started && buffer)
    buffer->Play(0, 0, DSBPLAY_LOOPING);
}

} // namespace sound
