// CONSTANT: reading the game constants from the main container.
#include "constant.h"

#include <algorithm>
#include <bit>

#include "core/log.h"
#include "core/resource.h"
#include "map_stream.h"

// Finds the CNST chunk, copies it as 32-bit words and takes the scroll limits from the first two;
// the caller owns the result.
CONSTANT *CONSTANT::fromResource(RESOURCE *res) {
  auto *constants = new CONSTANT();
  if (!res || res->findFirstChunk(resourceTag("CNST")) != 0) {
    KLOG_ERROR << "CONSTANT: Can't read CNST section";
    return constants;
  }
  mapstream::ItemReader record(*res);
  // At least 16 words: a 40-byte record fills ten and leaves six zero.
  constants->words.assign(std::max<std::size_t>(16, record.length() / 4), 0);
  for (std::uint32_t &word : constants->words)
    if (!record.get(word))
      break;
  constants->maxScrollX = std::bit_cast<float>(constants->words[0]);
  constants->maxScrollY = std::bit_cast<float>(constants->words[1]);
  return constants;
}
