// Two games play the demo level together: the test lobby server on loopback, each game in a window of
// its own on the private display, the peers speaking WebRTC. One game is killed mid-game; the other
// plays on.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo_colours.h"
#include "democontent/demo_coop.h"
#include "lobbyserver/server.h"
#include "support/error_records.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The session's agreed start: the game clock every participant starts from.
constexpr int StartTime = 3000;

// The rest of the line after each occurrence of `marker` (the logs are long: no regular expressions).
std::vector<std::string> linesAfter(const std::string &log, const std::string &marker) {
  std::vector<std::string> out;
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const std::size_t from = at + marker.size();
    out.push_back(log.substr(from, log.find('\n', from) - from));
  }
  return out;
}

// What a game's log tells of its session and its errors, without the frames' and the pings' lines: shown
// for both games when one of them does not reach a step of the meeting.
std::string sessionLines(const std::string &log) {
  std::string out;
  std::size_t from = 0;
  while (from < log.size()) {
    std::size_t end = log.find('\n', from);
    if (end == std::string::npos)
      end = log.size();
    const std::string_view line(log.data() + from, end - from);
    const bool told = line.find("Multiplayer:") != line.npos || line.find("WebRTC:") != line.npos ||
                      line.find("Coop: multiplayer") != line.npos || line.find("Perfomance") != line.npos ||
                      line.starts_with("[E]") || line.starts_with("[W]");
    const bool timing = line.find(" ping") != line.npos || line.find(" pong") != line.npos ||
                        line.find("round trip") != line.npos || line.find("[Verbose]") != line.npos ||
                        line.find("buffered") != line.npos;
    if (told && !timing)
      out.append(line).append("\n");
    from = end + 1;
  }
  return out;
}

// The number `format` reads (one %d) after each occurrence of `marker`.
std::vector<int> numbersOf(const std::string &log, const std::string &marker, const char *format) {
  std::vector<int> out;
  for (const std::string &line : linesAfter(log, marker)) {
    int n = 0;
    if (std::sscanf(line.c_str(), format, &n) == 1)
      out.push_back(n);
  }
  return out;
}

// The wall-clock time, in ms, of the log line that holds `at` (lines start "[D] hh:mm:ss.mmm - ").
// `last` is the time of the line before, read from the same log in order: a time that falls back by
// more than half a day has passed midnight.
long wallTime(const std::string &log, std::size_t at, long &last) {
  const std::size_t line = log.rfind('\n', at) + 1; // 0 on the first line
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(log.c_str() + line, "[%*c] %d:%d:%d.%d", &h, &m, &s, &ms) != 4)
    return last;
  constexpr long Day = 24L * 3600 * 1000;
  long now = ((h * 60L + m) * 60L + s) * 1000L + ms;
  while (now < last - Day / 2)
    now += Day;
  last = now;
  return now;
}

// The game time of the session's last tact, as its log says ("outTact begin CurrentTime = <ms>"); 0 before any.
int gameTime(const std::string &log) {
  static const std::string marker = "outTact begin CurrentTime = ";
  const std::size_t at = log.rfind(marker);
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + marker.size());
}

// One "Coop: sample" line: game time, kind, owner, position and animation, when it was written and where
// it stands in the log.
struct Sample {
  int time;
  std::string kind; // "hero" or "enemy"
  int owner, x, y, anim;
  long wall;
  std::size_t at;
};

std::vector<Sample> samplesOf(const std::string &log) {
  const std::string marker = "Coop: sample ";
  std::vector<Sample> out;
  long last = 0;
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const std::size_t from = at + marker.size();
    const std::string line = log.substr(from, log.find('\n', from) - from);
    Sample s{};
    char kind[16] = {};
    if (std::sscanf(line.c_str(), "%d %15s owner %d x %d y %d anim %d", &s.time, kind, &s.owner, &s.x, &s.y, &s.anim) ==
        6) {
      s.kind = kind;
      s.wall = wallTime(log, at, last);
      s.at = at;
      out.push_back(s);
    }
  }
  return out;
}

// When each tact of the session began (each logs "NetSpriteCollector::inTact begin"), in wall-clock ms.
std::vector<long> tactTimes(const std::string &log) {
  const std::string marker = "NetSpriteCollector::inTact begin";
  std::vector<long> out;
  long last = 0;
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    out.push_back(wallTime(log, at, last));
  return out;
}

// The longest time between two tacts that overlaps the wall-clock time from `from` to `to`: a frame's
// length, which a second's "Current FPS" would hide.
int longestTact(const std::vector<long> &tacts, long from, long to) {
  long longest = 0;
  auto it = std::lower_bound(tacts.begin(), tacts.end(), from);
  if (it != tacts.begin())
    --it;
  for (; it != tacts.end() && std::next(it) != tacts.end() && *it <= to; ++it)
    longest = std::max(longest, *std::next(it) - *it);
  return int(longest);
}

// The game time of each sample of the owner's hero, and whether a wave came out since the sample
// before it (its log line lies between the two). `samples` are the log's own.
struct Moment {
  int time;
  bool waveBefore;
};

std::vector<Moment> heroMoments(const std::string &log, const std::vector<Sample> &samples, int owner) {
  std::vector<Moment> out;
  std::size_t previous = 0;
  for (const Sample &s : samples) {
    if (s.kind != "hero" || s.owner != owner)
      continue;
    const std::size_t waveAt = log.find("Demo: wave ", previous);
    out.push_back({s.time, waveAt != std::string::npos && waveAt < s.at});
    previous = s.at;
  }
  return out;
}

std::vector<Sample> heroSamples(const std::string &log, int owner) {
  std::vector<Sample> out;
  for (const Sample &s : samplesOf(log))
    if (s.kind == "hero" && s.owner == owner)
      out.push_back(s);
  return out;
}

// One "Coop: hud" line that shows the play (the level logs its heads-up line as it changes): game time,
// the wave, the enemies left and the coins.
struct HudLine {
  int time, wave, left, coins;
};

std::vector<HudLine> hudLinesOf(const std::string &log) {
  std::vector<HudLine> out;
  for (const std::string &line : linesAfter(log, "Coop: hud ")) {
    HudLine h{};
    int coming = 0;
    if (std::sscanf(line.c_str(), "%d Wave %d of %*d enemies left: %d coins: %d", &h.time, &h.wave, &h.left,
                    &h.coins) == 4)
      out.push_back(h);
    // Before the first wave the line names the wave that is coming: none is in play yet.
    else if (std::sscanf(line.c_str(), "%d Wave %d of %*d is coming coins: %d", &h.time, &coming, &h.coins) == 3)
      out.push_back(h);
  }
  return out;
}

// The waves a game's lines name, each as often as it came.
std::vector<int> wavesShown(const std::vector<HudLine> &lines) {
  std::vector<int> out;
  for (const HudLine &h : lines)
    if (out.empty() || out.back() != h.wave)
      out.push_back(h.wave);
  return out;
}

// The count of net sprites a game held at each game time of the session, as its log says ("outTact begin
// CurrentTime = <ms>, ..., net sprites total = <n>"). Only the session's lines count: before its start each
// game runs the level on a clock of its own (A's from its earlier start, B's from its later one), and the
// guest may already hold the host's hero there, sent at the host's start before the guest's own; the start
// sets both clocks to the agreed time. A game's lines of the session are those after its own report of the
// start (the session's tact resets the clock before the replication's tact of the same frame).
std::map<int, int> sessionSpriteCounts(const std::string &log) {
  std::map<int, int> out;
  const std::size_t started = log.find(" session starting...");
  if (started == std::string::npos)
    return out;
  for (const std::string &line : linesAfter(log.substr(started), "outTact begin CurrentTime = ")) {
    int at = 0, count = 0;
    if (std::sscanf(line.c_str(), "%d,  timeFromStartup = %*d,  net sprites total = %d", &at, &count) == 2 &&
        at >= StartTime)
      out[at] = count;
  }
  return out;
}

// The two games' counts compared: wherever neither game's count changed for a second of the session around a
// moment of A's, the two counts at that moment are equal.
struct SpriteCounts {
  int compared = 0;
  std::vector<std::array<int, 3>> differing; // game time, A's count, B's count
};

SpriteCounts compareSpriteCounts(const std::string &logA, const std::string &logB) {
  const std::map<int, int> ofA = sessionSpriteCounts(logA), ofB = sessionSpriteCounts(logB);
  const auto steady = [](const std::map<int, int> &all, int at, int &value) {
    const auto from = all.lower_bound(at - 500), to = all.upper_bound(at + 500);
    if (from == to || from == all.begin() || to == all.end())
      return false;
    value = from->second;
    for (auto it = from; it != to; ++it)
      if (it->second != value)
        return false;
    return true;
  };
  SpriteCounts out;
  for (const auto &[at, count] : ofA) {
    int inA = 0, inB = 0;
    if (!steady(ofA, at, inA) || !steady(ofB, at, inB))
      continue;
    if (inA != inB)
      out.differing.push_back({at, inA, inB});
    ++out.compared;
  }
  return out;
}

// The demo's walking speeds (units per second) and the man's dying animation.
constexpr double HeroSpeed = 120.0;
constexpr double EnemySpeed = 55.0;
constexpr int DyingAnimation = 15;

// Samples of play, one every 800 ms of game time: 80 s of play.
constexpr std::size_t PlayedSamples = 100;

struct Player {
  std::string title;
  int index = -1;             // in the room
  std::size_t round = 0;      // where the log of the present start of the level begins
  std::size_t connection = 0; // its lobby connection among the server's
  GameFolder folder;
  std::unique_ptr<Game> game;
  std::unique_ptr<Window> window;
};

class Coop : public ::testing::Test {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    a.title = "Korvane co-op A";
    b.title = "Korvane co-op B";
    b.connection = 1;
  }

  // The part of the player's log since the present start of the level.
  static std::string roundLog(const Player &p) { return p.game->log().substr(p.round); }

  // Writes the player's folder, starts the game at its place on the display and starts the level from
  // the main menu with a click, as a person would; the level asks for a room once the lobby knows the player.
  void start(Player &p, int x) {
    democontent::CoopOptions options;
    options.title = p.title;
    options.lobbyUrl = server->url();
    options.authorityFile = server->caFile();
    options.config = {{"common/SettingsKey", settingsKeyText()}};
    ASSERT_EQ(democontent::writeCoop(p.folder.demo().string(), options), "");
    // 720 × 480: two windows side by side on the display.
    p.game = std::make_unique<Game>(p.folder, "1000=9;IDOK");
    ASSERT_TRUE(p.game->started());
    p.window = std::make_unique<Window>(p.title, 90s);
    ASSERT_TRUE(p.window->found()) << p.title << "\n" << p.game->log();
    ASSERT_TRUE(p.window->moveTo(x, 0));
    ASSERT_TRUE(startFromMenu(*p.game, *p.window)) << p.game->log();
    ASSERT_TRUE(p.game->waitForLog("Coop: logged in", 60s)) << p.game->log();
  }

  // The level started again from the main menu (its `nth` showing): the lobby, still open, sends no new
  // login, and the level asks it for a room all the same.
  void startAgain(Player &p, int nth) {
    p.round = p.game->log().size();
    ASSERT_TRUE(startFromMenu(*p.game, *p.window, nth)) << p.game->log();
    ASSERT_TRUE(lobbyHeard(p.connection, "CreateRoom", nth)) << p.title << "\n" << sessionLines(roundLog(p));
  }

  // Waits until the lobby has had `times` messages of the kind from the connection (A's is the first).
  bool lobbyHeard(std::size_t connection, const std::string &kind, int times) const {
    return server->waitFor(
        [&](const std::vector<lobbyserver::Connection> &all) {
          int n = 0;
          for (const auto &frame : connection < all.size() ? all[connection].frames : std::vector<std::string>{})
            n += frame.find("multiplayer.lobby.protocol." + kind) != std::string::npos;
          return n >= times;
        },
        30s);
  }

  // A opens the room, B joins it; both reach the started game and see the other's hero. The `nth` meeting
  // starts the level again in both games, A first, from the main menu each is back in.
  void meet(int nth = 1) {
    if (nth == 1) {
      server = std::make_unique<lobbyserver::Server>(
          lobbyserver::Options{lobby.root().string(), lobbyserver::Face::Lobby, 0, leaveNotices});
      ASSERT_NO_FATAL_FAILURE(start(a, 0));
    } else {
      ASSERT_NO_FATAL_FAILURE(startAgain(a, nth));
    }
    // A's room request is in before B asks, so that A is the room's first member and host.
    ASSERT_TRUE(lobbyHeard(a.connection, "CreateRoom", nth));
    if (nth == 1)
      ASSERT_NO_FATAL_FAILURE(start(b, 960));
    else
      ASSERT_NO_FATAL_FAILURE(startAgain(b, nth));
    for (Player *p : {&a, &b}) {
      ASSERT_TRUE(p->game->waitForLog(
          [p](const std::string &log) {
            return log.find("Coop: multiplayer_session_opened (1)", p->round) != std::string::npos;
          },
          90s))
          << a.title << "\n"
          << sessionLines(roundLog(a)) << b.title << "\n"
          << sessionLines(roundLog(b));
      const std::vector<int> at = numbersOf(roundLog(*p), "multiplayer_session_opened (1) at ", "%d");
      ASSERT_EQ(at.size(), 1u);
      EXPECT_GE(at[0], StartTime) << p->title;
      EXPECT_LT(at[0], StartTime + 1000) << p->title << ": the start is the agreed one";
      const std::vector<int> index = numbersOf(roundLog(*p), "multiplayer_session_opened (1) at ", "%*d index %d");
      ASSERT_EQ(index.size(), 1u);
      p->index = index[0];
    }
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(b.index, 1);
    // The lobby gave each a player id, which it keeps.
    // Each hero appears in the other's world as a remote sprite of its owner, within a second.
    for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      const std::string line = "Coop: remote hero of " + std::to_string(other->index) + " at ";
      const std::size_t from = self->round;
      ASSERT_TRUE(self->game->waitForLog(
          [&](const std::string &log) { return log.find(line, from) != std::string::npos; }, 30s))
          << self->title << "\n"
          << roundLog(*self);
      const std::vector<int> seen = numbersOf(roundLog(*self), "remote hero of ", "%*d at %d");
      ASSERT_FALSE(seen.empty());
      const std::vector<int> opened = numbersOf(roundLog(*self), "multiplayer_session_opened (1) at ", "%d");
      EXPECT_LE(seen[0], opened.at(0) + 1000) << self->title;
    }
  }

  // Both heroes in each window: the own one in the middle, where the camera holds it, the other beside it.
  // The screen is looked at until the game has drawn the other's replica where its owner left it.
  void expectTwoHeroes(Player &p) {
    const fs::path file = p.folder.demo() / "screenshot.png";
    const int x = p.window->x(), y = p.window->y(), w = p.window->width(), h = p.window->height();
    int middle = 0, all = 0, onIt = 0;
    const auto count = [&](const Picture &shot) {
      middle = shot.count(x + w / 2 - 40, y + h / 2 - 40, 80, 80, colours::heroBlue);
      all = shot.count(x, y, w, h, colours::heroBlue);
      // The host's enemies walk up to its hero and may stand on it.
      onIt = shot.count(x + w / 2 - 40, y + h / 2 - 40, 80, 80, colours::enemyRed);
      return (middle > 20 || onIt > 20) && all - middle > 20;
    };
    p.window->waitForShot(file, count, 30s);
    EXPECT_TRUE(middle > 20 || onIt > 20) << p.title << ": the own hero";
    EXPECT_GT(all - middle, 20) << p.title << ": the other's hero";
  }

  // The two heroes walk apart (each window gets its keys while it has the focus).
  void walkApart() {
    for (auto [p, key] : {std::pair{&a, "Left"}, std::pair{&b, "Right"}}) {
      ASSERT_TRUE(takeKeys(*p));
      p->window->key(key, true);
      ASSERT_TRUE(p->game->waitForLog("Demo: hero moved", 20s)) << p->game->log();
      // 600 ms of the game's own time: some 70 units, however slow the frames.
      const int from = gameTime(p->game->log());
      const bool walked = p->game->waitForLog([&](const std::string &log) { return gameTime(log) >= from + 600; }, 30s);
      p->window->key(key, false);
      ASSERT_TRUE(walked) << p->game->log();
    }
  }

  // Both heroes walk and fire in turn until each game has run 80 s of game time more (a sample every 800 ms
  // of it, however slow the frames): out and back, 2 s each, so that each walk spans whole samples; each
  // hero rests while the other walks. A walk stops short of the trees to either side, so that it goes its
  // whole length.
  void playTogether() {
    const std::size_t fromA = heroSamples(a.game->log(), a.index).size();
    const std::size_t fromB = heroSamples(b.game->log(), b.index).size();
    const auto done = [&] {
      return heroSamples(a.game->log(), a.index).size() >= fromA + PlayedSamples &&
             heroSamples(b.game->log(), b.index).size() >= fromB + PlayedSamples;
    };
    for (int round = 0; round < 200 && !done(); ++round) {
      Player &p = round % 2 == 0 ? a : b;
      // Each walks away from the other first and then back, so that they never meet.
      const bool outward = (round / 2) % 2 == 0;
      const char *way = (&p == &a) == outward ? "Left" : "Right";
      p.window->pointerTo(p.window->width() / 2, p.window->height() / 4);
      ASSERT_TRUE(p.window->focus());
      p.window->key(way, true);
      p.window->key("space", true);
      std::this_thread::sleep_for(2000ms);
      p.window->key("space", false);
      p.window->key(way, false);
      std::this_thread::sleep_for(600ms);
    }
    ASSERT_TRUE(done()) << "80 s of play";
  }

  // Each sample of the other's hero lies where its owner had it at the same game time (between the
  // owner's two samples around it): within 2 units at rest (once the replica's delay has passed since the
  // owner's first sample), and within speed × (100 ms + the longest frames) + 2 units while it walks. Where the owner
  // covered nine tenths and more of what its speed reaches between its two samples (a straight walk), its position in
  // between is the interpolated one, give or take the stand the rest of the time allows. Where it walked for part of
  // that time only (slow frames make the samples further apart than a walk is long), it was no further from each of the
  // two samples than its speed takes it in the time between. Returns the {at rest, walking} samples compared.
  static std::pair<int, int> compareHeroReplicas(const Player &self, const Player &owner) {
    const std::string selfLog = self.game->log(), ownerLog = owner.game->log();
    const std::vector<Sample> own = heroSamples(ownerLog, owner.index);
    const std::vector<long> selfTacts = tactTimes(selfLog), ownerTacts = tactTimes(ownerLog);
    int resting = 0, interpolated = 0, bounded = 0;
    for (const Sample &replica : heroSamples(selfLog, owner.index)) {
      std::size_t i = 0;
      while (i + 1 < own.size() && own[i + 1].time < replica.time)
        ++i;
      if (i + 1 >= own.size() || own[i].time > replica.time)
        continue;
      const Sample &before = own[i], &after = own[i + 1];
      const int span = std::max(1, after.time - before.time);
      const double f = double(replica.time - before.time) / span;
      // 100 ms holds 60 frames a second. On a loaded machine the owner's frame that took the position
      // and the frame that shows the replica may each be longer: their lengths around that moment are
      // added.
      const long ownerWall = before.wall + long(f * double(after.wall - before.wall));
      const int frames = longestTact(selfTacts, replica.wall - 500, replica.wall) +
                         longestTact(ownerTacts, ownerWall - 500, ownerWall);
      const double lag = HeroSpeed * (100 + frames) / 1000.0 + 2.0;
      if (before.x == after.x && before.y == after.y) {
        // The owner may have stopped just as it took the first sample: until the replica's delay has
        // passed, the replica may still be walking up to it.
        const double settling = HeroSpeed * std::max(0, 100 + frames - (replica.time - before.time)) / 1000.0;
        EXPECT_LE(std::hypot(replica.x - before.x, replica.y - before.y), 2.0 + settling)
            << self.title << " at rest at " << replica.time << " (frames of " << frames << " ms)";
        ++resting;
        continue;
      }
      const double walked = std::hypot(after.x - before.x, after.y - before.y), reach = HeroSpeed * span / 1000.0;
      if (walked >= 0.9 * reach) {
        // The owner may have stood for what its speed leaves of the span, before or after the walk: at a
        // fraction f of the span it was at most max(f, 1 - f) of that short of, or ahead of, the interpolation.
        const double x = before.x + f * (after.x - before.x), y = before.y + f * (after.y - before.y);
        const double stood = std::max(f, 1.0 - f) * std::max(0.0, reach - walked);
        EXPECT_LE(std::hypot(replica.x - x, replica.y - y), lag + stood)
            << self.title << " walking at " << replica.time << " (frames of " << frames << " ms, " << stood
            << " units for a stand)";
        ++interpolated;
        continue;
      }
      for (const Sample *end : {&before, &after})
        EXPECT_LE(std::hypot(replica.x - end->x, replica.y - end->y),
                  HeroSpeed * std::abs(replica.time - end->time) / 1000.0 + lag)
            << self.title << " walking at " << replica.time << " (part of the time between " << before.time << " and "
            << after.time << ")";
      ++bounded;
    }
    std::printf("%s: replicas of the other's hero compared at rest: %d, walking: %d interpolated, %d bounded\n",
                self.title.c_str(), resting, interpolated, bounded);
    return {resting, interpolated + bounded};
  }

  // Each replica of an enemy (the host makes them all) lies near one of the host's enemies at the same
  // game time. The samples name no enemy, so the host's samples just before and just after bound where
  // each can be at its speed, with 100 ms and 2 units more (the reach). A wave that came out between those
  // two samples may have enemies in neither (born after the first, killed before the second): replicas
  // in such a span are left out. Returns the samples compared.
  static int compareEnemyReplicas(const Player &guest, const Player &host) {
    std::map<int, std::vector<Sample>> byTime;
    const std::string hostLog = host.game->log();
    const std::vector<Sample> hostSamples = samplesOf(hostLog);
    for (const Sample &s : hostSamples)
      // A dying enemy has left the replication already: its replica is compared with it all the same.
      if (s.kind == "enemy")
        byTime[s.time].push_back(s);
    const std::vector<Moment> moments = heroMoments(hostLog, hostSamples, host.index);
    int compared = 0, beyond = 0, leftOut = 0;
    for (const Sample &replica : samplesOf(guest.game->log())) {
      // A dying replica stays where its owner's death found it.
      if (replica.kind != "enemy" || replica.owner != host.index || replica.anim == DyingAnimation)
        continue;
      const auto after = std::lower_bound(moments.begin(), moments.end(), replica.time,
                                          [](const Moment &m, int t) { return m.time < t; });
      if (after == moments.begin() || after == moments.end())
        continue;
      if (after->waveBefore) {
        ++leftOut;
        continue;
      }
      double excess = 1e9;
      for (const int t : {std::prev(after)->time, after->time}) {
        const double reach = EnemySpeed * (std::abs(replica.time - t) + 100) / 1000.0 + 2.0;
        for (const Sample &own : byTime[t])
          excess = std::min(excess, std::hypot(replica.x - own.x, replica.y - own.y) - reach);
      }
      if (excess > 0) {
        std::printf("%s: enemy replica at %d,%d at %d lies %.1f units beyond the reach\n", guest.title.c_str(),
                    replica.x, replica.y, replica.time, excess);
        ++beyond;
      }
      ++compared;
    }
    std::printf("enemy replicas compared: %d, beyond the reach: %d, left out after a wave: %d\n", compared, beyond,
                leftOut);
    // A replica set down where it overlaps a sprite that stops it in the guest's world (another enemy's
    // replica, the two updated from samples a little apart; the guest's heroes stop none) is pushed out by
    // both half sizes on its movement step after the update, until an update finds it clear. On a loaded
    // machine, where the two worlds differ more, a sample may catch a replica so; nineteen in twenty must
    // lie within.
    EXPECT_LE(beyond * 20, compared) << "at most one in twenty beyond the reach";
    return compared;
  }

  // Both games hold the same replicated sprites in the session (`compareSpriteCounts`).
  void expectSameSprites() {
    const SpriteCounts counts = compareSpriteCounts(roundLog(a), roundLog(b));
    for (const auto &[at, inA, inB] : counts.differing)
      ADD_FAILURE() << "net sprites at " << at << ": inA " << inA << ", inB " << inB;
    std::printf("net sprite counts compared at %d moments of the session\n", counts.compared);
    EXPECT_GT(counts.compared, 0) << "moments when both games held their sprites steady";
  }

  // The stayer hears at once that the other player has gone (the lobby's notice, or its own connection
  // within 10 s), and the departed hero, no longer the replication's, plays its dying animation there (the
  // level logs each change of the other's hero's animation).
  static void expectGone(const Player &stayer, const Player &gone) {
    const std::string left = "Coop: multiplayer_session_participant_left (" + std::to_string(gone.index) + ")";
    ASSERT_TRUE(stayer.game->waitForLog(
        [&](const std::string &log) { return log.find(left, stayer.round) != std::string::npos; }, 10s))
        << stayer.title << "\n"
        << sessionLines(roundLog(stayer));
    EXPECT_EQ(occurrences(roundLog(stayer), "Multiplayer: Left user with index:" + std::to_string(gone.index)), 1);
    const std::string dying = "Coop: remote hero anim " + std::to_string(DyingAnimation) + " owner -1 at ";
    EXPECT_TRUE(stayer.game->waitForLog(
        [&](const std::string &log) {
          const std::size_t at = log.find("Multiplayer: Left user with index:", stayer.round);
          return at != std::string::npos && log.find(dying, at) != std::string::npos;
        },
        10s))
        << gone.title << "'s hero dying on " << stayer.title;
  }

  // The player's window takes the keys. The pointer rests on it too: without a window manager the focus
  // may follow it.
  static bool takeKeys(const Player &p) {
    p.window->pointerTo(p.window->width() / 2, p.window->height() / 4);
    return p.window->focus();
  }

  // The player leaves the level with Esc for the main menu (its `nth` showing), and with it the room: the
  // lobby hears it leave (the connection's `nth` LeaveRoom).
  void leaveWithEsc(Player &p, int nth) {
    ASSERT_TRUE(takeKeys(p));
    ASSERT_TRUE(pressUntil(*p.game, *p.window, "Escape", "Demo: back to the menu", nth)) << roundLog(p);
    ASSERT_TRUE(p.game->waitForLogCount("Demo: main menu", nth + 1, 60s)) << roundLog(p);
    EXPECT_TRUE(lobbyHeard(p.connection, "LeaveRoom", nth)) << p.title << " is in no room";
  }

  // The player fires round about until `done` or 40 turns: it walks each way in turn and its aim (the
  // pointer) turns through the eight directions, since an enemy keeps its place beside the hero and
  // auto-aim takes only one inside the aim's cone.
  static bool fireRoundAbout(Player &p, const std::function<bool(const std::string &)> &done) {
    static const int aim[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    EXPECT_TRUE(takeKeys(p));
    for (int turn = 0; turn < 40; ++turn) {
      const char *way = std::array{"Left", "Up", "Right", "Down"}[std::size_t(turn % 4)];
      const auto [x, y] = aim[turn % 8];
      p.window->pointerTo(p.window->width() / 2 + 160 * x, p.window->height() / 2 + 160 * y);
      p.window->key(way, true);
      p.window->key("space", true);
      std::this_thread::sleep_for(300ms);
      p.window->key(way, false);
      const bool reached = p.game->waitForLog(done, 1200ms);
      p.window->key("space", false);
      if (reached)
        return true;
    }
    return false;
  }

  // The window closed: a normal end of game, the heroes' game items ending with the level script still there
  // to answer them.
  static void closeAndExpectCleanEnd(Player &p, bool withoutErrors = true) {
    EXPECT_TRUE(p.window->requestClose());
    EXPECT_EQ(p.game->wait(60s), 0) << p.title << "\n" << p.game->stderrText();
    expectNoFaultsAtExit(*p.game);
    if (withoutErrors)
      expectNoErrorRecords(*p.game);
  }

  // B is killed without a word; A finds it gone within 10 s, its hero dies on A, and A plays on.
  void killGuestAndPlayOn() {
    const int wavesBefore = occurrences(a.game->log(), "Demo: wave ");
    ASSERT_TRUE(b.game->signal(SIGKILL));
    EXPECT_EQ(b.game->wait(10s), 128 + SIGKILL);
    ASSERT_NO_FATAL_FAILURE(expectGone(a, b));
    // A plays on until the next wave comes.
    EXPECT_TRUE(fireRoundAbout(a, [&](const std::string &log) {
      return occurrences(log, "Demo: wave ") > wavesBefore;
    })) << a.game->log();
    EXPECT_EQ(
        occurrences(a.game->log(), "Coop: multiplayer_session_participant_left (" + std::to_string(b.index) + ")"), 1);
    // (Without the lobby's notice the host's own connection reports the dead peer: a record of its own.)
    closeAndExpectCleanEnd(a, leaveNotices);
    // Each stored the player id its login gave it; B's store was written while it ran.
    for (const Player *p : {&a, &b})
      EXPECT_FALSE(storedStrings(p->folder.configHome(), {"self.multiplayer.player-id"})
                       .at("self.multiplayer.player-id")
                       .empty())
          << p->title;
    // The login and the join leave no error record either.
    for (const char *text : {"No lobby connection available", "importantMissingCreationTickPacketFor incorrect"})
      EXPECT_EQ(a.game->log().find(text), std::string::npos) << text;
  }

  // The two play a wave together: A fires until both heads-up lines, counted from this start of the level,
  // show the same wave and the same coins gained, a coin and more (each kill a coin to both). The first
  // wave either line names since this start is wave 1.
  void playAWave() {
    const auto gained = [](const Player &p, HudLine &now) {
      const std::vector<HudLine> lines = hudLinesOf(roundLog(p));
      if (lines.empty())
        return -1;
      now = lines.back();
      return lines.back().coins - lines.front().coins;
    };
    const auto alike = [&](const std::string &) {
      HudLine ofA{}, ofB{};
      const int gainA = gained(a, ofA), gainB = gained(b, ofB);
      return gainA > 0 && gainA == gainB && ofA.wave == ofB.wave;
    };
    const bool together = fireRoundAbout(a, alike);
    HudLine ofA{}, ofB{};
    EXPECT_TRUE(together) << "coins gained: A " << gained(a, ofA) << " in wave " << ofA.wave << ", B " << gained(b, ofB)
                          << " in wave " << ofB.wave;
    for (const Player *p : {&a, &b}) {
      const std::vector<int> waves = wavesShown(hudLinesOf(roundLog(*p)));
      const auto first = std::find_if(waves.begin(), waves.end(), [](int w) { return w > 0; });
      ASSERT_NE(first, waves.end()) << p->title;
      EXPECT_EQ(*first, 1) << p->title << ": the waves from the first";
    }
  }

  // Each game's heads-up line names the wave the host has in play while enemies walk (1 to 3, also once
  // the waves begin again), the guest's the same waves in the same order; each player's coins grow, the
  // guest's with the team's kills (the host's, and the host's quest reward).
  void expectHeadsUpLines() {
    // The guest's log first: whatever it shows, the host had done before.
    const std::string guestLog = b.game->log(), hostLog = a.game->log();
    for (const auto &[p, log] : {std::pair{&a, &hostLog}, std::pair{&b, &guestLog}}) {
      const std::vector<HudLine> lines = hudLinesOf(*log);
      ASSERT_FALSE(lines.empty()) << p->title;
      int walking = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const HudLine &h = lines[i];
        if (h.left > 0) {
          EXPECT_GE(h.wave, 1) << p->title << " at " << h.time << " with " << h.left << " enemies";
          EXPECT_LE(h.wave, 3) << p->title << " at " << h.time;
          ++walking;
        }
        if (i > 0) {
          EXPECT_GE(h.coins, lines[i - 1].coins) << p->title << " at " << h.time;
        }
      }
      EXPECT_GT(walking, 0) << p->title << ": lines while enemies walk";
      EXPECT_GT(lines.back().coins, 0) << p->title;
    }
    const std::vector<int> host = wavesShown(hudLinesOf(hostLog)), guest = wavesShown(hudLinesOf(guestLog));
    const auto print = [](const std::vector<int> &waves) {
      std::string out;
      for (const int w : waves)
        out += std::to_string(w) + " ";
      return out;
    };
    std::printf("waves shown: host %s, guest %s\n", print(host).c_str(), print(guest).c_str());
    EXPECT_GE(host.size(), 5u) << "the waves begun again";
    ASSERT_LE(guest.size(), host.size());
    EXPECT_LE(host.size() - guest.size(), 1u) << "the guest a wave behind at most";
    EXPECT_TRUE(std::equal(guest.begin(), guest.end(), host.begin()))
        << "host " << print(host) << ", guest " << print(guest);
    const int guestKills = occurrences(guestLog, "Demo: enemy killed");
    EXPECT_GT(guestKills, 0);
    EXPECT_LE(guestKills, occurrences(hostLog, "Demo: enemy killed"));
    EXPECT_EQ(hudLinesOf(guestLog).back().coins, guestKills) << "a coin a kill";
  }

  // Every second's traffic to the peer stays within 80 KB.
  static void expectBandwidth(const Player &p) {
    const std::vector<int> out = numbersOf(p.game->log(), "Net Packets last second in = ", "%*d, out = %d");
    EXPECT_FALSE(out.empty()) << p.title;
    for (int bytes : out)
      EXPECT_LE(bytes, 81920) << p.title;
  }

  bool leaveNotices = true;
  GameFolder lobby;
  std::unique_ptr<lobbyserver::Server> server;
  Player a, b;
};

// They play together for 80 s of game time; the lobby's leave notice tells A that B has gone.
TEST_F(Coop, TwoPlayersPlayTogetherAndTheHostPlaysOnWhenTheGuestIsKilled) {
  ASSERT_NO_FATAL_FAILURE(meet());
  ASSERT_NO_FATAL_FAILURE(walkApart());
  expectTwoHeroes(a);
  expectTwoHeroes(b);
  ASSERT_NO_FATAL_FAILURE(playTogether());
  // Two more samples of both heroes at rest.
  for (Player *p : {&a, &b}) {
    const std::size_t seen = samplesOf(p->game->log()).size();
    ASSERT_TRUE(p->game->waitForLog([&](const std::string &log) { return samplesOf(log).size() >= seen + 4; }, 30s));
  }
  for (auto [self, owner] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    const auto [resting, walking] = compareHeroReplicas(*self, *owner);
    EXPECT_GT(resting, 0) << self->title << ": replicas compared at rest";
    EXPECT_GT(walking, 0) << self->title << ": replicas compared walking";
  }
  EXPECT_GT(compareEnemyReplicas(b, a), 0) << "enemy replicas compared";
  expectHeadsUpLines();
  expectSameSprites();
  expectBandwidth(a);
  expectBandwidth(b);
  killGuestAndPlayOn();
}

// Both leave with Esc, each back in the menu and in no room; started again, they meet in a new room and
// play as the first time.
TEST_F(Coop, BothLeaveWithEscAndMeetAgainInANewRoom) {
  ASSERT_NO_FATAL_FAILURE(meet());
  ASSERT_NO_FATAL_FAILURE(playAWave());
  ASSERT_NO_FATAL_FAILURE(leaveWithEsc(a, 1));
  ASSERT_NO_FATAL_FAILURE(expectGone(b, a));
  ASSERT_NO_FATAL_FAILURE(leaveWithEsc(b, 1));
  ASSERT_NO_FATAL_FAILURE(meet(2));
  ASSERT_NO_FATAL_FAILURE(playAWave());
  for (Player *p : {&a, &b})
    closeAndExpectCleanEnd(*p);
}

// The host leaves with Esc: the guest hears it at once, sees its hero die and plays on as the host, its
// own waves coming and its fire killing their enemies.
TEST_F(Coop, TheGuestPlaysOnAsHostWhenTheHostLeavesWithEsc) {
  ASSERT_NO_FATAL_FAILURE(meet());
  ASSERT_NO_FATAL_FAILURE(leaveWithEsc(a, 1));
  ASSERT_NO_FATAL_FAILURE(expectGone(b, a));
  EXPECT_TRUE(b.game->waitForLog("Multiplayer: Host changed: 0 => 1", 10s)) << sessionLines(roundLog(b));
  // A kill of an enemy of a wave B made itself: only B's fire kills those.
  const std::size_t from = b.game->log().size();
  const auto killedInOwnWave = [from](const std::string &log) {
    const std::size_t wave = log.find("Demo: wave ", from);
    return wave != std::string::npos && log.find("Demo: enemy killed", wave) != std::string::npos;
  };
  EXPECT_TRUE(fireRoundAbout(b, killedInOwnWave)) << sessionLines(b.game->log().substr(from));
  // Its line goes on: it names the wave in play and the coins the kills paid.
  const std::vector<HudLine> lines = hudLinesOf(b.game->log().substr(from));
  const std::vector<HudLine> before = hudLinesOf(b.game->log().substr(0, from));
  ASSERT_FALSE(lines.empty());
  ASSERT_FALSE(before.empty()) << "B's line before A left";
  EXPECT_GE(lines.back().wave, 1);
  EXPECT_GT(lines.back().coins, before.back().coins);
  for (Player *p : {&b, &a})
    closeAndExpectCleanEnd(*p);
}

// The net sprite check on logs written here, as the games write them: a count either game held before its own
// start of the session is never compared, and a sprite one game holds through the session and the other never
// gets is found.
TEST(CoopLogs, NetSpritesAreComparedOnlyWithinTheSession) {
  // Lines every 50 ms of game time from `from` to `to`, holding `before` net sprites until `change` and
  // `after` from then on; the session's start line first where `starting` names the game's role.
  const auto lines = [](int from, int to, int change, int before, int after, const char *starting = nullptr) {
    std::string log;
    if (starting)
      log += std::string("[D] 15:07:46.825 - [thread_2] Multiplayer: ") + starting + " session starting...\n";
    for (int at = from; at <= to; at += 50)
      log += "[D] 15:07:46.633 - [thread_2] NetSpriteCollector::outTact begin CurrentTime = " + std::to_string(at) +
             ",  timeFromStartup = " + std::to_string(at + 700) +
             ",  net sprites total = " + std::to_string(at < change ? before : after) + "\n";
    return log;
  };
  struct Case {
    const char *name;
    std::string a, b;
    bool differ;
  };
  const Case cases[] = {
      // B got A's hero (sent at A's start) a second before its own start, on its own clock.
      {"the guest holds the host's hero before its own start",
       lines(1500, 2950, 9999, 0, 0) + lines(3000, 8000, 3100, 0, 2, "host"),
       lines(1000, 2950, 2000, 0, 1) + lines(3000, 8000, 3100, 1, 2, "user"), false},
      {"an enemy the guest never gets", lines(1500, 2950, 9999, 0, 0) + lines(3000, 8000, 4000, 2, 3, "host"),
       lines(1000, 2950, 9999, 0, 0) + lines(3000, 8000, 4000, 2, 2, "user"), true},
  };
  for (const Case &c : cases) {
    const SpriteCounts counts = compareSpriteCounts(c.a, c.b);
    EXPECT_GT(counts.compared, 0) << c.name;
    EXPECT_EQ(!counts.differing.empty(), c.differ)
        << c.name << ": first at " << (counts.differing.empty() ? 0 : counts.differing[0][0]);
  }
}

// Without the lobby's notice A finds the dead peer through its own connection.
TEST_F(Coop, TheHostFindsAGuestKilledWithoutTheLobbysNotice) {
  leaveNotices = false;
  ASSERT_NO_FATAL_FAILURE(meet());
  killGuestAndPlayOn();
}

} // namespace
} // namespace e2e
