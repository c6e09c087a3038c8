// The sprite commands of SPRITE::Action and its derived classes: one row per code with its name, how many of
// p1..p2..p3 the widest handler reads, and who answers it. Only the low byte of a command word selects the row.
#pragma once

#include <array>
#include <cstdint>

// Sorts the command codes by who must answer them. Each row of the list below names one value,
// ownerTable spreads the rows over the 256 low bytes, and SPRITE::Action lets a Sprite code into
// its switch, while the other three values end there in the same error report and a result of 0.
enum class SpriteCommandOwner : std::uint8_t {
  // Must stay the zero value. ownerTable value-initialises its array, so a code without a row,
  // such as 42 or 125, reads as None without being written.
  None,     // no row: the base class reports "Unexpected action"
  // A Sprite code that has no case in SPRITE::Action falls to the default branch and on to
  // AccessorAction, as ACT_GET_BIRTH_TIME (84) does. A new row marked Sprite therefore needs an
  // answer in one of the two.
  Sprite,   // answered by SPRITE::Action or SPRITE::AccessorAction (and passed on by every class)
  // These are 43, 73, 77 and 79. TakeListedActions compares the whole command word with them, so a
  // queued 43 + 256 = 299 does not match, goes on to Action and is rejected by the base class
  // there.
  ListOnly, // acts only when the tact takes it from a command list; a direct call is reported
  // The derived class has to handle the code before it passes a command on to SPRITE::Action,
  // which reports it. tellHero depends on this: it sends the Derived code ACT_QUEUE_DIALOG to the
  // hero.
  Derived,  // answered only by derived classes (units, men, buildings, menu and text sprites)
};

// X(code, name, argument count, owner)
#define KORVANE_SPRITE_COMMANDS(X) \
  X(9, ACT_ANIMATION_9, 0, Sprite) \
  X(32, ACT_ATTACK_SPRITE, 1, Sprite) \
  X(33, ACT_MOVE_TO_POINT, 3, Sprite) \
  X(34, ACT_MOVE_TO_SPRITE, 1, Sprite) \
  X(35, ACT_BUILD_UNIT, 3, Sprite) \
  X(36, ACT_RESET_PATH_FINDER, 0, Derived) \
  X(37, ACT_TARGET_GROUND, 3, Sprite) \
  X(38, ACT_IDLE_FIDGET, 0, Sprite) \
  X(39, ACT_STOP_MOVE, 2, Sprite) \
  X(40, ACT_WAIT, 3, Sprite) \
  X(41, ACT_TURN_TO_DIRECTION, 1, Sprite) \
  X(43, ACT_WHILE_NOT_HERO_NEAR, 3, ListOnly) \
  X(44, ACT_MOVE_TO_POINT_MARKED, 3, Sprite) \
  X(45, ACT_HEAD_FOR_SPRITE, 1, Sprite) \
  X(46, ACT_HEAD_FOR_POINT, 3, Sprite) \
  X(47, ACT_GET_CRITICAL_BASE, 2, Sprite) \
  X(48, ACT_SET_CRITICAL_BASE, 2, Sprite) \
  X(49, ACT_GET_CRITICAL_CHANCE, 2, Sprite) \
  X(50, ACT_SET_CRITICAL_CHANCE, 2, Sprite) \
  X(51, ACT_GET_DAMAGE_BONUS, 2, Sprite) \
  X(52, ACT_PUT_ITEM, 3, Derived) \
  X(53, ACT_GET_INT_COUNT, 0, Sprite) \
  X(54, ACT_ADD_INT, 3, Sprite) \
  X(55, ACT_REMOVE_INT, 1, Sprite) \
  X(56, ACT_HAS_INT, 1, Sprite) \
  X(57, ACT_CLEAR_INTS, 0, Sprite) \
  X(58, ACT_GET_INT, 1, Sprite) \
  X(59, ACT_GET_RANDOM_VID, 1, Sprite) \
  X(60, ACT_SET_DIRECTION, 1, Sprite) \
  X(61, ACT_SET_ANIMATION, 1, Sprite) \
  X(62, ACT_CHANGE_VID, 3, Sprite) \
  X(63, ACT_SET_POSITION, 3, Sprite) \
  X(68, ACT_SET_TOP_PARAMS, 3, Sprite) \
  X(69, ACT_GET_LIST_SIZE, 1, Sprite) \
  X(70, ACT_SAVE_MOVE, 0, Sprite) \
  X(71, ACT_REPEAT_ACTIONS, 3, Sprite) \
  X(72, ACT_CLEAR_LIST, 1, Sprite) \
  X(73, ACT_MARKER, 0, ListOnly) \
  X(74, ACT_RESTORE_MOVE, 1, Sprite) \
  X(75, ACT_COPY_LISTS, 2, Sprite) \
  X(76, ACT_GET_LIST_COUNT, 2, Sprite) \
  X(77, ACT_WHILE_NOT_QUEST, 3, ListOnly) \
  X(78, ACT_SET_QUEST_STATUS, 3, Sprite) \
  X(79, ACT_WHILE_NOT_SCRIPT_VAR, 2, ListOnly) \
  X(80, ACT_NOT_IMPLEMENTED, 0, Sprite) \
  X(81, ACT_LOAD_STATE, 2, Sprite) \
  X(82, ACT_SET_DAMAGE_SHARE_MILLI, 3, Derived) \
  X(83, ACT_SET_DAMAGE_SHARE, 3, Derived) \
  X(84, ACT_GET_BIRTH_TIME, 0, Sprite) \
  X(85, ACT_DAMAGE, 3, Sprite) \
  X(86, ACT_RESTORE, 0, Sprite) \
  X(87, ACT_GET_HEALTH, 3, Sprite) \
  X(88, ACT_SET_HEALTH, 3, Sprite) \
  X(89, ACT_GET_HEALTH_PERCENT, 0, Sprite) \
  X(90, ACT_GET_GOAL, 0, Sprite) \
  X(91, ACT_SET_GOAL_POINT, 3, Sprite) \
  X(92, ACT_GET_REFERENCE, 3, Sprite) \
  X(93, ACT_GET_REFERENCE_2, 3, Sprite) \
  X(94, ACT_GET_PARAM_VALUE, 1, Sprite) \
  X(95, ACT_SET_PARAM_VALUE, 2, Sprite) \
  X(96, ACT_GET_ARMY, 0, Sprite) \
  X(97, ACT_SET_ARMY, 1, Sprite) \
  X(98, ACT_SET_EXCLUDED, 3, Sprite) \
  X(99, ACT_GET_CLICKABLE_FLAG, 0, Sprite) \
  X(100, ACT_GET_FIRING_RANGE, 0, Sprite) \
  X(101, ACT_GET_LINK, 0, Sprite) \
  X(102, ACT_SET_LINK, 2, Sprite) \
  X(103, ACT_GET_UPLINK, 0, Sprite) \
  X(104, ACT_SET_UPLINK, 2, Sprite) \
  X(105, ACT_GET_TIMER, 0, Sprite) \
  X(106, ACT_SET_TIMER, 1, Sprite) \
  X(107, ACT_GET_VERTICAL_SPEED, 0, Sprite) \
  X(108, ACT_SET_VERTICAL_SPEED, 1, Sprite) \
  X(109, ACT_GET_SPEED, 0, Sprite) \
  X(110, ACT_SET_SPEED, 1, Sprite) \
  X(111, ACT_GET_MOVE_MODE, 0, Sprite) \
  X(112, ACT_SET_MOVE_MODE, 2, Sprite) \
  X(113, ACT_SET_LIFETIME, 3, Sprite) \
  X(114, ACT_CLASS_QUERY_114, 0, Sprite) \
  X(115, ACT_QUEUE_DIALOG, 2, Derived) \
  X(116, ACT_TELL_HERO, 2, Sprite) \
  X(117, ACT_ADD_AMMO_UNITS, 1, Derived) \
  X(118, ACT_SET_GAMMA, 1, Sprite) \
  X(119, ACT_SET_PATH_FINDING, 1, Derived) \
  X(120, ACT_SET_TEXT, 1, Derived) \
  X(121, ACT_GET_TYPING_POSITION, 1, Derived) \
  X(122, ACT_SET_TYPING_POSITION, 1, Derived) \
  X(123, ACT_SHOW_FILE_TEXT, 1, Derived) \
  X(124, ACT_GET_DISPLAYED_TEXT, 0, Derived) \
  X(126, ACT_GET_GAMMA, 1, Sprite) \
  X(127, ACT_GET_MAX_SPEED, 0, Sprite) \
  X(128, ACT_GET_SCALE, 1, Sprite) \
  X(129, ACT_SET_SCALE, 3, Sprite) \
  X(130, ACT_IDLE, 0, Sprite) \
  X(131, ACT_SET_SCRIPT_VAR, 3, Sprite) \
  X(134, ACT_DESTROY_UNIT, 3, Sprite) \
  X(135, ACT_PLAY_SOUND, 2, Sprite) \
  X(136, ACT_SCRIPT_EVENT, 3, Sprite) \
  X(137, ACT_SET_PUSH_VELOCITY, 3, Sprite) \
  X(138, ACT_SET_OWN_SPEED, 1, Sprite) \
  X(139, ACT_GET_ACCELERATION, 0, Sprite) \
  X(140, ACT_GET_TAG, 0, Sprite) \
  X(141, ACT_SET_PARAMETERS, 1, Sprite) \
  X(142, ACT_SET_COLLISION_MASK, 1, Derived) \
  X(143, ACT_GET_LIFETIME, 0, Sprite) \
  X(144, ACT_GET_HEALTH_MILLI, 2, Sprite) \
  X(145, ACT_SET_HEALTH_MILLI, 3, Sprite) \
  X(146, ACT_COUNT_IN_ARMY, 1, Derived) \
  X(147, ACT_IS_COUNTED_IN_ARMY, 0, Derived) \
  X(148, ACT_SET_SCRIPT_FLAG, 1, Derived) \
  X(149, ACT_GET_SCRIPT_FLAG, 0, Derived) \
  X(150, ACT_SET_LINK_POINT, 3, Sprite) \
  X(151, ACT_SET_VECTOR_SPEED, 3, Sprite) \
  X(152, ACT_GET_ITEM_SLOT, 2, Derived) \
  X(153, ACT_CLASS_QUERY_153, 1, Sprite) \
  X(154, ACT_GET_VECTOR_SPEED, 1, Sprite) \
  X(155, ACT_SET_VECTOR_SPEED_MILLI, 3, Sprite) \
  X(156, ACT_GET_SCRIPT_SLOT, 0, Sprite) \
  X(157, ACT_SET_DAMAGE_BONUS, 2, Sprite) \
  X(158, ACT_USE_ITEM, 2, Derived) \
  X(159, ACT_SELECT_ITEM, 3, Derived) \
  X(160, ACT_CLASS_QUERY_160, 0, Sprite) \
  X(161, ACT_SET_UNIT_NUMBER, 1, Derived) \
  X(162, ACT_SET_FLAG_15, 1, Sprite) \
  X(163, ACT_ADD_PRIORITY_VID, 1, Derived) \
  X(164, ACT_SET_MARKED, 1, Derived) \
  X(165, ACT_TAG_CONTAINS, 1, Sprite) \
  X(166, ACT_SET_FLAGS2_4_5, 2, Sprite) \
  X(167, ACT_SET_CONVERSION_CHANCE, 2, Derived) \
  X(168, ACT_SET_CONVERSION_VID, 2, Derived) \
  X(169, ACT_GET_ARMOR, 0, Derived) \
  X(170, ACT_SET_ARMOR, 1, Derived) \
  X(171, ACT_SET_ENABLED, 1, Derived) \
  X(172, ACT_GET_PATH_FINDER_TIME, 0, Derived) \
  X(175, ACT_ADD_SPEED_MODIFIER, 3, Derived) \
  X(176, ACT_MULTIPLY_SPEED_MODIFIER, 3, Derived) \
  X(177, ACT_GET_SPEED_MODIFIER, 1, Derived) \
  X(178, ACT_REMOVE_SPEED_MODIFIER, 1, Derived) \
  X(179, ACT_SET_SLOW_MOTION, 2, Derived) \
  X(180, ACT_SET_FOLLOW_TARGET, 1, Derived) \
  X(181, ACT_SET_VID_FROM_CHARACTER, 1, Derived) \
  X(182, ACT_SET_FLAG_30, 1, Sprite) \
  X(183, ACT_SET_KIND_BONUS, 3, Derived) \
  X(200, ACT_CLASS_QUERY_200, 2, Sprite) \
  X(201, ACT_SET_ANIMATION_AND_DIRECTION, 2, Sprite) \
  X(202, ACT_GET_ANIMATION, 0, Sprite) \
  X(203, ACT_SET_XY, 2, Sprite) \
  X(204, ACT_SET_Z, 1, Sprite) \
  X(205, ACT_SET_DAMAGE_TYPE, 2, Sprite) \
  X(206, ACT_GET_DAMAGE_TYPE, 0, Sprite) \
  X(207, ACT_GET_VULNERABILITY, 1, Sprite) \
  X(208, ACT_SET_BYTE_5, 2, Sprite) \
  X(209, ACT_GET_BYTE_5, 0, Sprite) \
  X(210, ACT_SET_VULNERABILITY_1, 1, Sprite) \
  X(211, ACT_SET_VULNERABILITY_2, 1, Sprite) \
  X(212, ACT_SET_VULNERABILITY_3, 1, Sprite) \
  X(213, ACT_SET_TYPED_DAMAGE_PERCENT, 2, Sprite) \
  X(214, ACT_SET_SOURCE_VALUE_A, 2, Sprite) \
  X(215, ACT_SET_LASTING_EFFECT, 2, Sprite) \
  X(216, ACT_GET_LASTING_EFFECT, 0, Sprite) \
  X(217, ACT_SET_INT_2, 2, Sprite) \
  X(218, ACT_GET_INT_2, 0, Sprite) \
  X(219, ACT_SET_INT_1, 2, Sprite) \
  X(220, ACT_GET_INT_1, 0, Sprite) \
  X(221, ACT_GET_CRITICAL_BONUS, 2, Sprite) \
  X(222, ACT_SET_CRITICAL_BONUS, 2, Sprite) \
  X(223, ACT_SET_RICOCHETS, 2, Derived) \
  X(224, ACT_SET_SOURCE_VALUE_B, 2, Sprite) \
  X(225, ACT_SET_DUAL_WIELD, 1, Derived) \
  X(226, ACT_GET_SECOND_HAND, 0, Derived) \
  X(227, ACT_SET_DUAL_WEAPON_TYPE, 1, Derived) \
  X(228, ACT_CLASS_QUERY_228, 1, Sprite) \
  X(229, ACT_SET_DELAY_LEVEL, 1, Sprite) \
  X(230, ACT_GET_SHOT_COUNT, 0, Sprite) \
  X(231, ACT_GET_TIMER_BASE, 0, Sprite) \
  X(232, ACT_START_BURST_PAUSE, 0, Sprite) \
  X(233, ACT_SET_SHOT_COUNT, 2, Sprite) \
  X(234, ACT_GET_COMMAND_VALUE, 0, Sprite) \
  X(235, ACT_ENTER_VEHICLE, 1, Derived) \
  X(236, ACT_SET_TURN_TO_KILLER, 1, Sprite) \
  X(237, ACT_SET_TYPED_DAMAGE_SCRIPT, 1, Sprite) \
  X(238, ACT_SET_NATIVE_WEAPON, 1, Derived) \
  X(239, ACT_SET_ATTACHMENT_OFFSET, 3, Derived) \
  X(240, ACT_SET_NET_SYNC, 1, Sprite) \
  X(241, ACT_IS_NET_CREATED, 0, Sprite) \
  X(242, ACT_SET_RANGE_END, 3, Sprite) \
  X(243, ACT_GET_RESET_COUNTER, 0, Derived) \
  X(244, ACT_FIND_OBSTACLE, 3, Sprite) \
  X(245, ACT_SET_BYTE_6, 2, Derived) \
  X(246, ACT_SET_RANGE_START, 3, Sprite) \
  X(247, ACT_FIND_OBSTACLE_PRECISE, 3, Sprite) \
  X(248, ACT_SET_RICOCHET_KEEP, 2, Derived) \
  X(249, ACT_SET_WEAPON_DAMAGE_TYPE, 1, Derived) \
  X(250, ACT_GET_LAST_DAMAGE_TIME, 0, Derived) \
  X(251, ACT_SET_SCRIPT_VALUE, 2, Derived) \
  X(252, ACT_GET_SCRIPT_VALUE, 1, Derived) \
  X(253, ACT_PUT_SKIN, 3, Derived)

// Plain constants so that a code reads the same in a case label, a call and a queued ACT record.
enum SpriteCommand : int {
// Turns a row into one enumerator, for example ACT_WAIT = 40, and drops the argument count and
// owner. The comma belongs to the macro because the rows of the list have no separator between
// them.
#define KORVANE_SPRITE_COMMAND_ENUM(code, name, argc, owner) name = code,
  // A name used twice fails to compile here, but a code used twice would pass as two equal
  // enumerators. It is rowsAscend that catches the second case.
  KORVANE_SPRITE_COMMANDS(KORVANE_SPRITE_COMMAND_ENUM)
#undef KORVANE_SPRITE_COMMAND_ENUM
};

// Codes below this one, taken from a command list, are animation numbers rather than commands.
constexpr int ACT_FIRST_COMMAND = 17;

// One row of the list as data. The row macro fills it by position, so the members must keep the
// order code, name, argc, owner.
struct SpriteCommandRow {
  // Lies in 0..255 and is unique; rowsAscend checks both at compile time.
  int code;
  // A string literal made by the # operator, so it is spelled exactly like the enumerator and
  // lives as long as the program.
  const char *name;
  // From 0 to 3. The dispatch takes all three parameters whatever this says. Data in the upper
  // bytes of the command word is not counted: ACT_RESTORE_MOVE has 1 here, though it also reads a
  // move mode from the second byte.
  int argc;
  SpriteCommandOwner owner;
};

// Being inline, this is one array for the whole program, so a row pointer from findSpriteCommand
// means the same in every translation unit.
inline constexpr SpriteCommandRow spriteCommandRows[] = {
#define KORVANE_SPRITE_COMMAND_ROW(code, name, argc, owner) {code, #name, argc, SpriteCommandOwner::owner},
    KORVANE_SPRITE_COMMANDS(KORVANE_SPRITE_COMMAND_ROW)
#undef KORVANE_SPRITE_COMMAND_ROW
};

namespace sprite_command_detail {
// One row per code, in ascending order, every code one byte.
constexpr bool rowsAscend() {
  // Starts below 0 so that a first row with code 0 would be accepted.
  int last = -1;
  for (const SpriteCommandRow &row : spriteCommandRows) {
    // The <= refuses equal codes as well as descending ones: 41 followed by 43 passes, 43 followed
    // by 43 fails. The limit of 255 keeps the indexing in ownerTable inside its 256 entries.
    if (row.code <= last || row.code > 255 || row.argc < 0 || row.argc > 3)
      return false;
    last = row.code;
  }
  return true;
}
// Stops the build on a bad row. The lookups below do not depend on the order itself; ascending
// order is the cheap proof that no code appears twice.
static_assert(rowsAscend(), "sprite command rows must ascend, one per code");

// Spreads the rows into an array indexed by code, at compile time, so that the check made on each
// Action call is one array read and not a search through the rows.
constexpr std::array<SpriteCommandOwner, 256> ownerTable() {
  std::array<SpriteCommandOwner, 256> owners{};
  for (const SpriteCommandRow &row : spriteCommandRows)
    owners[std::size_t(row.code)] = row.owner;
  return owners;
}
inline constexpr std::array<SpriteCommandOwner, 256> owners = ownerTable();
} // namespace sprite_command_detail

// Who answers the command word; only its low byte counts.
constexpr SpriteCommandOwner spriteCommandOwner(int cmd) {
  // The mask brings any int into 0..255, negative ones included: -1 becomes 255, which has no row
  // and gives None. A word with data above the low byte still finds its owner: 330 is 74 + 256 and
  // reads as ACT_RESTORE_MOVE.
  return sprite_command_detail::owners[std::size_t(cmd & 0xFF)];
}

// The row of the command word's low byte, null for a code without one.
constexpr const SpriteCommandRow *findSpriteCommand(int cmd) {
  // A plain search, since the position of a row is not its code. Where just the owner is needed,
  // spriteCommandOwner is the quicker way. The returned pointer refers to the static table and
  // must not be freed.
  for (const SpriteCommandRow &row : spriteCommandRows)
    if (row.code == (cmd & 0xFF))
      return &row;
  return nullptr;
}
