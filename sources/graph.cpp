// The renderer front's library-independent state.
#include "graph.h"

namespace {
// Holds the process's current renderer, a pointer the destructor clears only if it still names the
// dying object.
GRAPH *g_current = nullptr;
}

GRAPH::GRAPH() = default;

GRAPH::~GRAPH() {
  if (g_current == this)
    g_current = nullptr;
}

GRAPH *GRAPH::current() { return g_current; }

void GRAPH::setCurrent(GRAPH *graph) { g_current = graph; }

void GRAPH::StartEffect(int, int, int, int) {}
