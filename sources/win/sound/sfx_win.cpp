// Effect variants decoded whole into static buffers; copies share them or play duplicates.
#include "win/sound/sfx_win.h"

#include "core/log.h"
#include "core/resource.h"
#include "core/utils.h"
#include "win/sound/sound_utils_win.h"

namespace sound {

// Keeps one DirectSound buffer per variant file of an effect and hands out buffers for playing
// copies. clone() picks a variant, has load() decode it on first use, and answers with a reference
// that the caller must release. Files that fail go into a set shared with other effects, which
// outlives none of its users' needs: it must exist as long as the effect does.
Sfx::Sfx(std::vector<STRING> files, std::set<STRING> *failed) : BaseSfx(std::move(files)), failedFiles(failed) {
  buffers.assign(this->files.size(), nullptr);
}

Sfx::~Sfx() {
  for (IDirectSoundBuffer *buffer : buffers)
    if (buffer)
      buffer->Release();
}

void Sfx::releaseBuffers() {
  for (IDirectSoundBuffer *buffer : buffers)
    if (buffer)
      buffer->Release();
  buffers.clear();
}

// Empties the slots but keeps their number, so the next clone() loads the file again. Copies that
// still play hold their own references and are not cut off.
void Sfx::unload() {
  for (IDirectSoundBuffer *&buffer : buffers)
    if (buffer) {
      buffer->Release();
      buffer = nullptr;
    }
}

IDirectSoundBuffer *Sfx::clone(IDirectSound8 *device) {
  if (!device || files.empty())
    return nullptr;
  const std::size_t i = std::size_t(utils::randomInt(int(files.size()) - 1));
  if (i >= buffers.size())
    buffers.resize(files.size(), nullptr);
  if (!buffers[i]) {
    // A file that failed keeps failing: each play would read it and report it again.
    if (failedFiles && failedFiles->count(files[i]))
      return nullptr;
    buffers[i] = load(files[i], device);
    if (!buffers[i] && failedFiles)
      failedFiles->insert(files[i]);
  }
  IDirectSoundBuffer *original = buffers[i];
  if (!original)
    return nullptr;
  // The effect holds one reference, so a count of 2 means no copy uses this buffer. With one copy
  // already playing it the count comes to 3: the extra reference is given back and a duplicate is
  // made, as one buffer has only one play cursor, pan and volume.
  if (original->AddRef() == 2)
    return original; // the effect was its only holder: this copy plays it
  original->Release();
  IDirectSoundBuffer *duplicate = nullptr;
  const HRESULT result = device->DuplicateSoundBuffer(original, &duplicate);
  if (result < 0) {
    KLOG_ERROR << "SFX: Couldn't duplicate buffer (error == " << result << "), sfx == '" << files[i] << "'";
    return nullptr;
  }
  return duplicate;
}

IDirectSoundBuffer *Sfx::load(const STRING &name, IDirectSound8 *device) {
  if (utils::endsWithNoCase(name, ".ogg"))
    return loadOggFile(name, device);
  if (!utils::endsWithNoCase(name, ".wav")) {
    KLOG_ERROR << "SFX: Can't load file: " << name;
    return nullptr;
  }
  if (!device)
    return nullptr;
  RESOURCE resource;
  IDirectSoundBuffer *buffer = createSoundBufferFromWav(name, &resource, device);
  if (buffer) {
    const DWORD size = wavDataBytes(resource);
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (buffer->Lock(0, size, &part1, &bytes1, &part2, &bytes2, 0) < 0) {
      buffer->Release();
      buffer = nullptr;
    } else {
      // The reader already stands at the first sample, so the two reads fill the locked parts in
      // file order.
      resource.read(part1, bytes1);
      if (part2)
        resource.read(part2, bytes2);
      buffer->Unlock(part1, bytes1, part2, bytes2);
    }
  }
  // Reached after a failure too, because createSoundBufferFromWav() leaves closing the reader to
  // its caller.
  resource.close();
  return buffer;
}

} // namespace sound
