// libFuzzer target: any text as settings key material; what parses formats back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/crypto/key_material.h"

// Aborts if accepted key material holds a string outside 16 to 256 bytes, or if formatting it and
// parsing the result fails or changes a field. Text the parser refuses simply ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 16)
    return 0;
  core::crypto::KeyMaterial material;
  if (!core::crypto::parseKeyMaterial(STRING(reinterpret_cast<const char *>(data), static_cast<unsigned>(size)),
                                      material))
    return 0;
  for (const auto &string : material.strings)
    if (string.size() < 16 || string.size() > 256)
      std::abort();
  core::crypto::KeyMaterial again;
  // Compares parsed fields, not text, so the input need not be spelled the way the formatter
  // writes it.
  if (!core::crypto::parseKeyMaterial(core::crypto::formatKeyMaterial(material), again) ||
      again.strings != material.strings || again.startByte != material.startByte ||
      again.guardWord != material.guardWord)
    std::abort();
  return 0;
}
