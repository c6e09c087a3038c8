// The unit's tail of a saved sprite state and its part of an old map's sprite record, byte by byte.
#include "worldwriter/unit_state_writer.h"

namespace worldwriter {

Bytes unitStateTail(const StoredUnitState &state, int version) {
  reswriter::ByteBuilder out;
  if (version < 19) {
    if (version >= 13)
      out.u8(state.skipped);
    out.i32(state.behaviourFlags);
  }
  if (version <= 11) {
    out.u32(state.declaredCount ? *state.declaredCount : std::uint32_t(state.intList.size()));
    for (std::int32_t v : state.intList)
      out.i32(v);
  }
  return out.take();
}

Bytes unitMapRecord(const StoredUnitRecord &record, int mapVersion) {
  reswriter::ByteBuilder out;
  out.u8(record.terrainBytes[0]);
  if (mapVersion > 7)
    out.u8(record.terrainBytes[1]);
  if (mapVersion < 7)
    out.u8(record.army);
  out.u8(record.behaviourFlags);
  return out.take();
}

} // namespace worldwriter
