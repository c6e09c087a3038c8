// The promise table: ids, settling, and takes that consume a settled promise once.
#include <gtest/gtest.h>

#include <climits>

#include "script/promises.h"
#include "scriptasm/script_asm.h"
#include "script/builtin_names.h"

namespace {

using script::Promises;

// Constructing a table makes it the one `instance()` returns, so the test uses a plain local
// object. `none` is INT_MIN, so the first id is INT_MIN + 1 = -2147483647 and the next one is one
// higher.
TEST(Promises, IdsCountUpFromTheOneAfterNone) {
  Promises promises;
  EXPECT_EQ(&Promises::instance(), &promises);
  EXPECT_EQ(Promises::none, INT_MIN);
  EXPECT_EQ(promises.create(), -2147483647);
  EXPECT_EQ(promises.create(), -2147483646);
}

// A take that answers false changes nothing: the failed `takeRejected` on a resolved promise
// leaves it for `takeResolved`, which then succeeds once.
TEST(Promises, TakesConsumeOnlyTheirOwnSettledState) {
  Promises promises;
  const int id = promises.create();
  EXPECT_FALSE(promises.takeResolved(id)) << "pending";
  EXPECT_FALSE(promises.takeRejected(id)) << "pending";
  promises.settle(id, true);
  EXPECT_FALSE(promises.takeRejected(id)) << "resolved, not rejected";
  EXPECT_TRUE(promises.takeResolved(id));
  EXPECT_FALSE(promises.takeResolved(id)) << "taken once";

  const int other = promises.create();
  promises.settle(other, false);
  EXPECT_FALSE(promises.takeResolved(other));
  EXPECT_TRUE(promises.takeRejected(other));
  EXPECT_FALSE(promises.takeRejected(other));
}

TEST(Promises, UnknownIdsGiveFalseAndCannotBeSettled) {
  Promises promises;
  promises.settle(77, true);
  EXPECT_FALSE(promises.takeResolved(77));
  EXPECT_FALSE(promises.takeRejected(77));
  EXPECT_FALSE(promises.takeResolved(Promises::none));
  // An unknown id must not pass for a pending one, so even asking for PENDING gives false.
  EXPECT_FALSE(promises.take(77, Promises::PENDING));
}

// Leaving the inner scope destroys the table, and the instance pointer must be null afterwards
// rather than dangle.
TEST(Promises, TheTableGoesWithTheComponent) {
  { Promises promises; }
  EXPECT_EQ(Promises::instancePtr(), nullptr);
}

TEST(BuiltinNames, AssemblerWritesTheIdOfEachName) {
  for (const script::builtin::Name &entry : script::builtin::names)
    EXPECT_EQ(scriptasm::builtinId(entry.name), entry.id) << entry.name;
  // The text assembler puts the source line before the message, while `Assembler`, called
  // directly, reports the bare message. Both give empty bytes on failure.
  std::string error;
  EXPECT_TRUE(scriptasm::assembleText("function f\n builtin Nonsense\n", error).empty());
  EXPECT_EQ(error, "line 2: unknown built-in Nonsense");
  scriptasm::Assembler as;
  as.function("f");
  as.builtin("Nonsense");
  EXPECT_TRUE(as.bytes().empty());
  EXPECT_EQ(as.error(), "unknown built-in Nonsense");
}

} // namespace
