// Sprite balancing: the sprites of a departed participant end or pass to the host, and a participant
// that owns clearly more sprites than the average offers some to participants below it.
#include "core/log.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/session.h"
#include "multiplayer/session_private.h"

namespace multiplayer {

namespace {

// Least distance between two balancing rounds, in units of the session clock.
constexpr std::uint32_t BalancingPeriod = 2000;
// Latency samples every participant must have delivered first.
constexpr std::uint32_t RequiredSamples = 90;
// The animation that ends a departed participant's sprites, the same number as in the
// DieWithAnimation15 command.
constexpr std::int32_t DyingAnimation = 15;
// Behaviour word 2: bit 7 balanceable, bit 17 ends with its departed owner.
constexpr std::uint32_t BalanceableBit = 1u << 7;
constexpr std::uint32_t EndsWithOwnerBit = 1u << 17;

} // namespace

// Works in two stages: departed participants are dealt with on every call, while offers to others
// wait for the period and for enough latency samples. Sprites are offered here, not given away;
// the receiver completes the change in changeOwnership.
void NetSpriteCollector::balancingTact() {
  Session *session = Session::instancePtr();
  if (!session)
    return;
  // Only the shared lists are taken under the mutex: the steps below run script hooks and sprite
  // operations that may come back to the collector.
  std::vector<std::uint8_t> left;
  {
    std::lock_guard lock(mutex);
    left.swap(leftParticipants);
  }
  const std::uint32_t now = Session::clock();
  const std::uint8_t local = session->localIndex();
  detail::ISessionPrivate *client = session->lobby();
  const bool host = (client ? client->hostIndex() : 255) == local;
  // The unsigned difference stays right when the clock wraps around.
  bool paused = now - lastBalancingTime < BalancingPeriod;

  if (!left.empty()) {
    // Sprites are gathered first with a copy of their info, because ending or taking them over
    // changes netSprites and spriteInfos, which would upset the loop and the iterator.
    std::vector<std::pair<SPRITE *, NetSpriteInfo>> ends, takeovers;
    for (int i = 0; i < netSprites.size(); ++i) {
      SPRITE *sprite = netSprites[i];
      auto found = spriteInfos.find(sprite);
      if (!sprite || found == spriteInfos.end() ||
          std::find(left.begin(), left.end(), found->second.owner) == left.end())
        continue;
      const NetImageInfo image = spritePort->spriteImage(sprite);
      // Men, drones and flagged sprites end on each participant's own machine. The rest pass to
      // the host alone, or several participants would claim the same sprite.
      if (image.classNumber == ManImageClass || image.netKind == DroneNetKind || (image.behaviour2 & EndsWithOwnerBit))
        ends.emplace_back(sprite, found->second);
      else if (host)
        takeovers.emplace_back(sprite, found->second);
    }
    for (const auto &[sprite, info] : ends) {
      // Switching the animation and the synchronisation may drop the collector's reference.
      spritePort->retainSprite(sprite);
      resetSpriteForHandover(sprite, info.owner);
      spritePort->changeAnimation(sprite, DyingAnimation);
      spritePort->setNetSynchronized(sprite, false);
      spritePort->releaseSprite(sprite);
    }
    for (const auto &[sprite, info] : takeovers)
      changeOwnership(sprite, info.handle, info.owner, local);
    if (!takeovers.empty()) {
      // A takeover has just shifted the counts, so this call offers nothing. lastBalancingTime is
      // untouched, and the next call may balance at once.
      paused = true;
      KLOG_DEBUG << "NetSpriteCollector::balancingTact obtain control for net controled = " << takeovers.size()
                 << ",  killed ally net controled = " << ends.size();
    }
  }

  const std::vector<std::uint8_t> &slots = slotParticipants;
  if (slots.empty() || paused)
    return;
  for (std::uint8_t p : slots) {
    // One participant short of samples stops the round for all, again without starting a new
    // period.
    if (latencySampleCount[p] < RequiredSamples) {
      KLOG_DEBUG << "BalancingTact: Skiped! AverageInLatency not yet calculated for user = " << unsigned(p);
      return;
    }
  }
  lastBalancingTime = now;

  const std::size_t n = slots.size();
  // Indexed by position in `slots`, not by participant index.
  std::array<std::int32_t, SlotCount> counts{}, shortfall{}, given{};
  std::int32_t localCount = 0;
  for (const auto &[sprite, info] : spriteInfos) {
    // Sprites that are dying or changing hands would distort the average, so they count for
    // nobody.
    if (!sprite || info.handoverActive || spritePort->isDying(sprite))
      continue;
    if (info.owner == local) {
      ++localCount;
    } else if (const std::int32_t k = slotOf(info.owner); k >= 0) {
      ++counts[std::size_t(k)];
    }
  }
  std::int32_t total = localCount;
  for (std::size_t k = 0; k < n; ++k)
    total += counts[k];
  // The local participant is the extra one: with 100 local sprites and 10, 20 and 30 elsewhere,
  // 160 / 4 gives 40.
  const std::int32_t average = total / std::int32_t(n + 1);
  // Both margins must be exceeded. At an average of 40 the host starts at 51 and others at 71; at
  // 1000 the percentage rules instead, and others need more than 1100. The host is thus quicker to
  // shed sprites.
  const bool required = host ? localCount > average + 10 && localCount > average * 101 / 100
                             : localCount > average + 30 && localCount > average * 110 / 100;
  KLOG_DEBUG << "BalancingTact: Total net sprites count = " << total << ",  local count = " << localCount
             << ",  average per user = " << average << ",  balancing - " << (required ? "required" : "not needed");
  if (!required)
    return;

  const std::int32_t excess = localCount - average;
  std::int32_t shortfallTotal = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Negative for a participant above the average. In the example the shortfalls are 30, 20 and
    // 10, together the local excess of 60; when the average was rounded down, the sum is smaller
    // than the excess by the remainder.
    shortfall[k] = average - counts[k];
    shortfallTotal += shortfall[k];
  }
  std::int32_t balanceable = 0, offers = 0;
  for (int i = 0; i < netSprites.size() && offers < excess; ++i) {
    SPRITE *sprite = netSprites[i];
    auto found = spriteInfos.find(sprite);
    if (!sprite || found == spriteInfos.end())
      continue;
    NetSpriteInfo &info = found->second;
    if (info.owner != local || info.handoverActive || spritePort->isDying(sprite) ||
        !(spritePort->spriteImage(sprite).behaviour2 & BalanceableBit) || spritePort->isInvulnerable(sprite))
      continue;
    ++balanceable;
    if (shortfallTotal < 0)
      continue;
    // Picks a receiver with a chance in proportion to its shortfall. A draw of 35 leaves 5 after
    // the first shortfall of 30 and falls below zero at the second, which is chosen. A negative
    // shortfall raises the remainder, so that participant is passed over.
    std::int32_t r = std::int32_t(spritePort->random(std::uint32_t(shortfallTotal)));
    std::int32_t chosen = -1;
    for (std::size_t k = 0; k < n && chosen < 0; ++k) {
      r -= shortfall[k];
      if (r < 0)
        chosen = std::int32_t(k);
    }
    if (chosen < 0)
      continue;
    const auto k = std::size_t(chosen);
    const std::uint8_t q = slots[k];
    --shortfallTotal;
    --shortfall[k];
    ++given[k];
    ++offers;
    // The receiver's index sits above the low byte of the code: index 3 adds 768. Flag 1 lets the
    // offer ride on the sprite's next base entry.
    pushSpriteEvent(sprite, game_fields::OfferOwnership + 256 * std::int32_t(q), -1, 1);
    info.handoverTime = now;
    info.handoverRequested = true;
    info.handoverTarget = q;
  }
  for (std::size_t k = 0; k < n; ++k)
    KLOG_DEBUG << "remote participantIndex = " << unsigned(slots[k]) << ",  sprites count = " << counts[k]
               << ",  balancing count = " << given[k];
  KLOG_DEBUG << "local participantIndex = " << unsigned(local) << ",  sprites count = " << localCount;
  KLOG_DEBUG << "BalancingTact:  balanceable = " << balanceable << ",  required balanceable  = " << excess
             << ",  actual balancing = " << offers;
}

} // namespace multiplayer
