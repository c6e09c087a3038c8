// libFuzzer target: any bytes as a sprite's saved state of a map file version, and as both text forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/byte_stream.h"
#include "world/sprite/sprite_saved_state.h"

namespace {

bool same(const core::List<ACT> &a, const core::List<ACT> &b) {
  if (a.size() != b.size())
    return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i].cmd != b[i].cmd || a[i].p1 != b[i].p1 || a[i].p2 != b[i].p2 || a[i].p3 != b[i].p3)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2 || size > 1 << 20)
    return 0;
  // The first byte picks the version (12 to 19), the second the image's layer bits that decide the parameter line.
  const int version = 12 + data[0] % 8;
  const std::int32_t layerMask = data[1] & 0x2E;
  ByteStream stream(0, 4096);
  stream.write(data + 2, static_cast<std::uint32_t>(size - 2));
  stream.seek(0);
  SavedSpriteState state;
  if (readSavedSpriteState(stream, version, layerMask, state)) {
    if (state.listCount < 0 || state.listCount > 4 || stream.tell() > stream.size())
      std::abort();
  }

  const STRING text(reinterpret_cast<const char *>(data), static_cast<unsigned int>(size));
  core::List<ACT> stack;
  parseActionStackText(text, stack);
  // What the writer makes of the entries reads back as the same entries.
  core::List<ACT> again;
  parseActionStackText(formatActionStackText(stack), again);
  if (!same(stack, again))
    std::abort();
  core::List<int> ints;
  parseIntListText(text, ints);
  core::List<int> intsAgain;
  parseIntListText(formatIntListText(ints), intsAgain);
  if (intsAgain.size() != ints.size())
    std::abort();
  for (int i = 0; i < ints.size(); ++i)
    if (ints[i] != intsAgain[i])
      std::abort();
  return 0;
}
