// Tests of script values: operators on numbers, texts and references, steps, counts and conversions.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "script/pointer_storage.h"
#include "script/stack_object.h"
#include "support/log_capture.h"

using script::StackObject;

namespace {

StackObject text(const char *t) { return StackObject(STRING(t)); }

// The type and handle are set by hand, past the constructors, so the count has to be taken here to
// match the one the value gives back when it ends.
StackObject reference(int handle) {
  StackObject value;
  value.type = StackObject::REFERENCE;
  value.value = handle;
  StackObject::retainReference(handle);
  return value;
}

// Looks up with `find`, so that asking about a handle never adds it to the table; a handle without
// an entry counts as 0.
int count(int handle) {
  auto it = script::referenceTable().find(handle);
  return it == script::referenceTable().end() ? 0 : it->second;
}

// One row of the operator table: `left op right` must give `result`, with `op` being the machine's
// operator number. `name` becomes part of the test's name.
struct IntegerCase {
  const char *name;
  int left;
  int op;
  int right;
  int result;
};

class IntegerOperators : public ::testing::TestWithParam<IntegerCase> {};

// BinarOperator works in place: the left value is both the first operand and the result, so type
// and value are read from it afterwards.
TEST_P(IntegerOperators, GiveTheirDefinedResult) {
  const IntegerCase &c = GetParam();
  StackObject left(c.left);
  left.BinarOperator(c.op, StackObject(c.right));
  EXPECT_EQ(left.type, StackObject::INTEGER);
  EXPECT_EQ(left.value, c.result);
}

// The edge rows fix results that plain C++ leaves undefined. Dividing by zero gives 268435455,
// which is 2^28 - 1, and INT_MIN / -1 stays INT_MIN. Arithmetic wraps at 32 bits: 65536 * 65536 =
// 2^32 becomes 0. A shift count keeps its low five bits, so 33 acts as 1 and 1 << 33 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerOperators,
    ::testing::Values(
        IntegerCase{"DivideByZeroIsAllOnesBelowBit28", 7, 6, 0, 268435455},
        IntegerCase{"DivideTruncatesTowardZero", -7, 6, 2, -3}, IntegerCase{"RemainderTakesTheLeftSign", -7, 7, 2, -1},
        IntegerCase{"RemainderByZeroIsZero", 7, 7, 0, 0}, IntegerCase{"MinByMinusOneIsMin", INT_MIN, 6, -1, INT_MIN},
        IntegerCase{"MinRemainderMinusOneIsZero", INT_MIN, 7, -1, 0}, IntegerCase{"AddWraps", INT_MAX, 8, 1, INT_MIN},
        IntegerCase{"SubtractWraps", INT_MIN, 9, 1, INT_MAX}, IntegerCase{"MultiplyWraps", 65536, 19, 65536, 0},
        IntegerCase{"ShiftRightIsArithmetic", -8, 22, 1, -4}, IntegerCase{"ShiftLeftTakesLowFiveBits", 1, 23, 33, 2},
        IntegerCase{"ShiftLeftIntoSignBit", 1, 23, 31, INT_MIN}, IntegerCase{"ExclusiveOr", 6, 10, 3, 5},
        IntegerCase{"Or", 6, 11, 3, 7}, IntegerCase{"And", 6, 12, 3, 2}, IntegerCase{"Equal", 4, 13, 4, 1},
        IntegerCase{"LogicalOr", 0, 14, 5, 1}, IntegerCase{"GreaterIsSigned", -1, 15, 1, 0},
        IntegerCase{"Less", -1, 16, 1, 1}, IntegerCase{"GreaterOrEqual", 2, 17, 2, 1},
        IntegerCase{"LessOrEqual", 3, 18, 2, 0}, IntegerCase{"NotEqual", 3, 20, 2, 1},
        IntegerCase{"LogicalAnd", 3, 21, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StackObjectTexts, AddRemoveAndCompare) {
  StackObject a = text("abc");
  a.BinarOperator(8, text("def"));
  EXPECT_TRUE(a.isString());
  EXPECT_EQ(std::string(a.string.c_str()), "abcdef");

  // Subtracting a text removes its first occurrence only: "abcabc" without the first "bc" is
  // "aabc".
  StackObject b = text("abcabc");
  b.BinarOperator(9, text("bc"));
  EXPECT_TRUE(b.isString());
  EXPECT_EQ(std::string(b.string.c_str()), "aabc");

  // Comparing two texts turns the left value from a text into an integer 0 or 1.
  StackObject c = text("12");
  c.BinarOperator(13, text("12"));
  EXPECT_EQ(c.type, StackObject::INTEGER);
  EXPECT_EQ(c.value, 1);
  StackObject d = text("12");
  d.BinarOperator(20, text("12"));
  EXPECT_EQ(d.value, 0);
}

TEST(StackObjectTexts, UnsupportedOperatorLogsRawTypeBytesAndKeepsTheText) {
  test::LogCapture log;
  StackObject left = text("12");
  left.BinarOperator(16, text("13"));
  EXPECT_TRUE(left.isString());
  EXPECT_EQ(std::string(left.string.c_str()), "12");
  // The types go into the message as raw characters, so a text's type appears as the byte 1 and
  // not as the digit "1".
  EXPECT_TRUE(log.has(std::string("Usupported binary operation: 16, t1 == ") + '\x01' + ", t2 == " + '\x01'))
      << log.text();
}

// One integer operand is enough to leave the text operators: the text is read as a number,
// hexadecimal included, so "0x1F" + 1 = 31 + 1 = 32. A text that is no number counts as 0, so "x"
// + 1 is 1.
TEST(StackObjectTexts, TextWithNumberTakesTheIntegerPath) {
  StackObject hex = text("0x1F");
  hex.BinarOperator(8, StackObject(1));
  EXPECT_EQ(hex.type, StackObject::INTEGER);
  EXPECT_EQ(hex.value, 32);
  StackObject word = text("x");
  word.BinarOperator(8, StackObject(1));
  EXPECT_EQ(word.value, 1);
}

// `toString` returns the digits without turning the value itself into a text. A text has no truth
// value: even "1" is false, and asking is logged as a runtime error.
TEST(StackObjectConversions, ToStringKeepsAnIntegerAndTruthOfText) {
  test::LogCapture log;
  StackObject number(-12);
  EXPECT_EQ(std::string(number.toString().c_str()), "-12");
  EXPECT_EQ(number.type, StackObject::INTEGER);
  EXPECT_FALSE(StackObject::empty().isTrue());
  EXPECT_EQ(StackObject::empty().noVar, 1);
  EXPECT_FALSE(text("1").isTrue());
  EXPECT_TRUE(log.has("Runtime error: Unsupported convertation to bool!"));
}

TEST(StackObjectSteps, IntegersTextsAndReferences) {
  test::LogCapture log;
  StackObject nine = text("9");
  nine.increment();
  EXPECT_TRUE(nine.isString());
  EXPECT_EQ(std::string(nine.string.c_str()), "10");

  // With the integer flag beside the reference flag, the value steps as a number, 7 to 8, and
  // comes out as a plain integer without the reference flag.
  StackObject cast;
  cast.type = StackObject::REFERENCE | StackObject::INTEGER;
  cast.value = 7;
  cast.increment();
  EXPECT_EQ(cast.type, StackObject::INTEGER);
  EXPECT_EQ(cast.value, 8);

  // A plain reference cannot be stepped: reported, and it becomes the step itself.
  core::PointerStorage storage;
  int object = 0;
  StackObject up = reference(storage.acquire(&object, 1));
  up.increment();
  EXPECT_EQ(up.type, StackObject::INTEGER);
  EXPECT_EQ(up.value, 1);
  StackObject down = reference(storage.acquire(&object, 1));
  down.decrement();
  EXPECT_EQ(down.value, -1);
  // Just the two plain references are reported; stepping the text and the cast value logs no such
  // error.
  EXPECT_EQ(log.count("Runtime error: Unsupported"), 2);
}

TEST(StackObjectReferences, CompareWithZeroAndNumbers) {
  core::PointerStorage storage;
  int object = 0;
  const int live = storage.acquire(&object, 1);
  // Handle -1 stands for null and equals 0, while a live handle differs from 0. Against any other
  // number neither operator holds: both `live == 5` and `live != 5` give 0, so != is not simply
  // the opposite of == here.
  struct Row {
    const char *name;
    int handle;
    int op;
    int right;
    int result;
  } rows[] = {{"live == 0", live, 13, 0, 0},
              {"live != 0", live, 20, 0, 1},
              {"null == 0", -1, 13, 0, 1},
              {"live == 5", live, 13, 5, 0},
              {"live != 5", live, 20, 5, 0}};
  for (const Row &row : rows) {
    // A fresh value for each row, because the comparison overwrites its left side with the integer
    // result.
    StackObject left = reference(row.handle);
    left.BinarOperator(row.op, StackObject(row.right));
    EXPECT_EQ(left.value, row.result) << row.name;
    EXPECT_EQ(left.type, StackObject::INTEGER) << row.name;
  }
  // The null rule also holds with the number on the left and the reference on the right.
  StackObject zero(0);
  zero.BinarOperator(13, reference(-1));
  EXPECT_EQ(zero.value, 1);
}

// Copy construction and assignment each add one to the count: `held` makes 1, `first` 2 and
// `second` 3. The end of the inner scope takes two away, and the handle must still be found while
// `held` lives.
TEST(StackObjectReferences, CopiesCountAndGiveBack) {
  core::PointerStorage storage;
  int object = 0;
  const int handle = storage.acquire(&object, 1);
  {
    StackObject held = reference(handle);
    EXPECT_EQ(count(handle), 1);
    {
      StackObject first(held);
      StackObject second;
      second = held;
      EXPECT_EQ(count(handle), 3);
    }
    EXPECT_EQ(count(handle), 1);
    ASSERT_NE(storage.find(handle), nullptr);
  }
  // The last value gone gives the handle back to the storage.
  EXPECT_EQ(storage.find(handle), nullptr);
}

// A live reference counts as 1 in arithmetic, so adding 4 gives 5. The result is an integer, and
// as `left` held the only count, the handle leaves the storage at once, before `left` itself ends.
TEST(StackObjectReferences, ArithmeticTakesTruthAndReleasesTheHandle) {
  core::PointerStorage storage;
  int object = 0;
  const int handle = storage.acquire(&object, 1);
  StackObject left = reference(handle);
  left.BinarOperator(8, StackObject(4));
  EXPECT_EQ(left.type, StackObject::INTEGER);
  EXPECT_EQ(left.value, 5);
  EXPECT_EQ(storage.find(handle), nullptr);
}

// Here the type is printed as a number, 2 for an integer and 16 for a reference. Only a reference
// gets the extra count field, which stays 0 for handle -1 although the helper retained it.
TEST(StackObjectPrinting, WritesFieldsAndTheCount) {
  std::ostringstream plain;
  plain << StackObject(7);
  EXPECT_EQ(plain.str(), "{type: 2, string: , value: 7, noVar: 1}");
  std::ostringstream counted;
  StackObject value = reference(-1);
  counted << value;
  EXPECT_EQ(counted.str(), "{type: 16, string: , value: -1, noVar: 1, reference: 0}");
}

// An operator number outside the known set has its own message, apart from the one for operand
// types that do not fit, and leaves the left value as it was.
TEST(StackObjectOperators, UnknownOperatorIsReported) {
  test::LogCapture log;
  StackObject left(3);
  left.BinarOperator(40, StackObject(1));
  EXPECT_EQ(left.value, 3);
  EXPECT_TRUE(log.has("Unknown binary operation: 40"));
}

} // namespace
