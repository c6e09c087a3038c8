// Textured draw routines: immediate quads, the batch's chunk draws and colour-offset uniforms.
#pragma once

#include <cstdint>

#include "graph/float_rect.h"
#include "graph/gamma.h"

namespace opengles {

// A colour key: the diffuse offset, then the specular offset. Ordered as four unsigned words.
struct ColorKey {
  Gamma diffuse;
  Gamma specular;

  bool isZero() const { return diffuse.isZero() && specular.isZero(); }
  bool operator==(const ColorKey &other) const = default;
  bool operator<(const ColorKey &other) const {
    const std::uint32_t a[4] = {diffuse.negative, diffuse.positive, specular.negative, specular.positive};
    const std::uint32_t b[4] = {other.diffuse.negative, other.diffuse.positive, other.specular.negative,
                                other.specular.positive};
    for (int i = 0; i < 4; ++i)
      if (a[i] != b[i])
        return a[i] < b[i];
    return false;
  }
};

struct Point3 {
  float x;
  float y;
  float z;
};

struct Color4 {
  float r;
  float g;
  float b;
  float a;
};

// A textured quad's vertices (x, y, z, s, t each) from its corners and the source rectangle in a
// width × height texture.
void quadVertices(float out[20], int width, int height, const Point3 points[4], const FLOAT_RECT &source);
// Per channel 1 + value / 255, as (red, green, blue, alpha).
Color4 diffuseColor(const Gamma &gamma);
// The add word's red, green and blue / 255, alpha 0.
Color4 specularColor(const Gamma &gamma);
// Negative channels (added to base) become the diffuse part, positive ones the specular part.
ColorKey splitGamma(const Gamma &offset, const Gamma &base);

// Immediate quads through the shared quad index buffer.
void drawTexturedMesh(unsigned int texture, int width, int height, const Point3 points[4], const FLOAT_RECT &source,
                      const ColorKey &key, bool alpha, bool modulate);
void drawTexturedMeshSpecular(unsigned int texture, int width, int height, const Point3 points[4],
                              const FLOAT_RECT &source, const ColorKey &key);
void drawLightQuad(unsigned int texture, int width, int height, const Point3 points[4], const FLOAT_RECT &source,
                   const Gamma &gamma);
// screenGamma: the renderer's current screen colour offset.
void drawScreenLight(unsigned int texture, const Point3 points[4], const Gamma &light, float intensity,
                     const Gamma &screenGamma);
void drawTexturedRect(unsigned int texture, int width, int height, float z1, float z2, const FLOAT_RECT &rect,
                      const FLOAT_RECT &source, const ColorKey &key, bool alpha, bool modulate, bool specular);
// A full-screen quad; flip puts the texture's first row at the bottom.
void drawScreenQuad(unsigned int texture, bool flip, bool firstProgram);

// Vertex-coloured quads appended to the sprite batch.
void batchVertexColoredQuad(unsigned int texture, int width, int height, const Point3 points[4],
                            const FLOAT_RECT &source, const Gamma &gamma, int blendMode);
void batchVertexColoredRect(unsigned int texture, int width, int height, float z1, float z2, const FLOAT_RECT &rect,
                            const FLOAT_RECT &source, const Gamma &gamma, int blendMode);

// Blend bytes of the batched draws.
constexpr unsigned char BlendAlpha = 0;
constexpr unsigned char BlendAdditive = 2;
constexpr unsigned char BlendOff = 0xFF;

// Chunk draws of the sprite batch: vertices in client memory, indices from elementBuffer.
void drawTexturedElements(unsigned int texture, const void *vertices, unsigned int elementBuffer, int indexCount,
                          unsigned char blend, bool strip, bool alphaTest, bool depthPass);
void drawColoredElements(unsigned int texture, const void *vertices, unsigned int elementBuffer, int indexCount,
                         unsigned char blend, bool strip, bool alphaTest, bool depthPass, const ColorKey &key);
void drawVertexColoredElements(unsigned int texture, const void *vertices, unsigned int elementBuffer, int indexCount,
                               unsigned char blend, bool depthPass);

} // namespace opengles
