// DXT1 and DXT3 block decoding to RGBA8, for contexts that cannot take compressed textures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace images {

// Bytes of the blocks of a width x height picture (4 x 4 texels a block; 8 bytes DXT1, 16 DXT3).
std::size_t dxtBytes(int width, int height, bool dxt3);

// Decodes the blocks into width x height RGBA8 texels (rows of width x 4 bytes). A DXT1 block whose
// first colour is not above the second has three colours and a transparent black fourth.
void decodeDxt(const std::uint8_t *blocks, int width, int height, bool dxt3, std::uint8_t *rgba);

} // namespace images
