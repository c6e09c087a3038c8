// The demo level's enemies over the whole field: the cases of the sweep (where the heroes stand or walk, the frame
// length, solo or co-op), one game each on a fixed clock, and the faults each enemy showed there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

namespace sweep {

// What the sweep counts: an enemy that did one of these, once per enemy and wave (a pair of enemies once).
enum Column {
  // Neither beside a hero nor waiting outside the places, standing, 20 s after the wave came and the heroes stood.
  Late,
  // Waiting outside the places while a place beside a hero was free.
  WaitsBesideAFreePlace,
  // Moved more than 2 units in 1.5 s, or left the hero, within 20 s of having come (or of waiting, standing).
  LeftItsPlace,
  // Overlapped a hero for longer than a walking hero takes to pass it.
  OnAHero,
  // Overlapped another enemy for a second or more.
  OnAnEnemy,
  // In the hedge, a house or a tree: out of the player's sight or reach.
  InAnObstacle,
  // The wave did not end, or the next did not come, once its enemies were shot.
  WaveStuck,
  // Co-op: the guest's replica away from the host's enemy for longer than the next update takes.
  ReplicaApart,
  // Co-op: the guest shows an enemy over a hero where the host's enemy is not.
  GuestOverAHero,
  // A run-time error of the level's script in a game's log: once per record text.
  ScriptError,
  Columns
};

const char *columnName(Column c);

// A walk of the hero: the points it walks to in turn with the arrow keys, setting off `delayMs` after its wave
// came (negative: before, once the wave before it was shot).
struct Walk {
  std::vector<VECTOR> points;
  std::int32_t delayMs = 0;
};

enum class Kind { Standing, Walking, Coop };

// Co-op: how the other player's hero (B) moves. It stands `other` from A, whatever A does; walks round A, `other`
// from it on each axis; follows A, heading for `other` from it; or walks its own walks, from `other` from A's spot.
enum class Other { Beside, Round, Follows, Walks };

struct Case {
  std::string group; // the table's row
  std::string name;
  Kind kind = Kind::Standing;
  // Frame length; 0: each frame 16 to 25 ms (seeded), as a busy machine's normal frames come.
  std::uint32_t frameMs = 16;
  std::uint32_t seed = 1;
  // Where the host's hero (A) stands as wave 1 comes, and its walk in each wave (none: it stands).
  VECTOR spot;
  std::array<Walk, 3> walks;
  // Co-op: where the other player's hero (B) is from A, and how it moves.
  VECTOR other;
  Other otherMoves = Other::Beside;
  std::array<Walk, 3> otherWalks;
};

// What one case found: a count per column, the enemies and waves looked at, and a line for each of the first
// faults.
struct Findings {
  std::array<int, Columns> counts{};
  int enemies = 0;
  int waves = 0;
  std::vector<std::string> examples;
  void add(Column c, const std::string &what);
};

// The cases: every one, or the fixed sample CI runs. Both need the level loaded (to know where a walker fits).
std::vector<Case> wholeField();
std::vector<Case> sample();

// Plays one case in this process (the level written once into the current folder). Call it under
// ASSERT_NO_FATAL_FAILURE.
void run(const Case &c, Findings &out);

// The table: a row per group, a column per fault; the first examples under it.
std::string table(const std::vector<Case> &cases, const std::vector<Findings> &found);

} // namespace sweep
