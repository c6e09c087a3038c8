// The DirectSound stand-in: buffers, duplicates, reference counts, locks, cursors and the mixer,
// mixed by hand.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "winapi/dsound.h"

namespace {

HWND window() {
  static char token;
  return reinterpret_cast<HWND>(&token);
}

class DirectSoundTest : public ::testing::Test {
protected:
  DirectSoundTest() {
    winapi::dsound::setManualMixing(true);
    winapi::dsound::clearFaults();
    EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(device->SetCooperativeLevel(window(), DSSCL_NORMAL), DS_OK);
  }
  ~DirectSoundTest() override {
    device->Release();
    winapi::dsound::clearFaults();
  }

  // A mono 16-bit buffer holding the samples.
  IDirectSoundBuffer *buffer(const std::vector<std::int16_t> &samples, DWORD rate = 44100) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = DWORD(samples.size() * 2);
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer *made = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &made, nullptr), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(made->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, samples.data(), n1);
    made->Unlock(p1, n1, p2, n2);
    return made;
  }
  std::vector<std::int16_t> mix(int frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    winapi::dsound::mixInto(device, out.data(), frames);
    return out;
  }
  static DWORD status(IDirectSoundBuffer *b) {
    DWORD s = 0;
    b->GetStatus(&s);
    return s;
  }
  static DWORD cursor(IDirectSoundBuffer *b) {
    DWORD play = 0;
    b->GetCurrentPosition(&play, nullptr);
    return play;
  }

  IDirectSound8 *device = nullptr;
};

TEST_F(DirectSoundTest, DuplicatesShareDataAndCountReferences) {
  IDirectSoundBuffer *original = buffer({1, 2, 3, 4});
  EXPECT_EQ(original->AddRef(), 2u);
  EXPECT_EQ(original->Release(), 1u);
  IDirectSoundBuffer *copy = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
  EXPECT_EQ(status(copy), 0u);
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(original->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DS_OK);
  *static_cast<std::int16_t *>(p1) = 99;
  original->Unlock(p1, n1, p2, n2);
  EXPECT_EQ(original->Release(), 0u);
  copy->Play(0, 0, 0);
  EXPECT_EQ(mix(2)[0], 99) << "the duplicate keeps the shared data alive";
  EXPECT_EQ(copy->Release(), 0u);
  EXPECT_EQ(winapi::dsound::counters().liveBuffers, 0);
}

TEST_F(DirectSoundTest, LocksWrapAndRefuseMoreThanTheBuffer) {
  IDirectSoundBuffer *b = buffer({1, 2, 3, 4});
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(6, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 2u);
  EXPECT_EQ(n2, 2u);
  static_cast<std::int16_t *>(p1)[0] = 40;
  static_cast<std::int16_t *>(p2)[0] = 10;
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Lock(0, 9, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(8, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  b->Play(0, 0, 0);
  const auto out = mix(4);
  EXPECT_EQ((std::vector<std::int16_t>{out[0], out[2], out[4], out[6]}), (std::vector<std::int16_t>{10, 2, 3, 40}));
  b->Release();
}

TEST_F(DirectSoundTest, StopKeepsTheCursorAndAFinishedOneShotRestsAtZero) {
  IDirectSoundBuffer *b = buffer(std::vector<std::int16_t>(100, 1000));
  b->Play(0, 0, 0);
  mix(30);
  b->Stop();
  EXPECT_EQ(cursor(b), 60u);
  mix(10);
  EXPECT_EQ(cursor(b), 60u) << "a stopped buffer does not move";
  b->Play(0, 0, 0);
  mix(100);
  EXPECT_EQ(status(b), 0u);
  EXPECT_EQ(cursor(b), 0u);
  b->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  mix(250);
  EXPECT_EQ(status(b) & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
  EXPECT_EQ(cursor(b), 100u) << "250 frames into a 100-frame loop";
  b->Release();
}

TEST_F(DirectSoundTest, VolumePanAndRateShapeTheMix) {
  IDirectSoundBuffer *b = buffer(std::vector<std::int16_t>(64, 20000));
  b->SetVolume(-600);
  b->SetPan(-10000);
  b->Play(0, 0, DSBPLAY_LOOPING);
  auto out = mix(8);
  EXPECT_EQ(out[1], 0) << "hard left mutes the right";
  EXPECT_NEAR(out[0], 20000 * std::pow(10.0, -600 / 2000.0), 1.0);
  b->SetPan(2000);
  out = mix(1);
  EXPECT_NEAR(out[0], 20000 * std::pow(10.0, -600 / 2000.0) * std::pow(10.0, -2000 / 2000.0), 1.0);
  EXPECT_NEAR(out[1], 20000 * std::pow(10.0, -600 / 2000.0), 1.0);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
  b->SetVolume(DSBVOLUME_MIN);
  out = mix(1);
  EXPECT_EQ(out[0], 0);
  b->Release();

  // Two loud buffers clip instead of wrapping; a 22050 Hz buffer advances half a frame per frame.
  IDirectSoundBuffer *x = buffer(std::vector<std::int16_t>(64, 30000));
  IDirectSoundBuffer *y = buffer(std::vector<std::int16_t>(64, 30000), 22050);
  x->Play(0, 0, 0);
  y->Play(0, 0, 0);
  out = mix(10);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(cursor(y), 10u);
  x->Release();
  y->Release();
}

TEST_F(DirectSoundTest, DescriptionsAndLevels) {
  DSBUFFERDESC primary{};
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER; // no dwSize check
  IDirectSoundBuffer *p = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&primary, &p, nullptr), DS_OK);
  WAVEFORMATEX cd{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EXPECT_EQ(p->SetFormat(&cd), DSERR_PRIOLEVELNEEDED) << "the format needs the priority level";
  ASSERT_EQ(device->SetCooperativeLevel(window(), DSSCL_PRIORITY), DS_OK);
  EXPECT_EQ(p->SetFormat(&cd), DS_OK);
  EXPECT_EQ(p->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  void *p1, *p2;
  DWORD n1, n2;
  EXPECT_LT(p->Lock(0, 4, &p1, &n1, &p2, &n2, 0), 0);
  p->Release();

  WAVEFORMATEX bad{3, 1, 44100, 176400, 4, 32, 0};
  DSBUFFERDESC desc{};
  desc.dwFlags = DSBCAPS_STATIC;
  desc.dwBufferBytes = 64;
  desc.lpwfxFormat = &bad;
  IDirectSoundBuffer *b = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DSERR_BADFORMAT);
  WAVEFORMATEX ok{WAVE_FORMAT_PCM, 2, 8000, 16000, 2, 8, 0};
  desc.lpwfxFormat = &ok;
  desc.dwBufferBytes = 2;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
  desc.dwBufferBytes = 64;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  b->Release();
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, InjectedFaultsFailTheirCallsAndWearOff) {
  winapi::dsound::setFault(winapi::dsound::Fault::PlayLost, 2);
  IDirectSoundBuffer *b = buffer({1, 2});
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
  winapi::dsound::setFault(winapi::dsound::Fault::Lock);
  void *p1, *p2;
  DWORD n1, n2;
  EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
  winapi::dsound::clearFaults();
  EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DS_OK);
  b->Unlock(p1, n1, p2, n2);
  b->Release();
  winapi::dsound::setFault(winapi::dsound::Fault::Create, 1);
  IDirectSound8 *other = nullptr;
  EXPECT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(other, nullptr);
}

} // namespace
