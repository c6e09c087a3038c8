// DirectSound 8: the device, static sound buffers and their duplicates, mixed by our own mixer on
// SDL's audio thread.
#pragma once

#include <cstdint>

#include "winapi/objbase.h"
#include "winapi/winuser.h"

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr DWORD DSBPLAY_LOOPING = 1;
constexpr DWORD DSBSTATUS_PLAYING = 1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 2;
constexpr DWORD DSBSTATUS_LOOPING = 4;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_GENERIC = E_FAIL;

constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
using LPWAVEFORMATEX = WAVEFORMATEX *;
using LPCWAVEFORMATEX = const WAVEFORMATEX *;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC *;

// One sound buffer. A duplicate shares the sound data and has its own cursor, volume, pan and status.
class IDirectSoundBuffer {
public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetStatus(LPDWORD status) = 0;
  virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  // One or two writable parts (the second from offset 0 when the range wraps); flags must be 0.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID *part1, LPDWORD bytes1, LPVOID *part2, LPDWORD bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) = 0;
  virtual HRESULT GetVolume(LONG *volume) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT GetPan(LONG *pan) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) = 0;
  virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;

protected:
  virtual ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer *;

class IDirectSound8 {
public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER *buffer, IUnknown *outer) = 0;
  virtual HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER *duplicate) = 0;

protected:
  virtual ~IDirectSound8() = default;
};
using LPDIRECTSOUND8 = IDirectSound8 *;

// The default device (no GUID, no aggregation). The mixer plays at 44100 Hz, stereo, 16 bits.
HRESULT DirectSoundCreate8(const GUID *device, LPDIRECTSOUND8 *out, IUnknown *outer);

// What tests see and steer of the stand-in; nothing here is part of DirectSound.
namespace winapi::dsound {

constexpr int kMixRate = 44100;

// Operations that tests make fail: each entry is how many of the next calls fail (-1: every one).
enum class Fault {
  Create,              // DirectSoundCreate8 → DSERR_NODRIVER
  CooperativePriority, // SetCooperativeLevel(DSSCL_PRIORITY) → DSERR_INVALIDPARAM
  CooperativeNormal,   // SetCooperativeLevel(DSSCL_NORMAL) → DSERR_INVALIDPARAM
  CreatePrimary,       // CreateSoundBuffer of the primary buffer → DSERR_GENERIC
  CreateBuffer,        // CreateSoundBuffer of a secondary buffer → DSERR_OUTOFMEMORY
  Duplicate,           // DuplicateSoundBuffer → DSERR_OUTOFMEMORY
  Lock,                // Lock → DSERR_INVALIDCALL
  PlayPrimary,         // Play of the primary buffer → DSERR_GENERIC
  PlayLost,            // Play of a secondary buffer → DSERR_BUFFERLOST
  SetFormat,           // SetFormat of the primary buffer → DSERR_BADFORMAT
  Count
};
void setFault(Fault fault, int calls = -1);
void clearFaults();

// Calls the stand-in has answered since the last reset.
struct Counters {
  int setFormat = 0;
  int createBuffer = 0;
  int duplicate = 0;
  int play = 0;
  int liveBuffers = 0; // buffers not yet released to 0, duplicates included
};
Counters counters();
void resetCounters();

// Manual mixing: devices created while it is on open no audio device; tests mix with mixInto.
void setManualMixing(bool on);
// Stepped mixing: the audio thread of a device created while it is on mixes a period (1024 frames)
// only once a test has let it, so what it plays never depends on how fast the test's own thread
// runs. Closing the device lets the thread go.
void setSteppedMixing(bool on);
// Lets the audio thread of the last stepped device mix up to `periods` periods in all.
void allowPeriods(std::uint64_t periods);
// Waits until that thread has mixed `periods` periods in all; false when it has not within 10 s.
bool waitPeriods(std::uint64_t periods);
// Mixes `frames` stereo frames of the device's playing buffers into `out` (interleaved s16),
// advancing their cursors as the audio thread would.
void mixInto(LPDIRECTSOUND8 device, std::int16_t *out, int frames);

} // namespace winapi::dsound
