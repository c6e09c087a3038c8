// The string built-in of the level script: its ten sub-commands, their edges, unknown ones, and a
// compiled script that calls it.
#include <gtest/gtest.h>

#include <string>

#include "script/builtin_names.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

using script::StackObject;

// Calls the string built-in with its five operands and checks both the answer and the stack. One
// helper lays out the operands, runs the command and records whether a value came back; the tests
// compare its text with expected results, try numbers outside the known commands, and finally let
// a script make the call. Stack size matters as much as the text, because a wrong operand count
// would shift whatever lies underneath.
class StringCommands : public BuiltinTest {
protected:
  // Pushes sub, s1, s2, n and the ignored fifth operand, runs the built-in and gives what it pushed
  // as text (numbers in decimal); `pushed` says whether it pushed one.
  std::string run(int command, const StackObject &s1, const StackObject &s2, int n = 0) {
    // Sizes are compared with this one, so values a test keeps underneath do not count as answers.
    const int before = stackSize();
    script().pushInt(command);
    script().push(s1);
    script().push(s2);
    script().pushInt(n);
    script().pushString(STRING("ignored"));
    map.ExecFunc(script::builtin::StringCommand);
    pushed = stackSize() == before + 1;
    EXPECT_LE(stackSize(), before + 1);
    // Popping here would take a value that belongs to the caller.
    if (!pushed)
      return "";
    return script().popString().c_str();
  }
  static StackObject t(const char *value) { return StackObject(STRING(value)); }

  bool pushed = false;
};

TEST_F(StringCommands, Table) {
  // An empty s2 matches at the start for commands 4 and 8, giving the whole text and nothing, but
  // at the end for 9, giving the whole text. Command 9 cuts at the last match, overlaps included:
  // "aa" last starts at index 1 of "aaa", leaving "a". Command 1 reads bytes as signed, so 0xE9
  // gives 233 - 256 = -23.
  const struct {
    int command;
    StackObject s1, s2;
    int n;
    const char *result;
  } cases[] = {
      {0, t("0x1A"), t(""), 0, "26"},
      {0, t("42abc"), t(""), 0, "42"},
      {0, t(""), t(""), 0, "0"},
      {0, t("0xZZ"), t(""), 0, "0"},
      {0, t("-17"), t(""), 0, "-17"},
      {0, StackObject(9), t(""), 0, "9"},
      {1, t("A"), t(""), 0, "65"},
      {1, t("A"), t(""), 1, "0"},
      {1, t("A"), t(""), -1, "0"},
      {1, t("\xE9"), t(""), 0, "-23"},
      {2, t("abcdef"), t(""), 3, "abc"},
      {2, t("abcdef"), t(""), 0, ""},
      {2, t("abcdef"), t(""), 6, "abcdef"},
      {2, t("abcdef"), t(""), 99, "abcdef"},
      {2, t("abcdef"), t(""), -3, ""},
      {3, t("key=value"), t("=v"), 0, "1"},
      {3, t("key=value"), t(""), 0, "1"},
      {3, t("key=value"), t("#"), 0, "0"},
      {4, t("key=value"), t("="), 0, "value"},
      {4, t("key=value"), t("#"), 0, ""},
      {4, t("key=value"), t(""), 0, "key=value"},
      {5, t(""), t(""), -12, "-12"},
      {6, t("same"), t("same"), 0, "0"},
      {7, t("same"), t("same"), 0, "0"},
      {6, t("b"), t("a"), 0, "1"},
      {7, t("b"), t("a"), 0, "0"},
      {6, t("\xE9"), t("z"), 0, "1"},
      {8, t("key=value"), t("="), 0, "key"},
      {8, t("key=value"), t("#"), 0, "key=value"},
      {8, t("key=value"), t(""), 0, ""},
      {9, t("a.b.c"), t("."), 0, "a.b"},
      {9, t("aaa"), t("aa"), 0, "a"},
      {9, t("a.b.c"), t("#"), 0, "a.b.c"},
      {9, t("a.b.c"), t(""), 0, "a.b.c"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(c.command, c.s1, c.s2, c.n), c.result)
        << c.command << " \"" << c.s1.string.c_str() << "\" \"" << c.s2.string.c_str() << "\" " << c.n;
    // Needed beside the text check, since the helper also returns an empty string when nothing was
    // pushed.
    EXPECT_TRUE(pushed) << c.command;
  }
  EXPECT_EQ(stackSize(), 0);
}

TEST_F(StringCommands, UnknownCommandsLogAndPushNothing) {
  // A marker: it is on top again at the end only if each unknown command took exactly its own five
  // operands.
  script().pushInt(5);
  for (int command : {10, -1}) {
    run(command, t("a"), t("b"), 1);
    EXPECT_FALSE(pushed) << command;
    EXPECT_TRUE(log.has("Unhandled script command: " + std::to_string(command), core::LOG_ERROR)) << command;
  }
  EXPECT_EQ(script().popInt(), 5);
}

TEST_F(StringCommands, FromACompiledScript) {
  ASSERT_TRUE(loadText("var Rest text \"\"\n"
                       "function tail a b c\n"
                       " push 4\n"
                       " load a\n"
                       " push \"=\"\n"
                       " push 0\n"
                       " push 0\n"
                       " builtin StringCommand\n"
                       " store Rest\n"
                       " end 1\n"
                       " push 1\n"
                       " return\n"));
  // Taken after loading, so that anything the loaded script keeps on the stack is part of the
  // baseline the call must return to.
  const int variables = stackSize();
  EXPECT_EQ(call("tail", text("speed=12")), 1);
  EXPECT_EQ(std::string(script().GetVariableStr(STRING("Rest")).c_str()), "12");
  EXPECT_EQ(stackSize(), variables);
}

} // namespace
} // namespace world_test
