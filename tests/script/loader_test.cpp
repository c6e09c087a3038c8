// Tests of loading compiled scripts: records into slots and symbols, tables, damaged and missing files.
#include <gtest/gtest.h>

#include <string>

#include "script/script_format.h"
#include "script_fixture.h"

using script::StackObject;
using script_test::ScriptTest;

namespace {

// Writes compiled scripts with the assembler, loads them and inspects the resulting slots, symbols
// and tables. Damaged files are made from a good one by cutting it or overwriting a count, and a
// failed load must leave no code, symbols or slots behind. The last tests turn to the assembler
// itself: its refusal of a text and its textual input form.
class ScriptLoader : public ScriptTest {};

TEST_F(ScriptLoader, EmptyScriptLoadsWithoutMain) {
  scriptasm::Assembler as;
  ASSERT_TRUE(load(as));
  EXPECT_EQ(script.mainIndex(), -1);
  EXPECT_EQ(script.deferredMainIndex(), -1);
  EXPECT_EQ(stackPointer(), 0);
  EXPECT_EQ(script.codeSize(), 0u);
}

TEST_F(ScriptLoader, VariableRecordsBecomeSlotsInOrder) {
  scriptasm::Assembler as;
  as.intVariable("count", -5);
  as.textVariable("title", "Hello, world\t!");
  // An array takes one slot per element, each with the initial value 9: slots 2 to 4 here, which
  // puts the next variable in slot 5.
  as.arrayVariable("list", 3, 9);
  as.rawVariable(StackObject::TEXT | StackObject::CARRIED, "raw", 1, 44);
  ASSERT_TRUE(load(as));
  // One integer, one text, three array elements and one raw variable make six slots.
  ASSERT_EQ(stackPointer(), 6);
  EXPECT_EQ(slot(0).type, StackObject::INTEGER);
  EXPECT_EQ(slot(0).value, -5);
  EXPECT_EQ(slot(1).type, StackObject::TEXT);
  EXPECT_EQ(std::string(slot(1).string.c_str()), "Hello, world\t!");
  EXPECT_EQ(slot(2).type, StackObject::INTEGER | StackObject::ARRAY);
  EXPECT_EQ(slot(2).noVar, 3);
  EXPECT_EQ(slot(4).value, 9);
  EXPECT_EQ(slot(5).type, StackObject::TEXT | StackObject::CARRIED);
  EXPECT_EQ(std::string(slot(5).string.c_str()), "raw");
  EXPECT_EQ(slot(5).value, 44);
  EXPECT_EQ(script.symbols()[script.symbols().find("list")].item.count, 3);
}

TEST_F(ScriptLoader, LaterMainWinsAndTablesAreRead) {
  scriptasm::Assembler as;
  // The first variable, so its symbol number and its slot number are both 0 and hp can serve for
  // either.
  const int hp = as.intVariable("Action7");
  as.function("main");
  as.ret();
  const int second = as.function("main");
  as.ret();
  // A function declared without code still gets a symbol, with address -1.
  as.declare("later");
  as.action(7, hp);
  as.event(3, second);
  ASSERT_TRUE(load(as));
  EXPECT_EQ(script.mainIndex(), second);
  EXPECT_EQ(script.actionSlot(7), hp);
  EXPECT_EQ(script.actionSlot(8), -1);
  EXPECT_EQ(script.eventFunction(3), second);
  EXPECT_EQ(script.symbols()[script.symbols().find("later")].item.address, -1);
  EXPECT_EQ(std::string(script.fileName().c_str()), (folder / "level.lgd").string());
}

// Cuts inside each part of a small script: every one fails and leaves the machine empty.
TEST_F(ScriptLoader, CutFilesFailAndLeaveTheMachineEmpty) {
  scriptasm::Assembler as;
  as.intVariable("x", 1);
  as.textVariable("t", "abc");
  as.function("main");
  as.pushInt(1).statementEnd().ret();
  const scriptasm::Bytes whole = as.bytes();
  // The whole file must load first: it proves that the cuts cause the failures, and it gives the
  // first failing load a script to clear away.
  ASSERT_TRUE(loadBytes(whole, "whole.lgd"));
  for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{9}, std::size_t{20}, whole.size() - 1500,
                             whole.size() - 600, whole.size() - 20, whole.size() - 1}) {
    // Cleared for each length so that the count of 1 below belongs to this cut alone.
    log.clear();
    EXPECT_FALSE(loadBytes(scriptasm::cut(whole, length), "cut.lgd")) << length;
    EXPECT_EQ(script.mainIndex(), -1) << length;
    EXPECT_EQ(stackPointer(), 0) << length;
    EXPECT_EQ(script.symbols().size(), 0) << length;
    EXPECT_EQ(script.code(), nullptr) << length;
    EXPECT_EQ(log.count("Damaged script file: " + (folder / "cut.lgd").string()), 1) << length << log.text();
  }
}

TEST_F(ScriptLoader, HugeCountsFailWithoutAllocating) {
  scriptasm::Assembler as;
  as.function("main");
  as.ret();
  // The code is a single return instruction of one byte at the end of the file. The four bytes of
  // the code size come just before it, at size - 5.
  const scriptasm::Bytes whole = as.bytes();
  // Variable count, symbol count (after zero variables) and code size, each set to 0xFFFFFFF0.
  for (std::size_t offset : {std::size_t{0}, std::size_t{4}, whole.size() - 5}) {
    EXPECT_FALSE(loadBytes(scriptasm::patch32(whole, offset, 0xFFFFFFF0u), "huge.lgd")) << offset;
    EXPECT_EQ(stackPointer(), 0);
  }
}

TEST_F(ScriptLoader, MissingFileIsReported) {
  // The file is never created, so opening it fails and the record must name the full path.
  EXPECT_FALSE(script.Load(STRING((folder / "absent.lgd").string().c_str())));
  EXPECT_TRUE(log.has("Failed to open script file: " + (folder / "absent.lgd").string()));
  EXPECT_EQ(script.mainIndex(), -1);
}

TEST_F(ScriptLoader, AssemblerRefusesTextsWithoutStoredForm) {
  scriptasm::Assembler as;
  // Applying the key by XOR twice cancels out, so this character would be stored as byte 10. The
  // assembler refuses it, gives no bytes and sets an error.
  as.textVariable("bad", std::string(1, static_cast<char>(script::format::textKey ^ 10)));
  EXPECT_TRUE(as.bytes().empty());
  EXPECT_FALSE(as.error().empty());
}

TEST_F(ScriptLoader, TextFormAssemblesTheSameFile) {
  scriptasm::Assembler as;
  as.intVariable("x", 3);
  as.function("main");
  as.label("top");
  // Written with bare opcode and slot numbers, so the text form must translate its words and the
  // name x into the same ones: 36 for load, 8 for add, 38 for store.
  as.slotOp(36, 0).pushInt(1).op(8).slotOp(38, 0).statementEnd(1);
  as.jumpOp(28, "top");
  std::string error;
  const scriptasm::Bytes text = scriptasm::assembleText("var x int 3\n"
                                                        "function main\n"
                                                        "top:\n"
                                                        "  load x ; comment\n"
                                                        "  push 1\n  add\n  store x\n  end 1\n"
                                                        "  jump top\n",
                                                        error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(text, as.bytes());
  EXPECT_TRUE(scriptasm::assembleText("var x\nbogus 1\n", error).empty());
  EXPECT_EQ(error, "line 2: unknown statement bogus");
}

} // namespace
