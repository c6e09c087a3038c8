// QS1_CODER: the range coder with an adaptive order-1 byte model that packs sprite-image frame data.
#pragma once

#include <cstdint>
#include <vector>

#include "core/filter.h"

// One adaptive frequency table over the 256 byte values and the end symbol.
struct QSMODEL {
  static constexpr int Symbols = 257;
  static constexpr int EndSymbol = 256;
  static constexpr int TotalBits = 12;
  static constexpr int Total = 1 << TotalBits;
  static constexpr int SearchSlots = 128;

  std::int32_t n = Symbols;
  std::int32_t left = 0;     // updates until the next rescale
  std::int32_t nextleft = 0; // updates still owed to the current interval, one step larger
  std::int32_t rescale = 0;
  std::int32_t targetrescale = 2000;
  std::int32_t incr = 0;
  std::int32_t searchshift = TotalBits - 7;
  std::uint16_t cf[Symbols + 1] = {};   // cumulative frequencies; cf[257] is the total
  std::uint16_t newf[Symbols + 1] = {}; // frequencies collected for the next rescale
  std::uint16_t search[SearchSlots + 1] = {};

  QSMODEL();
  void reset();
  // Publishes the collected frequencies. False when they do not add up to the total (logged);
  // the model is then reset so that it stays usable.
  bool doRescale();
  // Counts one more occurrence of sym; false when the rescale it triggered failed.
  bool update(int sym) {
    if (left <= 0 && !doRescale())
      return false;
    --left;
    newf[sym] = std::uint16_t(newf[sym] + incr);
    return true;
  }
  // The symbol whose interval [cf[s], cf[s + 1]) holds t (t < Total).
  int symbolOf(unsigned t) const {
    const unsigned slot = t >> searchshift;
    int lo = search[slot];
    int hi = search[slot + 1] + 1;
    while (lo + 1 < hi) {
      const int mid = (lo + hi) >> 1;
      if (t < cf[mid])
        hi = mid;
      else
        lo = mid;
    }
    return lo;
  }
};

class QS1_CODER : public Filter {
public:
  // stride: distance between consecutive bytes of one plane (1 = plain byte order).
  explicit QS1_CODER(int stride);

  void reset() override;
  // Blocks below MinCodedSize are written raw; the result is the byte count written (0 on a failed
  // write).
  int encode(const void *src, unsigned size, BaseStream *dst) override;
  // Reads one block of size bytes. Coded blocks give 0 for a header byte other than 0, with dst
  // untouched, and 0 when a model breaks.
  int decode(void *dst, unsigned size, BaseStream *src) override;

  static constexpr unsigned MinCodedSize = 10;

  std::int32_t stride;
  std::vector<QSMODEL> models; // one per preceding byte value
};
