// WAV files through the engine's RESOURCE reader, Ogg Vorbis through vorbisfile, into static buffers.
#include "win/sound/sound_utils_win.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/resource.h"
#include "core/utils.h"
#include "winapi/path.h"

namespace sound {

// Turns the engine's volume and pan into DirectSound units and loads WAV and Ogg Vorbis files into
// static buffers. The two formats divide the work differently. For WAV, createSoundBufferFromWav()
// only makes the buffer and leaves the reader at the samples for the caller to copy and close. For
// Ogg, loadOggFile() does everything: it has the buffer made, decodes into it piece by piece and
// clears the decoder.
LONG directSoundVolume(int volume) {
  // The result is in hundredths of a decibel: 100 gives 0, 50 gives about -1505 and 10 gives
  // -5000.
  const float a = float(5000.0 * std::log10(double(float(volume) / 100.0f)));
  // Written as a negated comparison so that the NaN from a negative volume also ends up silent.
  if (!(a >= -10000.0f)) // also log10(0) and below
    return DSBVOLUME_MIN;
  if (a > 0.0f)
    return DSBVOLUME_MAX;
  return LONG(a);
}

// Clamped because SetPan accepts only -10000 to 10000: 30 becomes 3000, and 250 becomes 10000.
LONG directSoundPan(int pan) { return LONG(std::clamp(pan, -100, 100)) * 100; }

// The size in the chunk header, cut to what the file really holds after the 8-byte header. With
// the chunk at 36, a stated size of 1000 and a file of 544 bytes, the samples start at 44 and 500
// bytes count. The 64-bit sums keep a large chunk position from wrapping.
DWORD wavDataBytes(const RESOURCE &resource) {
  const std::uint64_t start = std::uint64_t(resource.chunkPos) + 8;
  const std::uint64_t fileSize = resource.stream ? resource.stream->size() : 0;
  const std::uint64_t present = fileSize > start ? fileSize - start : 0;
  return DWORD(std::min<std::uint64_t>(resource.chunkSize, present));
}

IDirectSoundBuffer *createSoundBufferFromWav(const STRING &name, RESOURCE *resource, IDirectSound8 *device) {
  if (!device || !resource)
    return nullptr;
  if (!resource->openFile(name, resourceTag("WAVE"), true)) {
    KLOG_ERROR << "Sound: Can't read resource from '" << name << "'";
    return nullptr;
  }
  if (!resource->isOpen() || resource->findFirstChunk(resourceTag("fmt ")) != 0) {
    KLOG_ERROR << "Sound: " << name << ", 'FMT' not found";
    return nullptr;
  }
  const std::uint32_t fmtSize = resource->chunkSize;
  // The fields up to the bits per sample take 16 bytes; a shorter chunk cannot describe the
  // samples.
  if (fmtSize < 16) {
    KLOG_ERROR << "Sound: " << name << ", incorrect size: " << fmtSize;
    return nullptr;
  }
  // The stored fields of the format; a 16-byte chunk leaves the rest zero, PCM has no extra bytes.
  std::array<std::uint8_t, 20> stored{};
  resource->seek(resource->chunkPos + 8);
  resource->read(stored.data(), std::uint32_t(std::min<std::uint32_t>(fmtSize, 20)));
  WAVEFORMATEX format{};
  std::memcpy(&format, stored.data(), sizeof(format));
  if (format.wFormatTag == WAVE_FORMAT_PCM)
    format.cbSize = 0;

  // Looks behind the format chunk first, then from the start, for files that store the samples
  // ahead of it.
  if (resource->findNextChunk(resourceTag("data")) != 0 && resource->findFirstChunk(resourceTag("data")) != 0) {
    KLOG_ERROR << "Sound: " << name << ", 'DATA' not found";
    return nullptr;
  }
  const DWORD size = wavDataBytes(*resource);
  resource->seek(resource->chunkPos + 8);

  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer *buffer = nullptr;
  const HRESULT result = device->CreateSoundBuffer(&desc, &buffer, nullptr);
  if (result < 0) {
    KLOG_ERROR << "Sound: " << name << ", Can't create DirectSound buffer (" << result << ")";
    return nullptr;
  }
  return buffer;
}

// On success the decoder stays open and owns the file, so the caller must clear it. On failure
// nothing is left open and *file is null.
IDirectSoundBuffer *createSoundBufferFromOgg(const STRING &name, OggVorbis_File *decoder, std::FILE **file,
                                             IDirectSound8 *device) {
  *file = nullptr;
  if (!device)
    return nullptr;
  const STRING path = utils::localizedPath(name, true);
  std::FILE *opened = std::fopen(winapi::hostPath(path.c_str()).c_str(), "rb");
  if (!opened) {
    KLOG_ERROR << "Sound: Can't open file '" << name << "'";
    return nullptr;
  }
  if (ov_open(opened, decoder, nullptr, 0) < 0) {
    KLOG_ERROR << "Sound: Input does not appear to be an Ogg bitstream: '" << name << "'";
    // A failed ov_open leaves the file to its caller; after a successful one, ov_clear closes it.
    std::fclose(opened);
    return nullptr;
  }
  *file = opened;
  const vorbis_info *info = ov_info(decoder, -1);
  const ogg_int64_t frames = ov_pcm_total(decoder, -1);
  const int channels = info ? info->channels : 0;
  // Two bytes per sample: 44100 stereo frames make 176400 bytes. A negative total or missing
  // stream info becomes -1, so the check below returns before info is used again.
  const std::int64_t bytes = frames >= 0 && channels > 0 ? frames * channels * 2 : -1;
  // Tested as a 64-bit number, before the conversion to DWORD could cut it.
  if (bytes < 0 || bytes > kMaxEffectBytes || channels > 8) {
    KLOG_ERROR << "Sound: " << name << ", incorrect length: " << frames << " frames of " << channels << " channels";
    ov_clear(decoder);
    *file = nullptr;
    return nullptr;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WORD(channels);
  format.nSamplesPerSec = DWORD(info->rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = WORD(channels * 2);
  format.nAvgBytesPerSec = DWORD(info->rate) * DWORD(channels) * 2;
  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = DWORD(bytes);
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer *buffer = nullptr;
  const HRESULT result = device->CreateSoundBuffer(&desc, &buffer, nullptr);
  if (result < 0) {
    KLOG_ERROR << "Sound: Can't create DirectSound buffer (" << result << ")";
    ov_clear(decoder);
    *file = nullptr;
    return nullptr;
  }
  return buffer;
}

IDirectSoundBuffer *loadOggFile(const STRING &name, IDirectSound8 *device) {
  if (!utils::endsWithNoCase(name, ".ogg"))
    return nullptr;
  OggVorbis_File decoder;
  std::FILE *file = nullptr;
  IDirectSoundBuffer *buffer = createSoundBufferFromOgg(name, &decoder, &file, device);
  // The decoder was never opened or is already cleared here, so it must not be cleared again.
  if (!buffer)
    return nullptr;
  DWORD capacity = 0;
  {
    WAVEFORMATEX format{};
    buffer->GetFormat(&format, sizeof(format), nullptr);
    // The same byte count the buffer was created with, and the bound for every write below.
    capacity = DWORD(ov_pcm_total(&decoder, -1) * format.nBlockAlign);
  }
  std::array<char, 4096> pcm{};
  DWORD offset = 0;
  int failures = 0;
  int section = 0;
  for (;;) {
    const long got = ov_read(&decoder, pcm.data(), int(pcm.size()), 0, 2, 1, &section);
    if (got == 0)
      break;
    if (got < 0) {
      KLOG_ERROR << "SFX: Failed to decode ogg stream (" << got << ")";
      // Counts failures in a row only, since a good read resets it. Giving up keeps what was
      // decoded so far.
      if (++failures >= kMaxFailedOggReads)
        break;
      continue;
    }
    failures = 0;
    // A stream that decodes longer than it announced fills the buffer and no more.
    const DWORD bytes = std::min<DWORD>(DWORD(got), capacity - offset);
    // Also ends the loop once the buffer is full. With 10000 bytes of capacity and 8192 written, a
    // read of 4096 is cut to 1808 and the next one to 0. Going on to a failed lock would throw the
    // finished buffer away.
    if (bytes == 0)
      break;
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (buffer->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0) < 0) {
      buffer->Release();
      buffer = nullptr;
      break;
    }
    std::memcpy(part1, pcm.data(), bytes1);
    if (part2)
      std::memcpy(part2, pcm.data() + bytes1, bytes2);
    buffer->Unlock(part1, bytes1, part2, bytes2);
    offset += bytes;
  }
  // Every way out of the loop comes through here, and this closes the file as well.
  ov_clear(&decoder);
  return buffer;
}

} // namespace sound
