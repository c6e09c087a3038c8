// AutoAim: picks the sprite the local hero's gun aims at, by target class, priority, distance and cone.
#pragma once

#include <cstdint>
#include <memory>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/vector.h"

class SPRITE;
class VID;

class AutoAim : public core::AutoSingleton<AutoAim>, public core::AbstractComponent {
public:
  enum TargetClass : int { None = -1, Monster = 0, Box = 1, Barrel = 2, Player = 3 };
  static constexpr float EmptyDistance = 99999.0f;

  struct Slot {
    SPRITE *sprite = nullptr;
    float distance = EmptyDistance;
  };
  // Nearest in any direction and nearest inside the cone.
  struct Candidates {
    Slot any;
    Slot cone;
  };

  AutoAim();
  ~AutoAim() override;

  // The per-tact search and choice.
  virtual void tact();
  void loadSettings();
  static int targetClass(const SPRITE *sprite);
  int priorityOf(int targetClass) const;
  float firingRange() const;
  void chooseTarget();
  // Firing in a wanted direction with manual aiming: a cone candidate there becomes the target.
  bool canTarget(std::uint8_t direction);
  void setAimPoint(std::uint8_t direction);

  // The slots of a class (0 … 3); empty slots for any other number.
  Candidates &candidates(int targetClass);
  SPRITE *result() const { return result_.sprite; }
  float resultDistance() const { return result_.distance; }
  bool coneTaken() const { return coneTaken_; }
  VECTOR2 aimPoint() const { return aimPoint_; }
  std::uint8_t currentHalfAngle() const { return currentHalfAngle_; }
  std::uint8_t normalHalfAngle() const { return normalHalfAngle_; }
  std::uint8_t manualHalfAngle() const { return manualHalfAngle_; }
  // Full-angle degrees to half-angle direction steps.
  static std::uint8_t halfAngleSteps(int degrees);
  // Inside center ± half, compared as plain numbers.
  static bool inCone(std::uint8_t direction, std::uint8_t center, std::uint8_t half);

  // Set by the game input.
  bool autoAimEnabled = false;
  bool aimWhenManual = false;
  bool smartAim = false;
  bool hybridInput = false;
  // Written by the player's tact.
  bool manualDirectionSet = false;
  std::uint8_t manualDirection = 0;

private:
  bool hybridTriggerPulled() const;
  void clearCandidates();
  // The choice among one kind of slots: class, sprite and distance.
  Slot choose(bool cone, int &chosenClass) const;
  // The gun aims at the sprite (null releases the target).
  static void setGunTarget(SPRITE *gun, SPRITE *target);
  static SPRITE *localHero();

  std::unique_ptr<VID> probe_;
  Slot result_;
  Candidates candidates_[4];
  Candidates none_;
  bool coneTaken_ = false;
  VECTOR2 aimPoint_;
  std::uint8_t normalHalfAngle_ = 0;
  std::uint8_t manualHalfAngle_ = 0;
  std::uint8_t currentHalfAngle_ = 0;
  int monsterPriority_ = 100;
  int boxPriority_ = 10;
  int barrelPriority_ = 100;
};
