// The OpenGL ES renderer object.
#pragma once

#include "graph.h"

class OpenGLES : public GRAPH {
public:
  OpenGLES();
  ~OpenGLES() override;

  bool init() override;
  void release() override {}
  bool preTact() override;
  void postTact(int present) override;
};
