// Per-worker buffers of frame-set drawing: palette tables and depth scratch, one per pool worker.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

// A square 16-bit depth scratch, `side` entries per row.
struct DepthScratch {
  std::vector<std::uint16_t> depth;
  int side = 0;
};

// Refills the palette-table map with one zeroed 256-entry table per worker unless every worker
// already has one. Called on the game-loop thread before tile tasks are queued.
void ensurePaletteTables(const std::vector<std::thread::id> &workers);
// The calling thread's palette table, or null when it has none.
std::uint32_t *threadPaletteTable();
// The calling thread's table, or a table of the calling thread's own for threads without one.
std::uint32_t *paletteTableForThisThread();

// Gives the first min(limit, workers) workers a side × side scratch unless each already has one.
void ensureDepthScratch(const std::vector<std::thread::id> &workers, int limit, int side);
// The calling thread's scratch, or null when it has none.
DepthScratch *threadDepthScratch();
// Number of threads with a palette table and with a depth scratch.
std::size_t paletteTableCount();
std::size_t depthScratchCount();
