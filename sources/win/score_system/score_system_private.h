// The desktop back end of the score system: a login from the configuration and save files in a
// folder under the user's local application data.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/bytestring.h"
#include "score_system/base_score_system_private.h"

namespace detail {

class ScoreSystemPrivate : public BaseScoreSystemPrivate {
public:
  ScoreSystemPrivate(ScoreSystem *owner, const STRING &programName);
  ~ScoreSystemPrivate() override;

  // Sets the save folder (the settings store has loaded by now), then reads the slot index.
  void init() override;
  void deinit() override;
  void login() override;
  bool isLoggedIn() const override { return !playerId_.isEmpty(); }
  bool isSignedIn() const override { return isLoggedIn(); }
  const STRING &getPlayerId() const override { return playerId_; }
  void saveScores(const STRING &leaderboardId, std::int32_t score) override;
  void updateAchievement(const STRING &achievementId, std::uint8_t value) override;
  void showLeaderboard(const STRING &leaderboardId) override;
  void showAchievements() override;
  void showDefaultUI() override;
  void resetAchievements() override;
  void registerLeaderboard(const STRING &, const STRING &) override {}
  void setVariable(const STRING &name, std::int32_t value) override;
  void commitPermanetVariables() override;
  bool loadSnapshot() override;
  void saveSnapshot(const std::shared_ptr<BaseStream> &dump, const STRING &snapshotId) override;
  bool fetchSnapshot() override;
  bool isSnapshotSupported() const override { return true; }
  void pushSnapshot() override {}
  bool snapshotFlag() const override { return false; }
  void setSaveSlot(std::int32_t slot) override;
  std::int32_t getSaveSlot() const override { return saveSlotIndex_.load(); }
  void loadLocalSaveSlotMetaData(std::int32_t slot) override;
  bool shutdown() override;
  STRING getDeviceId() override;

  static STRING slotFileName(std::int32_t slot);
  static STRING metadataFileName() { return STRING("metadata.dat"); }
  // Whether a "local.store.id" may name the save folder: 64 upper-case hexadecimal digits.
  static bool isStoreId(const STRING &id);

  const STRING &saveFolder() const { return saveFolder_; }
  STRING currentSlotFile() const;
  bool isShutDown() const { return shutDown_.load(); }

  // Pool tasks.
  void onLocalFileReadAsync();
  int loadSnapshotAsync();
  void writeSaveFileAsync(const std::shared_ptr<std::string> &contents, std::uint64_t sequence);
  void onLocalLoadSaveSlotMetaDataAsync(const STRING &path, int size, std::int32_t slot);

  // Replaces a file whole: "<name>.tmp" written and synced, the old file kept as "<name>.bak",
  // renamed into place, the folder synced. Any failure leaves the old file and answers false.
  static bool replaceFile(const std::string &path, const std::string &bytes);

private:
  void loadSaveSlotIndex();
  void saveMetadata();
  void completeLogin();
  void loginFinished(int code);
  void onLocalFileWriteAsync(bool ok);
  void setLastWritten(std::shared_ptr<std::string> contents);
  // The whole file, or false (with `size` as measured) when it is missing, empty or read short.
  static bool readWhole(const STRING &path, std::string &bytes, std::uint32_t &size);
  // Whether the dump after the id line passes the settings store's check.
  bool dumpIsSound(const std::string &file) const;

  STRING programName_;
  mutable std::mutex mutex_;
  std::shared_ptr<std::string> lastWrittenContents_;
  // Saves in the order they were made; a write overtaken by a later save's is skipped, so an older
  // save never replaces a newer one on disk.
  std::uint64_t saveSequence_ = 0;
  std::mutex writeMutex_;
  std::uint64_t writtenSequence_ = 0;
  STRING saveFolder_;
  std::atomic<std::int32_t> saveSlotIndex_{-1};
  STRING currentSlotFile_{"autosave.dat"};
  STRING playerId_;
  bool loginInProgress_ = false;
  std::unique_ptr<BaseStream> lastReadSaveFile_;
  std::atomic<bool> shutDown_{false};
};

} // namespace detail
