// Quest steps, dialogs and their sentences: what level scripts set up for the RPG processor to play.
#pragma once

#include "equipment/base_equipment.h"

namespace equipment {

// One step of a quest; step 0 is the quest itself and holds its dialogs and last step.
class Quest : public BaseEquipment {
public:
  Quest();
  ~Quest() override;
  STRING getTypeName() const override { return STRING("quest"); }

  // "quest_<id>"
  static STRING makeKey(int id);
  // "quest_<id>_step_<step>"
  static STRING makeStepKey(int id, int step);

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  STRING text327;
  int value325 = 0;
  int value326 = 0;
  int lastStep = -1;
  int startDialog = 0;
  int doneDialog = 0;
  int status3Dialog = 0;
  int value381 = 0;
  bool flag336 = false;
  bool flag341 = false;
  bool flag441 = false;
  bool flag444 = false;
  bool flag500 = false;
};

// A conversation: it knows how many sentences it has.
class Dialog : public BaseEquipment {
public:
  Dialog();
  ~Dialog() override;
  STRING getTypeName() const override { return STRING("dialog"); }

  // "dialog_<id>"
  static STRING makeKey(int id);

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int sentenceCount = 0;
};

// One line of a conversation.
class Sentence : public BaseEquipment {
public:
  Sentence();
  ~Sentence() override;
  STRING getTypeName() const override { return STRING("sentence"); }

  // "<dialogKey>_sentence_<index>"
  static STRING makeKey(const STRING &dialogKey, int index);

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  STRING text334;
  STRING text507;
  int value184 = 0;
  int value333 = 0;
  ImageRef image331;
  bool autoNext = true;
  bool flag342 = false;
  bool flag379 = false;
  bool flag380 = false;
};

} // namespace equipment
