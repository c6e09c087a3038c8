// A music stream on DirectSound: an Ogg Vorbis file decoded piece by piece into a looping ring that
// each frame keeps filled ahead of the play cursor.
#pragma once

#include <array>
#include <cstdio>
#include <memory>

#include <vorbis/vorbisfile.h>

#include "sound/base_stream.h"
#include "winapi/dsound.h"

namespace sound {

struct MusicLimits {
  static constexpr DWORD ringBytes = 262144;
  static constexpr DWORD readBytes = 4096;
  // Equal cursors mean a full ring, so the first write starts this far ahead of the play cursor.
  static constexpr DWORD startAhead = 16;
  // How much further ahead of the play cursor each update may fill the ring: opening decodes
  // nothing, the first update a quarter of the ring (about 370 ms), the next ones the rest.
  static constexpr DWORD fillStep = 65536;
  // Decoder reads in one update, and failed reads in a row before the stream gives up.
  static constexpr int readsPerUpdate = 64;
  static constexpr int failedReadsToStop = 64;
  static constexpr int channels = 2;
  static constexpr long rate = 44100;
};

class Stream : public BaseStream {
public:
  // Takes over the ring buffer.
  Stream(IDirectSoundBuffer *ring, int volume);
  ~Stream() override;

  void setVolume(int volume) override;
  bool onOpen(const STRING &music) override;
  void onClose() override;
  void onUpdate() override;
  void pause() override;
  void resume() override;

  enum EndState { Decoding = 0, Draining = 1 };

  IDirectSoundBuffer *buffer;
  DWORD bufferSize = MusicLimits::ringBytes;
  std::FILE *file = nullptr;
  std::unique_ptr<OggVorbis_File> decoder;
  int endState = Decoding;
  DWORD writePosition = 0;
  bool paused = false;
  // After the end of a file that does not loop: the bytes still to play, counted down by the play
  // cursor's moves since the last update.
  DWORD bytesToPlay = 0;
  // The play cursor at the last update (while decoding, to see whether it ran past the written data).
  DWORD lastPlayCursor = 0;
  // How far ahead of the play cursor the ring may be filled now; grows by a step an update.
  DWORD fillLimit = 0;
  // The ring plays from the first update on, once it holds the file's first part.
  bool started = false;
  int failedReads = 0;

private:
  // Copies n bytes (zeros when data is null) into the ring at the write position, which advances.
  void write(const char *data, DWORD n);

  std::array<char, MusicLimits::readBytes> decoded_{};
};

} // namespace sound
