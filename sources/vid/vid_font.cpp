// VID_FONT: a font file's typeface, chosen by the face and named-instance numbers of the parameter block.
#include "vid/vid_font.h"

#include "core/data_path.h"
#include "core/log.h"
#include "core/saturated.h"
#include "core/utils.h"
#include "text_engine/text_engine.h"

VID *VID_FONT::clone() {
  auto *copy = new VID_FONT();
  copy->CopyFrom(this);
  copy->typefaceId = typefaceId;
  return copy;
}

void VID_FONT::Load(RESOURCE * /*resource*/) {
  // A font has no frames: its cell is the size the parameter block gives, which texts scale from.
  if (frameBox[0] <= 0 && frameBox[1] <= 0) {
    frameBox[0] = core::saturatedInt(size.x);
    frameBox[1] = core::saturatedInt(size.y);
  }
  const STRING &file = fileName.isEmpty() ? name : fileName;
  if (!isSafeDataPath(file)) {
    KLOG_ERROR << "Can't open font file: " << file << " (the name reaches outside the data folder)";
    return;
  }
  text_engine::TextEngine *const engine = text_engine::TextEngine::instancePtr();
  if (!engine) {
    KLOG_ERROR << "Can't open font file: " << file << " (no text engine)";
    return;
  }
  // The second typeface parameter is the face, the first the named instance.
  const auto face = std::uint16_t(core::saturatedInt(param3));
  const auto instance = std::uint16_t(core::saturatedInt(param2));
  typefaceId = engine->typeface(utils::localizedPath(file, true), face, instance);
}
