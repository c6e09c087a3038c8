// STRING: storage rule, hash, ordering, searches, split, wildcards, toInt, replace and stream reads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_stream.h"
#include "core/bytestring.h"

namespace {

// Copies through c_str(), so a part holding a zero byte would be cut there.
std::vector<std::string> parts(const std::list<STRING> &list) {
  std::vector<std::string> out;
  for (const STRING &s : list) {
    out.emplace_back(s.c_str());
  }
  return out;
}

// The size is passed explicitly, so zero bytes reach the stream. Writing leaves the position at
// the end, and the seek puts it back for reading.
std::unique_ptr<ByteStream> streamOf(const std::string &bytes) {
  auto stream = std::make_unique<ByteStream>(0, 16);
  stream->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream->seek(0);
  return stream;
}

// The shared empty form reports capacity 0 yet still returns a readable, terminated string. Tests
// use it to tell this form from a text that is empty but owns a block.
void expectEmptyState(const STRING &s) {
  EXPECT_TRUE(s.isShared());
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(StringStorage, EmptyFormsUseTheSharedBuffer) {
  expectEmptyState(STRING());
  expectEmptyState(STRING(""));
  expectEmptyState(STRING(nullptr));
  expectEmptyState(STRING("abc", 0u));
  // From here the target owns a block before each step, so every way of emptying it must also
  // switch back to the shared buffer.
  STRING s("abc");
  s = "";
  expectEmptyState(s);
  s = "abc";
  s = static_cast<const char *>(nullptr);
  expectEmptyState(s);
  s = "abc";
  s = STRING();
  expectEmptyState(s);
  s = "abc";
  s.allocate(0);
  expectEmptyState(s);
  // Both sides are const char pointers, so this compares addresses and not text.
  EXPECT_EQ(STRING().c_str(), STRING::emptyString().c_str());
}

// The expected capacity is ((length + 1) / 16 + 1) * 16 in integer division. Length 14 gives 15 /
// 16 + 1 = 1 block, so 16; length 15 gives 16 / 16 + 1 = 2 blocks, so 32, although 16 bytes would
// hold the text and its terminator.
TEST(StringStorage, CapacityRule) {
  struct Case {
    unsigned length;
    unsigned capacity;
  } cases[] = {{1, 16}, {3, 16}, {14, 16}, {15, 32}, {16, 32}, {31, 48}, {47, 64}, {100, 112}};
  for (const Case &c : cases) {
    const std::string text(c.length, 'x');
    const STRING s(text.c_str());
    EXPECT_EQ(s.capacity(), c.capacity) << "length " << c.length;
    EXPECT_EQ(s.length(), c.length);
    EXPECT_FALSE(s.isShared());
    // allocate() follows the same rule but only reserves room; the length stays 0.
    STRING a;
    a.allocate(c.length);
    EXPECT_EQ(a.capacity(), c.capacity);
    EXPECT_EQ(a.length(), 0u);
  }
}

TEST(StringStorage, AppendGrowsOnlyWhenNeeded) {
  STRING s("abcdefghijklmn"); // 14 bytes, capacity 16
  ASSERT_EQ(s.capacity(), 16u);
  const char *block = s.c_str();
  // Fifteen bytes and the terminator fill the 16 exactly, so the block must stay in place. A text
  // constructed with 15 bytes would get 32: growth is decided by need, and the rounding applies
  // only when a new block is made.
  s.append("o", 1);
  EXPECT_EQ(s.capacity(), 16u);
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s, "abcdefghijklmno");

  STRING t("abcdefghijklmn");
  // Sixteen bytes and the terminator need 17, one more than the block holds, so this append moves
  // to a block of 32.
  t.append("op", 2);
  EXPECT_EQ(t.capacity(), 32u);
  EXPECT_EQ(t, "abcdefghijklmnop");
  EXPECT_EQ(t.length(), 16u);

  STRING e;
  e.append("xy", 2);
  EXPECT_EQ(e, "xy");
  e.append("zz", 0);
  EXPECT_EQ(e, "xy");
}

TEST(StringStorage, AssignReusesBlockAndCopiesAreDeep) {
  STRING s("a fairly long text here");
  const char *block = s.c_str();
  // A shorter text is written into the existing block, which the unchanged address proves.
  s.assign("short", 5);
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s, "short");
  EXPECT_EQ(s.length(), 5u);

  STRING copy(s);
  EXPECT_NE(copy.c_str(), s.c_str());
  copy.data()[0] = 'S';
  EXPECT_EQ(s, "short");

  STRING &self = s;
  // Assigning a text to itself must not release or clear the bytes before they are copied.
  s = self;
  EXPECT_EQ(s, "short");

  STRING moved(std::move(copy));
  EXPECT_EQ(moved, "Short");
  // The source of a move ends up in the shared empty state, so it can still be read and assigned.
  expectEmptyState(copy); // NOLINT(bugprone-use-after-move)
}

TEST(StringStorage, AppendAndAssignFromOwnBytes) {
  STRING s("abcdefghijklmn");
  // The source is the text's own buffer, and the result needs 29 bytes where the block has 16. The
  // old block must therefore stay readable until its bytes are copied.
  s.append(s.c_str(), s.length());
  EXPECT_EQ(s, "abcdefghijklmnabcdefghijklmn");
  s.assign(s.c_str() + 14, 3);
  EXPECT_EQ(s, "abc");
  // Source and destination overlap by one position, so the copy has to cope with overlapping
  // ranges.
  s = s.c_str() + 1;
  EXPECT_EQ(s, "bc");
}

// Each step multiplies the hash by 0x1003F and adds the next byte as a signed value, modulo 2^32.
// Byte 0xE9 is 233 - 256 = -23, so reading bytes as unsigned would change the hash of every text
// with a byte above 0x7F.
TEST(StringCompare, HashOverSignedBytes) {
  struct Case {
    const char *text;
    std::uint32_t hash;
  } cases[] = {
      {"", 0u},
      {"a", 97u},
      {"ab", 97u * 0x1003Fu + 98u},
      {"\xE9", static_cast<std::uint32_t>(-23)},
      {"a\xE9", 97u * 0x1003Fu - 23u},
      {"\xFF\x80", static_cast<std::uint32_t>(-1) * 0x1003Fu - 128u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(STRING(c.text).hash(), c.hash) << c.text;
    EXPECT_EQ(std::hash<STRING>()(STRING(c.text)), c.hash);
  }
  EXPECT_NE(STRING("Ab").hash(), STRING("ab").hash());
}

// Ordering reads bytes as unsigned, unlike the hash: 0xE9 is 233 and sorts after 'z' at 122, where
// a signed comparison would put it first. A text that is a prefix of another sorts before it.
TEST(StringCompare, OrderIsUnsignedByteOrder) {
  EXPECT_TRUE(STRING("a") < STRING("b"));
  EXPECT_TRUE(STRING("a") < STRING("ab"));
  EXPECT_TRUE(STRING("z") < STRING("\xE9"));
  EXPECT_FALSE(STRING("\xE9") < STRING("z"));
  EXPECT_TRUE(STRING() < STRING("a"));
  std::map<STRING, int> keyed{{"b", 2}, {"\xE9t\xE9", 3}, {"a", 1}};
  std::vector<std::string> order;
  for (const auto &kv : keyed) {
    order.emplace_back(kv.first.c_str());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "\xE9t\xE9"}));
  EXPECT_TRUE(STRING("abc") == "abc");
  // A null pointer compares equal to the empty text.
  EXPECT_TRUE(STRING() == static_cast<const char *>(nullptr));
  EXPECT_TRUE(STRING("abc") != STRING("abd"));
}

// Searches stop at the first match, so after("=") keeps the second "=". Without a match, before()
// returns the whole text and after() an empty one. An empty needle matches at the start, while a
// null one is never found.
TEST(StringSearch, ContainsBeforeAfterLeft) {
  const STRING s("key=value=x");
  EXPECT_TRUE(s.contains("="));
  EXPECT_TRUE(s.contains(""));
  EXPECT_FALSE(s.contains(static_cast<const char *>(nullptr)));
  EXPECT_FALSE(s.contains("q"));
  EXPECT_TRUE(s.contains(STRING("value")));
  EXPECT_EQ(s.before("="), "key");
  EXPECT_EQ(s.before("q"), "key=value=x");
  EXPECT_TRUE(s.before("key").isEmpty());
  EXPECT_TRUE(s.before(nullptr).isEmpty());
  EXPECT_EQ(s.after("="), "value=x");
  EXPECT_EQ(s.after(STRING("value")), "=x");
  EXPECT_EQ(s.after(""), "key=value=x");
  EXPECT_TRUE(s.after("q").isEmpty());
  EXPECT_TRUE(s.after(static_cast<const char *>(nullptr)).isEmpty());
  EXPECT_EQ(s.left(3), "key");
  EXPECT_TRUE(s.left(0).isShared());
  // Case conversion touches ASCII letters only; bytes such as 0xC9 and 0xE9 pass through
  // unchanged.
  EXPECT_EQ(STRING("Mixed 1\xC9z").toLower(), "mixed 1\xC9z");
  EXPECT_EQ(STRING("Mixed 1\xE9z").toUpper(), "MIXED 1\xE9Z");
  EXPECT_TRUE(STRING().toLower().isShared());
  EXPECT_EQ(STRING("ab") + STRING("cd"), "abcd");
  EXPECT_EQ("x" + STRING("y"), "xy");
  std::ostringstream out;
  // The field width has to be honoured: 5 - 2 = 3 spaces go in front.
  out.width(5);
  out << STRING("ab");
  EXPECT_EQ(out.str(), "   ab");
}

// Texts made from views keep every byte, zero bytes too.
TEST(StringView, ConstructionKeepsEveryByte) {
  const std::string bytes("a\0b", 3);
  const STRING text(bytes);
  ASSERT_EQ(text.length(), 3u);
  EXPECT_EQ(std::memcmp(text.c_str(), "a\0b", 3), 0);
  // A terminator follows the last byte even when the text itself contains zero bytes.
  EXPECT_EQ(text.c_str()[3], '\0');
  EXPECT_TRUE(STRING(std::string_view()).isShared()) << "an empty view is the shared empty text";
  // The view ends in the middle of a literal with no zero byte there, so the length must come from
  // the view.
  EXPECT_EQ(STRING(std::string_view("temp.key", 4)), STRING("temp"));
}

// Text and prefix are views so that a case can hold zero bytes, which a plain C string would cut
// off.
struct PrefixCase {
  const char *name;
  std::string_view text;
  std::string_view prefix;
  bool expected;
};

TEST(StringPrefix, Table) {
  const PrefixCase cases[] = {
      {"Equal", "temp.", "temp.", true},
      {"Longer", "temp.a", "temp.", true},
      {"EmptyPrefix", "abc", "", true},
      {"EmptyBoth", "", "", true},
      {"PrefixLonger", "temp", "temp.", false},
      {"CaseMatters", "Temp.a", "temp.", false},
      {"Inside", "level.temp.a", "temp.", false},
      {"ZeroBytePrefix", std::string_view("a\0b", 3), std::string_view("a\0", 2), true},
      {"ZeroByteDiffers", std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const PrefixCase &c : cases)
    EXPECT_EQ(STRING(c.text).startsWith(c.prefix), c.expected) << c.name;
}

struct SplitCase {
  const char *text;
  const char *separator;
  std::vector<std::string> parts;
};

// Empty parts at the start and between separators are kept, but nothing is added after a final
// separator: "a," gives one part and "," gives one empty part. An empty separator gives no parts
// at all.
TEST(StringSplit, Table) {
  const SplitCase cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"a,", ",", {"a"}},
      {",", ",", {""}},
      {"", ",", {}},
      {"a,b", "", {}},
      {"one::two::", "::", {"one", "two"}},
      {"no separator", ",", {"no separator"}},
  };
  for (const SplitCase &c : cases) {
    EXPECT_EQ(parts(STRING(c.text).split(STRING(c.separator))), c.parts)
        << "'" << c.text << "' by '" << c.separator << "'";
  }
}

struct WildcardCase {
  const char *text;
  const char *pattern;
  bool matches;
};

// The pattern must cover the whole text; '*' takes any run, even an empty one, and '?' exactly one
// byte. For "abcbd" against "a*bd" the first 'b' is followed by 'c', so the matcher must go back
// and let '*' take "bc".
TEST(StringWildcard, Table) {
  const WildcardCase cases[] = {
      {"abc", "a*", true},     {"abc", "*c", true},      {"abc", "a?c", true},           {"abc", "*", true},
      {"abc", "***", true},    {"abc", "A*", false},     {"abc", "ab", false},           {"", "", true},
      {"", "*", true},         {"", "?", false},         {"abc", "abc", true},           {"abc", "abcd", false},
      {"abcbd", "a*bd", true}, {"abcbx", "a*bd", false}, {"mississippi", "*sip*", true}, {"aaab", "*a?b", true},
      {"abc", "a*c*", true},   {"abc", "?", false},
  };
  for (const WildcardCase &c : cases) {
    EXPECT_EQ(STRING(c.text).wildcardMatch(STRING(c.pattern)), c.matches)
        << "'" << c.text << "' against '" << c.pattern << "'";
  }
}

// A leading 0x selects hexadecimal, but a leading 0 does not mean octal: "010" is 10. Hexadecimal
// values keep their 32 bits, so 0xFFFFFFFF is -1, while decimal values saturate at INT_MIN and
// INT_MAX.
TEST(StringToInt, Table) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {
      {"", 0},
      {"0x10", 16},
      {"0x1F", 31},
      {"12abc", 12},
      {"010", 10},
      {"  -42", -42},
      {"+7", 7},
      {"abc", 0},
      {"0xFFFFFFFF", -1},
      {"0x80000000", INT_MIN},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"5x3", 5},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(STRING(c.text).toInt(), c.value) << c.text;
  }
}

// Only the first match is replaced, so the result is 1 or 0, and a null replacement deletes the
// match. The "0123" case grows 14 bytes to 14 - 1 + 4 = 17, past the 16 byte block.
TEST(StringReplace, Table) {
  struct Case {
    const char *text;
    const char *needle;
    const char *replacement;
    int result;
    const char *after;
  } cases[] = {
      {"abc", "b", "xyz", 1, "axyzc"},
      {"abc", "q", "xyz", 0, "abc"},
      {"abc", "abc", "", 1, ""},
      {"abc", "b", nullptr, 1, "ac"},
      {"abcb", "b", "B", 1, "aBcb"},
      {"abcdefghijklmn", "a", "0123", 1, "0123bcdefghijklmn"},
      {"abcdef", "cd", "CDCD", 1, "abCDCDef"},
  };
  for (const auto &c : cases) {
    STRING s(c.text);
    EXPECT_EQ(s.replace(c.needle, c.replacement), c.result) << c.text << " " << c.needle;
    EXPECT_EQ(s, c.after);
    EXPECT_EQ(s.length(), std::string(c.after).size());
  }
  STRING cleared("abc");
  cleared.replace("abc", "");
  EXPECT_TRUE(cleared.isEmpty());
  // Unlike assigning "", replacing the whole text keeps the owned block, so an empty text is not
  // necessarily a shared one.
  EXPECT_FALSE(cleared.isShared());
  EXPECT_EQ(cleared.replace(nullptr, "x"), 0);
  STRING self("abXcd");
  // The replacement points into the text being edited. The 9 byte result fits the existing block,
  // so shifting the tail in place would alter the replacement unless it is saved first.
  EXPECT_EQ(self.replace("X", self.c_str()), 1);
  EXPECT_EQ(self, "ababXcdcd");
}

// Both CR and LF are dropped from the line, and the end of the stream also ends a line. Reading at
// the end replaces the earlier contents with an empty text.
TEST(StringStreams, ReadLine) {
  auto stream = streamOf(std::string("one\r\ntwo"));
  STRING line;
  line.readLine(stream.get());
  EXPECT_EQ(line, "one");
  line.readLine(stream.get());
  EXPECT_EQ(line, "two");
  line.readLine(stream.get());
  EXPECT_TRUE(line.isEmpty());

  const std::string longLine(600, 'L');
  auto big = streamOf(longLine + "\nrest");
  line.readLine(big.get());
  EXPECT_EQ(line.length(), 600u);
  EXPECT_EQ(std::string(line.c_str()), longLine);

  // A zero byte ends a line just as a newline does, and the next read continues right after it.
  auto nul = streamOf(std::string("ab\0cd\n", 6));
  line.readLine(nul.get());
  EXPECT_EQ(line, "ab");
  line.readLine(nul.get());
  EXPECT_EQ(line, "cd");

  line = "kept";
  // A null stream clears the target instead of keeping its old text.
  line.readLine(nullptr);
  EXPECT_TRUE(line.isEmpty());
}

// The format is a 4 byte length, low byte first, followed by that many bytes. When the length or
// the body is incomplete, the call returns false and the target keeps "old"; a zero length
// succeeds and empties it. The literals are split before "abc" because a hex escape would
// otherwise swallow those letters as digits.
TEST(StringStreams, ReadStringLengths) {
  struct Case {
    const char *name;
    std::string bytes;
    bool ok;
    const char *value;
  } cases[] = {
      {"three bytes only", std::string("\x05\x00\x00", 3), false, "old"},
      {"zero length", std::string("\x00\x00\x00\x00", 4), true, ""},
      {"exact",
       std::string("\x03\x00\x00\x00"
                   "abc",
                   7),
       true, "abc"},
      {"short body",
       std::string("\x05\x00\x00\x00"
                   "abc",
                   7),
       false, "old"},
      {"lying length",
       std::string("\xFF\xFF\xFF\xFF"
                   "abc",
                   7),
       false, "old"},
      {"embedded NUL",
       std::string("\x04\x00\x00\x00"
                   "a\0bc",
                   8),
       true, "a"},
  };
  for (const auto &c : cases) {
    auto stream = streamOf(c.bytes);
    STRING target("old");
    EXPECT_EQ(readString(*stream, target), c.ok) << c.name;
    EXPECT_EQ(target, c.value) << c.name;
  }
}

TEST(StringStreams, WriteSharedText) {
  // sharedText() returns the same object on each call, so the text set here is what
  // writeSharedText() writes. The clear at the end keeps it from leaking into other tests.
  sharedText() = "shared";
  ByteStream stream(0, 4);
  writeSharedText(&stream);
  writeSharedText(nullptr);
  // Six letters and the terminating zero make 7 bytes; the call with a null stream adds nothing.
  ASSERT_EQ(stream.size(), 7u);
  char bytes[7];
  stream.seek(0);
  stream.read(bytes, 7);
  EXPECT_EQ(std::string(bytes, 7), std::string("shared\0", 7));
  sharedText().clear();
}

} // namespace
