// The range coder and its frequency model.
#include "vid/qs1_coder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/stream.h"

namespace {

constexpr std::uint32_t TopValue = 0x80000000u;
constexpr std::uint32_t BottomValue = 0x800000u;
constexpr int ShiftBits = 23;
constexpr int ExtraBits = 7;

// Collects the coder's output and hands it to the stream in blocks.
class ByteSink {
public:
  explicit ByteSink(BaseStream *stream) : stream_(stream) {}
  ~ByteSink() { flush(); }
  void put(std::uint8_t byte) {
    if (used_ == sizeof(buffer_))
      flush();
    buffer_[used_++] = byte;
  }
  void repeat(std::uint8_t byte, std::uint32_t count) {
    for (; count; --count)
      put(byte);
  }
  bool flush() {
    if (used_ && stream_->write(buffer_, used_) != used_)
      failed_ = true;
    used_ = 0;
    return !failed_;
  }

private:
  BaseStream *stream_;
  std::uint8_t buffer_[4096];
  std::uint32_t used_ = 0;
  bool failed_ = false;
};

} // namespace

QSMODEL::QSMODEL() {
  cf[Symbols] = Total;
  cf[0] = 0;
  search[SearchSlots] = EndSymbol;
  reset();
}

void QSMODEL::reset() {
  rescale = (n >> 4) | 2;
  nextleft = 0;
  const int share = Total / n;
  const int rest = Total % n;
  for (int i = 0; i < n; ++i)
    newf[i] = std::uint16_t(i < rest ? share + 1 : share);
  doRescale();
}

bool QSMODEL::doRescale() {
  if (nextleft) {
    ++incr;
    left = nextleft;
    nextleft = 0;
    return true;
  }
  if (rescale < targetrescale) {
    rescale <<= 1;
    if (rescale > targetrescale)
      rescale = targetrescale;
  }
  int c = cf[n];
  int missing = c;
  for (int i = n - 1; i > 0; --i) {
    c -= newf[i];
    cf[i] = std::uint16_t(c);
    newf[i] = std::uint16_t((newf[i] >> 1) | 1);
    missing -= newf[i];
  }
  if (c != newf[0]) {
    KLOG_ERROR << "BUG: rescaling left " << c << " total frequency";
    // A model that does not add up would hand out empty or overlapping intervals.
    reset();
    return false;
  }
  newf[0] = std::uint16_t((newf[0] >> 1) | 1);
  missing -= newf[0];
  incr = missing / rescale;
  nextleft = missing % rescale;
  left = rescale - nextleft;
  for (int i = n; i > 0;) {
    const int end = (cf[i] - 1) >> searchshift;
    --i;
    for (int slot = cf[i] >> searchshift; slot <= end; ++slot)
      search[slot] = std::uint16_t(i);
  }
  return true;
}

namespace {

// Every model starts alike; copying one is far cheaper than 256 resets for each image load.
const QSMODEL &freshModel() {
  static const QSMODEL model;
  return model;
}

} // namespace

QS1_CODER::QS1_CODER(int strideBytes) : stride(strideBytes < 1 ? 1 : strideBytes), models(256, freshModel()) {}

void QS1_CODER::reset() { std::fill(models.begin(), models.end(), freshModel()); }

int QS1_CODER::encode(const void *src, unsigned size, BaseStream *dst) {
  if (!dst || !src)
    return 0;
  if (size < MinCodedSize)
    return int(dst->write(src, size));
  const auto *in = static_cast<const std::uint8_t *>(src);
  ByteSink out(dst);
  std::uint32_t low = 0, range = TopValue, help = 0, bytecount = 0;
  std::uint8_t buffer = 0; // the header byte goes out first
  bool broken = false;

  auto normalize = [&] {
    while (range <= BottomValue) {
      if (low < (0xFFu << ShiftBits)) {
        out.put(buffer);
        out.repeat(0xFF, help);
        help = 0;
        buffer = std::uint8_t(low >> ShiftBits);
      } else if (low & TopValue) {
        out.put(std::uint8_t(buffer + 1));
        out.repeat(0x00, help);
        help = 0;
        buffer = std::uint8_t(low >> ShiftBits);
      } else {
        ++help; // the carry is still undecided
      }
      range <<= 8;
      low = (low << 8) & (TopValue - 1);
      ++bytecount;
    }
  };
  auto code = [&](const QSMODEL &model, int sym) {
    const std::uint32_t r = range >> QSMODEL::TotalBits;
    const std::uint32_t below = r * model.cf[sym];
    low += below;
    if (model.cf[sym + 1] == QSMODEL::Total)
      range -= below;
    else
      range = r * std::uint32_t(model.cf[sym + 1] - model.cf[sym]);
  };

  // Plane order: every stride-th byte from offset 0, then from offset 1, and so on.
  int previous = 0;
  const unsigned planes = std::min(unsigned(stride), size); // planes starting past the end are empty
  for (unsigned plane = 0; plane < planes && !broken; ++plane) {
    for (std::size_t k = plane; k < size; k += std::size_t(stride)) {
      normalize();
      QSMODEL &model = models[std::size_t(previous)];
      code(model, in[k]);
      if (!model.update(in[k])) {
        broken = true;
        break;
      }
      previous = in[k];
    }
  }
  // The end symbol teaches the model nothing: the decoder stops before it would learn it.
  normalize();
  code(models[std::size_t(previous)], QSMODEL::EndSymbol);

  normalize();
  bytecount += 5;
  std::uint32_t t = low >> ShiftBits;
  if ((low & (BottomValue - 1)) >= ((bytecount & 0xFFFFFFu) >> 1))
    ++t;
  if (t > 0xFF) {
    out.put(std::uint8_t(buffer + 1));
    out.repeat(0x00, help);
  } else {
    out.put(buffer);
    out.repeat(0xFF, help);
  }
  out.put(std::uint8_t(t & 0xFF));
  out.put(std::uint8_t((bytecount >> 16) & 0xFF));
  out.put(std::uint8_t((bytecount >> 8) & 0xFF));
  out.put(std::uint8_t(bytecount & 0xFF));
  if (!out.flush()) {
    KLOG_ERROR << "QS1_CODER: the coded block could not be written whole";
    return 0;
  }
  return broken ? 0 : int(bytecount);
}

int QS1_CODER::decode(void *dst, unsigned size, BaseStream *src) {
  if (!src || !dst || size == 0)
    return 0;
  if (size < MinCodedSize)
    return int(size - src->readExact(dst, size));

  // A short read leaves the byte as it was: damaged streams decode to garbage, never out of bounds.
  std::uint8_t buffer = 0;
  src->readExact(&buffer, 1);
  if (buffer != 0)
    return 0;
  src->readExact(&buffer, 1);
  std::uint32_t low = std::uint32_t(buffer) >> (8 - ExtraBits);
  std::uint32_t range = std::uint32_t(1) << ExtraBits;
  std::uint32_t help = 0;

  auto normalize = [&] {
    while (range <= BottomValue) {
      low = (low << 8) | ((std::uint32_t(buffer) << ExtraBits) & 0xFF);
      src->readExact(&buffer, 1);
      low |= std::uint32_t(buffer) >> (8 - ExtraBits);
      range <<= 8;
    }
  };
  auto narrow = [&](const QSMODEL &model, int sym) {
    const std::uint32_t below = help * model.cf[sym];
    low -= below;
    if (model.cf[sym + 1] < QSMODEL::Total)
      range = help * std::uint32_t(model.cf[sym + 1] - model.cf[sym]);
    else
      range -= below;
  };

  auto *const out = static_cast<std::uint8_t *>(dst);
  const std::size_t s = std::size_t(stride);
  std::size_t at = 0;
  std::size_t planesMoved = 0;
  std::size_t written = 0;
  int previous = 0;
  for (;;) {
    normalize();
    help = range >> QSMODEL::TotalBits;
    std::uint32_t t = low / help;
    if (t >= std::uint32_t(QSMODEL::Total))
      t = QSMODEL::Total - 1;
    QSMODEL &model = models[std::size_t(previous)];
    const int sym = model.symbolOf(t);
    if (sym == QSMODEL::EndSymbol)
      break;
    if (at >= size) {
      // The next plane; planes starting past the end (stride larger than the block) are empty.
      ++planesMoved;
      at = planesMoved;
      if (at >= size)
        planesMoved = s;
    }
    if (planesMoved >= s) {
      std::fputs("!!!ERROR!!! decode", stderr);
      break;
    }
    out[at] = std::uint8_t(sym);
    at += s;
    ++written;
    narrow(model, sym);
    if (!model.update(sym))
      return 0;
    previous = sym;
  }
  narrow(models[std::size_t(previous)], QSMODEL::EndSymbol);
  normalize();

  // The count stored, which is also what a complete block of any size and stride yields.
  return int(written);
}
