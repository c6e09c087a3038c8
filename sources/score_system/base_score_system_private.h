// The score system's platform back end: account, leaderboards, achievements and the save files.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bytestring.h"
#include "core/pimpl.h"

class BaseStream;
class ScoreSystem;

namespace detail {

class BaseScoreSystemPrivate : public Private<ScoreSystem> {
public:
  explicit BaseScoreSystemPrivate(ScoreSystem *owner) : Private<ScoreSystem>(owner) {}
  ~BaseScoreSystemPrivate() override = default;

  virtual void init() = 0;
  virtual void deinit() = 0;
  virtual void login() = 0;
  virtual bool isLoggedIn() const = 0;
  virtual bool isSignedIn() const = 0;
  virtual const STRING &getPlayerId() const = 0;
  virtual void saveScores(const STRING &leaderboardId, std::int32_t score) = 0;
  virtual void updateAchievement(const STRING &achievementId, std::uint8_t value) = 0;
  virtual void showLeaderboard(const STRING &leaderboardId) = 0;
  virtual void showAchievements() = 0;
  virtual void showDefaultUI() = 0;
  virtual void resetAchievements() = 0;
  virtual void registerLeaderboard(const STRING &name, const STRING &id) = 0;
  virtual void setVariable(const STRING &name, std::int32_t value) = 0;
  virtual void commitPermanetVariables() = 0;
  // Hands the last fetched save file (or nothing) to the owner's onDumpLoaded on a worker.
  virtual bool loadSnapshot() = 0;
  // On the worker that made the dump. The id was taken on the game loop when the save began.
  virtual void saveSnapshot(const std::shared_ptr<BaseStream> &dump, const STRING &snapshotId) = 0;
  virtual bool fetchSnapshot() = 0;
  virtual bool isSnapshotSupported() const = 0;
  virtual void pushSnapshot() = 0;
  virtual bool snapshotFlag() const = 0;
  virtual void setSaveSlot(std::int32_t slot) = 0;
  virtual std::int32_t getSaveSlot() const = 0;
  virtual void loadLocalSaveSlotMetaData(std::int32_t slot) = 0;
  virtual bool shutdown() = 0;
  // On the game-loop thread: it reads the total time.
  virtual STRING getDeviceId() = 0;
};

} // namespace detail
