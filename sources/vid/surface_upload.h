// Turning a frame-set frame's stored pixels into texture texels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengles/as_format.h"
#include "vid/surface_frames.h"

// Image flag bits the frame data depends on.
enum SurfaceImageFlag : std::uint32_t {
  IsZBufferType = 0x0004,
  IsPaletteType = 0x0008,
  PaddedRows = 0x0010, // rows of the stream and texture padded to a power of two (at least 4)
  IsShadowType = 0x0800,
  IsNormalsType = 0x2000,
  IsMaterialType = 0x8000,
};

// Bytes of one stream pixel: the format's, then material, normal and 16-bit depth as flagged.
int streamPixelStride(AS_FORMAT format, std::uint32_t imageFlags);
// The frame's line width: sizeX, or with PaddedRows the next power of two of at least 4.
int frameRowWidth(int sizeX, std::uint32_t imageFlags);
// The texture format a frame is uploaded into: P8 and A4R4G4B4 become RGBA.
AS_FORMAT uploadFormat(AS_FORMAT format);

struct UploadTarget {
  std::uint8_t *memory = nullptr;
  std::size_t pitch = 0; // bytes per row
  AS_FORMAT format = AS_RGBA;
  int width = 0;
  int height = 0; // twice the frame's with normals
};

struct UploadOutcome {
  std::size_t written = 0; // bytes the frame asked to write
  std::size_t limit = 0;   // bytes the texture holds
  bool cut = false;        // the frame asked for more than its part of the texture
};

// Writes the frame's texels as one line of texels (skipped pixels and the rest of the memory zero).
// Colour texels stop at the texture's end (at the lower half with normals); more is reported as cut. `paletteTable`
// (bytes red, green, blue, alpha) is required for paletted images.
UploadOutcome convertFrameTexels(const CADR_DATA &frame, const std::uint8_t *data, std::size_t dataSize,
                                 AS_FORMAT format, std::uint32_t imageFlags, const std::uint32_t *paletteTable,
                                 const UploadTarget &target);
