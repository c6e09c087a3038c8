// EngineCoder: the engine's range coder as the block encoder of the image writer. Header only, so
// that the writer library stays free of engine code; include it where the engine is linked.
#pragma once

#include "core/byte_stream.h"
#include "vid/qs1_coder.h"
#include "vidwriter/vid_writer.h"

namespace vidwriter {

class EngineCoder : public BlockEncoder {
public:
  explicit EngineCoder(int stride = 1) : coder_(stride) {}

  Bytes encode(const Bytes &block) override {
    ByteStream out(0, 4096);
    coder_.encode(block.data(), unsigned(block.size()), &out);
    Bytes coded(out.size());
    out.seek(0);
    out.read(coded.data(), out.size());
    return coded;
  }

private:
  QS1_CODER coder_;
};

} // namespace vidwriter
