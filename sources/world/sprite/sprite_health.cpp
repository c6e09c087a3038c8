// SPRITE health with death, transformation, damaged state and health bar; the own link, the chain and
// clickability; animation side effects.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

bool showsHealth(const SPRITE *l) { return sprite_rules::weaponOption(l->vid, 14); }

// The bar's direction for a health value under a maximum: full shows 0, empty 255, less the image's offset.
ANGLE barDirection(const SPRITE *bar, float value, float maximum) {
  const int v = value < 0.0f ? 0 : int(std::min(value, maximum));
  const int m = int(maximum);
  // A maximum of 0 for this army leaves the bar at full rather than divide by it.
  const int q = m > 0 ? v * 255 / m : 0;
  return ANGLE(static_cast<unsigned char>(255 - q - bar->vid->dirOffset));
}

// The images whose sprites are making their own links right now, outermost first: a link image among
// them would make its sprites without end.
thread_local std::vector<const VID *> imagesMakingLinks;

struct MakingLink {
  explicit MakingLink(const VID *image) { imagesMakingLinks.push_back(image); }
  ~MakingLink() { imagesMakingLinks.pop_back(); }
  MakingLink(const MakingLink &) = delete;
  MakingLink &operator=(const MakingLink &) = delete;
};

} // namespace

void SPRITE::SetHealth(float h) {
  if (h <= 0.0f && vid->maxHealth != 0) {
    if (IsDying())
      return;
    if (health - h > float(vid->scaledMaxHealth) && vid->child[16]) {
      health = 0.0f;
      ChangeAnimation(16, false, true);
      return;
    }
    health = 0.0f;
    VID *const into = vid->child[15];
    if ((vid->options2 & imageBit(ImageOption2::TurnsIntoChild15)) && into) {
      if (goal) {
        SPRITE *const old = goal;
        goal = nullptr;
        old->Release();
      }
      StopMove();
      health = float(into->getArmyValue(army()));
      SetArmor(float(into->extraParameter));
      Action(ACT_CHANGE_VID, into->nVid, 14, 0);
    } else {
      ChangeAnimation(15, false, true);
    }
    return;
  }
  const float m = GetMaxHealth();
  const float half = m * 0.5f;
  if (h > half && health <= half)
    DeleteLink(vid->child[13]);
  if (h <= half && health > half) {
    if (vid->noAnimCadr[13] != 0 && (GetAnimation() == 0 || GetAnimation() == 2))
      ChangeAnimation(13, false, true);
    else
      PlayAnimationEffects(13, nullptr);
  }
  health = h;
  if (link && showsHealth(link) && vid->maxHealth != 0)
    link->SetDirection(barDirection(link, h, m), false);
}

void SPRITE::CreateLink() {
  VID *const linkImage = vid->linkVid;
  if (!linkImage || (link && link->vid == linkImage) || linkImage->stateBit(ImageState::NoSpawn))
    return;
  if (linkImage == vid ||
      std::find(imagesMakingLinks.begin(), imagesMakingLinks.end(), linkImage) != imagesMakingLinks.end()) {
    KLOG_ERROR << "[SPRITE] Link chain comes back to nVid == " << linkImage->nVid;
    return;
  }
  VECTOR p = vid->linkPoint;
  if (vid->frameLinkPoints && frame >= 0 && std::size_t(frame) < vid->frameLinkPoints->size())
    p = (*vid->frameLinkPoints)[std::size_t(frame)];
  if ((flags2 & F2_RPG_OFFSET) && rpgParameters)
    p = rpgParameters->offset;
  if (!linkImage->optionBit(ImageOption::FixedLinks)) {
    const float c = direction.cos();
    const float s = direction.sin();
    p = VECTOR{p.x * c - p.y * s, sprite_rules::foreshortening * (p.y * c + p.x * s), p.z};
  }
  if (linkMaker) {
    const MakingLink making(vid);
    if (SPRITE *made = linkMaker(linkImage, VECTOR{position.x + p.x, position.y + p.y, position.z + p.z}, direction))
      if (AttachLink(made) != 0)
        made->Release();
  }
  if (!link) {
    KLOG_ERROR << "[SPRITE] Failed to create link. nVid == " << vidNumber();
    return;
  }
  link->SetArmy(army());
  // The first bar shows what the next health update would.
  if (showsHealth(link) && vid->maxHealth != 0)
    link->SetDirection(barDirection(link, health, GetMaxHealth()), false);
  if (vid->optionBit(ImageOption::SharesScale)) {
    const VECTOR own = GetScale();
    link->SetScale(VECTOR{own.x * vid->scale.x, own.y * vid->scale.y, own.z * vid->scale.z});
  }
  if (vid->options2 & imageBit(ImageOption2::LinksSpawn))
    link->flags |= F_DESTROYING;
}

int SPRITE::DeleteLink(VID *image) {
  for (SPRITE *s = link; s; s = s->link) {
    if (s->vid != image)
      continue;
    s->Unlink();
    // Destroyed at once, whatever its count: the chain was its only holder that matters.
    s->flags2 |= F2_LINK_DELETE;
    delete s;
    return 1;
  }
  return 0;
}

bool SPRITE::HasOwnLink() const { return link && vid && link->vid == vid->linkVid; }

void SPRITE::Unlink() {
  if (link)
    link->uplink = uplink;
  if (uplink)
    uplink->link = link;
  link = nullptr;
  uplink = nullptr;
}

SPRITE *SPRITE::GetRootUplink() {
  SPRITE *s = this;
  while (s->uplink)
    s = s->uplink;
  return s;
}

void SPRITE::MarkClickable() {
  for (SPRITE *s = this; s; s = s->link)
    s->flags &= ~F_NOT_CLICKABLE;
}

bool SPRITE::IsClickable() {
  const int a = GetAnimation();
  return vid->subKind != 0 && a != 14 && a != 7 && a != 6 && !IsDying() && !(flags & F_NOT_CLICKABLE);
}

bool SPRITE::IsBetterTarget(SPRITE *best, SPRITE *candidate) {
  if (flags & F_NO_TARGET_CHOICE)
    return false;
  return uplink ? uplink->IsBetterTarget(best, candidate) : false;
}

SPRITE *SPRITE::PlayAnimationEffects(int anim, SPRITE *context) {
  if (anim < 0 || anim >= VID::AnimCount)
    return nullptr;
  const int saved = animation;
  animation = anim;
  SPRITE *spawned = nullptr;
  if (vid->child[anim]) {
    // Spawned sprites play their own effects while ours spawn: the outer context comes back afterwards.
    SPRITE *const outer = spawnContext;
    spawnContext = context;
    spawned = SpawnAnimationSprites();
    if (spawned && context && context->vid && (context->vid->options2 & imageBit(ImageOption2::TakesVectorSpeed)))
      spawned->vectorSpeed = context->vectorSpeed;
    spawnContext = outer;
  }
  if (vid->SFX[anim] != 0)
    PlaySFX(vid->SFX[anim]);
  if (anim != 14)
    RaiseVidEvent(anim, context, 0);
  animation = saved;
  return spawned;
}
