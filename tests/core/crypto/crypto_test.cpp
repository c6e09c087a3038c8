// AES ciphers, the setting-value format, key derivation, key material and hash helpers.
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/crypto/aes256.h"
#include "core/crypto/crypt_engine.h"
#include "core/crypto/key_material.h"
#include "support/settings_support.h"
#include "support/temp_dir.h"
#include "winapi/commandline.h"

namespace {

using core::crypto::Chipher;
using test_support::LogCollector;
using Bytes = std::vector<unsigned char>;
using Enc256 = Chipher<1, 256>;
using Dec256 = Chipher<0, 256>;
using Enc128 = Chipher<1, 128>;
using Dec128 = Chipher<0, 128>;

// Checks the AES wrappers, the stored text form of setting values, the derivation of keys from key
// material, and the making and upkeep of the settings.key file. Cipher inputs and keys come from
// pattern(), which gives the same bytes for the same count and seed, so failures can be repeated.
// Expected results are built apart from the tested path where possible, with Crypto++ encoders or
// with digests over bytes put together here. The process engine keeps one set of material, so its
// tests either install the test material first or run in a child process.
Bytes pattern(std::size_t count, unsigned seed = 1) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>((i * 131 + seed * 17) & 0xFF);
  return bytes;
}

class Crypto : public ::testing::Test {
protected:
  void SetUp() override { test_support::useTestKeyMaterial(); }
};

// A stream whose open and writable flags the test sets.
class FlagStream : public BaseStream {
public:
  FlagStream(bool open, bool writable) : open(open), writable(writable) {}
  std::uint32_t read(void *, std::uint32_t) override { return 0; }
  std::uint32_t write(const void *, std::uint32_t count) override { return writable ? count : 0; }
  std::uint32_t tell() const override { return 0; }
  std::uint32_t size() const override { return 0; }
  std::uint32_t seek(std::uint32_t) override { return 0; }
  std::uint32_t skip(std::int32_t) override { return 0; }
  void close() override { open = false; }
  bool isOpen() const override { return open; }
  bool isWritable() const override { return writable; }

private:
  bool open, writable;
};

TEST_F(Crypto, VectorCipherChecksAndRoundTrip) {
  const Bytes key = pattern(32);
  Bytes out;
  {
    LogCollector log;
    // Each call breaks one rule: empty data with a good key, then full data with a key one byte
    // short of the 32 that AES-256 needs.
    EXPECT_FALSE(Enc256().porcess({}, out, key));
    EXPECT_FALSE(Dec256().porcess(pattern(32), out, pattern(31)));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[AES] Empty data in '", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("[AES] Invalid key length in '", 0), 0u) << lines[1];
  }
  for (std::size_t size : {1u, 15u, 16u, 17u, 64u, 1000u}) {
    const Bytes plain = pattern(size);
    Bytes cipher, back;
    ASSERT_TRUE(Enc256().porcess(plain, cipher, key));
    // Padding adds 1 to 16 bytes, so a full block gains another: 15 bytes give 16, 16 give 32, and
    // 1000 give 63 * 16 = 1008.
    EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16);
    ASSERT_TRUE(Dec256().porcess(cipher, back, key));
    EXPECT_EQ(back, plain);
  }
  // Another key fails at the padding check or gives other bytes.
  Bytes cipher, back;
  ASSERT_TRUE(Enc256().porcess(pattern(48), cipher, key));
  LogCollector log;
  // Wrongly deciphered bytes can end like valid padding, for which a last byte of 1 is enough, so
  // success is allowed as long as the plain text does not come back.
  if (!Dec256().porcess(cipher, back, pattern(32, 9))) {
    EXPECT_TRUE(log.contains("[AES] error: "));
  } else {
    EXPECT_NE(back, pattern(48));
  }
}

TEST_F(Crypto, StreamCipherChecksInOrder) {
  const Bytes key = pattern(16);
  ByteStream good(0, 64);
  FlagStream closed(false, true), readOnly(true, false);
  LogCollector log;
  // Each call passes the check that stopped the one before it and fails at the next, so the order
  // of the four records is the order of the checks. Both streams are closed here, and the input is
  // reported first.
  EXPECT_FALSE(Enc128().porcess(closed, closed, key));
  EXPECT_FALSE(Enc128().porcess(good, closed, key));
  EXPECT_FALSE(Enc128().porcess(good, readOnly, key));
  EXPECT_FALSE(Enc128().porcess(good, good, pattern(32)));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("[AES] Input stream is closed.", 0), 0u);
  EXPECT_EQ(lines[1].rfind("[AES] Out stream is closed.", 0), 0u);
  EXPECT_EQ(lines[2].rfind("[AES] Out stream is read-only.", 0), 0u);
  EXPECT_EQ(lines[3].rfind("[AES] Invalid key length", 0), 0u);
}

class StreamRoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(StreamRoundTrip, ReproducesTheInput) {
  const Bytes key = pattern(16, 3);
  const Bytes plain = pattern(GetParam());
  ByteStream source(0, 1000), cipher(0, 1000), back(0, 1000);
  source.write(plain.data(), static_cast<std::uint32_t>(plain.size()));
  // The write left the position at the end; without going back to 0 the cipher would find nothing
  // to read.
  source.seek(0);
  ASSERT_TRUE(Enc128().porcess(source, cipher, key));
  // Unlike the vector form, the stream form accepts empty input and writes one block of padding:
  // (0 / 16 + 1) * 16 = 16.
  EXPECT_EQ(cipher.size(), (GetParam() / 16 + 1) * 16);
  cipher.seek(0);
  ASSERT_TRUE(Dec128().porcess(cipher, back, key));
  ASSERT_EQ(back.size(), plain.size());
  Bytes got(plain.size());
  back.seek(0);
  back.read(got.data(), static_cast<std::uint32_t>(got.size()));
  EXPECT_EQ(got, plain);
}

// 4095 bytes give 4096 of cipher, while 4096 and 4097 both give 4112.
INSTANTIATE_TEST_SUITE_P(Sizes, StreamRoundTrip, ::testing::Values(0u, 1u, 4095u, 4096u, 4097u));

TEST_F(Crypto, StreamDecipherWithAnotherKeyFailsAtTheEnd) {
  ByteStream source(0, 256), cipher(0, 256), back(0, 256);
  const Bytes plain = pattern(100);
  source.write(plain.data(), 100);
  source.seek(0);
  ASSERT_TRUE(Enc128().porcess(source, cipher, pattern(16)));
  cipher.seek(0);
  LogCollector log;
  // The padding is in the last block, so a wrong key shows only at the final step. It may also
  // pass there by chance, so the record is expected only after a failure.
  if (!Dec128().porcess(cipher, back, pattern(16, 5))) {
    EXPECT_TRUE(log.contains("[AES] CipherFinal error: "));
  }
}

struct LengthCase {
  std::size_t text;
  std::size_t stored;
};

class ValueLengths : public Crypto, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ValueLengths, StoredTextLengthAndRoundTrip) {
  const std::string text(GetParam().text, 'v');
  STRING stored;
  ASSERT_TRUE(core::crypto::encipherValue(STRING(text.c_str()), stored));
  EXPECT_EQ(stored.length(), GetParam().stored);
  STRING back("untouched");
  ASSERT_TRUE(core::crypto::decipherValue(stored, back, core::crypto::CryptEngine::instance()->valueKey()));
  EXPECT_EQ(std::string(back.c_str()), text);
}

// The lengths fit a 4-byte guard word, the text and a closing byte, filled up to a multiple of 64:
// 59 + 5 = 64, padded by AES to 80 bytes, which Base64 turns into 27 groups or 108 characters.
// With 60 the plain data grows to 128 bytes, the cipher to 144 and the text to 192. In the same
// way 316 + 5 = 321 becomes 384, then 400, then 536.
INSTANTIATE_TEST_SUITE_P(Table, ValueLengths,
                         ::testing::Values(LengthCase{0, 108}, LengthCase{59, 108}, LengthCase{60, 192},
                                           LengthCase{315, 448}, LengthCase{316, 536}));

std::string cryptoppBase64(const std::string &bytes) {
  std::string text;
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

// The stored text is the cipher in Crypto++'s base64 (no line breaks) at every size, large ones too.
TEST_F(Crypto, StoredTextIsTheCipherInBase64AtEverySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{59}, std::size_t{60}, std::size_t{4097},
                           std::size_t{256 * 1024}, std::size_t{1024 * 1024 + 1}}) {
    std::string text(size, 'v');
    // Steps of 7 through 26 letters repeat only every 26 places, so a lost or moved stretch shows
    // where a run of one letter would hide it.
    for (std::size_t i = 0; i < size; ++i)
      text[i] = static_cast<char>('a' + (i * 7) % 26);
    STRING stored;
    ASSERT_TRUE(core::crypto::encipherValue(STRING(text.c_str()), stored)) << size;
    std::string cipher;
    // The filler changes with each call, so the text cannot be compared with a second enciphering.
    // It is decoded and encoded again instead, which shows up a different alphabet, padding or
    // line break.
    CryptoPP::StringSource(std::string(stored.c_str(), stored.length()), true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
    EXPECT_EQ(std::string(stored.c_str(), stored.length()), cryptoppBase64(cipher)) << size;
    STRING back;
    ASSERT_TRUE(core::crypto::decipherValue(stored, back, core::crypto::CryptEngine::instance()->valueKey()));
    EXPECT_TRUE(std::string(back.c_str(), back.length()) == text) << size;
  }
  // Every tail length of the last group.
  for (std::size_t length = 0; length < 70; ++length) {
    const Bytes bytes = pattern(length, static_cast<unsigned>(length));
    const STRING ours = core::crypto::base64Text(bytes.data(), bytes.size());
    EXPECT_EQ(std::string(ours.c_str(), ours.length()), cryptoppBase64(std::string(bytes.begin(), bytes.end())))
        << length;
  }
}

TEST_F(Crypto, ValueFormatRejectsForeignInput) {
  core::crypto::CryptEngine *engine = core::crypto::CryptEngine::instance();
  STRING stored;
  ASSERT_TRUE(core::crypto::encipherValue("secret", stored));
  // A refused call must leave the target alone; the check after the three refusals relies on this
  // starting text.
  STRING out("untouched");
  EXPECT_FALSE(core::crypto::decipherValue(stored, out, engine->deriveKey("another text")));
  EXPECT_FALSE(core::crypto::decipherValue("", out, engine->valueKey()));
  // None of these characters is in the Base64 alphabet, so no cipher bytes are left after
  // decoding.
  EXPECT_FALSE(core::crypto::decipherValue("!!!!", out, engine->valueKey()));
  EXPECT_EQ(out, STRING("untouched"));

  // A value enciphered with the right key but another guard word is refused too.
  core::crypto::KeyMaterial other;
  ASSERT_TRUE(core::crypto::parseKeyMaterial(test_support::testKeyMaterialText(), other));
  // The key stays right and the padding valid, so one flipped bit in the guard word is the only
  // thing left that can cause the refusal.
  other.guardWord[0] ^= 1;
  Bytes plain(64, 0);
  std::copy(other.guardWord.begin(), other.guardWord.end(), plain.begin());
  Bytes cipher;
  ASSERT_TRUE(Enc256().porcess(plain, cipher, engine->valueKey()));
  STRING encoded;
  CryptoPP::StringSource(cipher.data(), cipher.size(), true,
                         new CryptoPP::Base64Encoder(new core::crypto::AsStringSink(encoded), false));
  EXPECT_FALSE(core::crypto::decipherValue(encoded, out, engine->valueKey()));

  // Characters outside the Base64 alphabet are skipped.
  std::string noisy(stored.c_str());
  noisy.insert(10, "\n");
  noisy.insert(50, " !");
  ASSERT_TRUE(core::crypto::decipherValue(STRING(noisy.c_str()), out, engine->valueKey()));
  EXPECT_EQ(out, STRING("secret"));
}

TEST_F(Crypto, FillerMakesEachStoredTextDifferent) {
  STRING first, second;
  ASSERT_TRUE(core::crypto::encipherValue("abc", first));
  ASSERT_TRUE(core::crypto::encipherValue("abc", second));
  EXPECT_NE(first, second);
  const std::string full(59, 'f');
  // 59 characters leave no room for filler, since 4 + 59 + 1 = 64, and the same text then gives
  // the same stored form. With "abc" above, 56 bytes are filler.
  ASSERT_TRUE(core::crypto::encipherValue(full.c_str(), first));
  ASSERT_TRUE(core::crypto::encipherValue(full.c_str(), second));
  EXPECT_EQ(first, second);
}

// SHA-256 computed here by OpenSSL over the same bytes the engine is meant to feed.
Bytes referenceDigest(const std::string &prefix, const core::crypto::KeyMaterial &material) {
  std::string bytes = prefix;
  for (std::size_t i = 0; i < 4; ++i) {
    // The running byte starts anew for each string, one higher each time and cut to 8 bits, and
    // the digest is fed its value after each XOR. With start byte 0x05, a first string beginning
    // AA AA feeds AF and then 05.
    unsigned char running = static_cast<unsigned char>(material.startByte + i);
    for (unsigned char b : material.strings[i]) {
      running ^= b;
      bytes += static_cast<char>(running);
    }
  }
  return core::crypto::sha256Digest(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

TEST_F(Crypto, KeysFollowFromTheMaterial) {
  core::crypto::KeyMaterial material;
  ASSERT_TRUE(core::crypto::parseKeyMaterial(test_support::testKeyMaterialText(), material));
  core::crypto::CryptEngine engine(material);
  EXPECT_EQ(engine.deriveKey(""), referenceDigest("", material));
  // Length 5 takes in the closing zero: a text is fed with its terminator, while the empty text
  // above adds nothing, not even a zero.
  EXPECT_EQ(engine.deriveKey("dump"), referenceDigest(std::string("dump", 5), material));
  const STRING identity = engine.identity();
  EXPECT_EQ(identity, core::crypto::toHexString(referenceDigest("", material)));
  EXPECT_EQ(identity.length(), 64u);
  // The identity is the digest of the material alone, written as 64 hexadecimal digits, and is
  // itself the text from which the value key is derived.
  EXPECT_EQ(engine.valueKey(), engine.deriveKey(identity));
  const STRING joined = identity + STRING("level.1");
  EXPECT_EQ(engine.legacyName("level.1"),
            core::crypto::md5Hex(reinterpret_cast<const unsigned char *>(joined.c_str()), joined.length()));
  EXPECT_EQ(engine.userName(), STRING("Unnamed"));
  EXPECT_TRUE(engine.platformBytes().empty());

  core::crypto::KeyMaterial other = material;
  other.strings[3][0] ^= 0x80;
  EXPECT_NE(core::crypto::CryptEngine(other).valueKey(), engine.valueKey());
  // Longer than the text form allows, which refuses 257 bytes, but material set directly still has
  // to be fed whole.
  other.strings[1] = pattern(700);
  EXPECT_EQ(core::crypto::CryptEngine(other).deriveKey("x"), referenceDigest(std::string("x", 2), other));
}

TEST(CryptoHashes, KnownAnswers) {
  const unsigned char abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(core::crypto::md5Hex(abc, 3), STRING("900150983CD24FB0D6963F7D28E17F72"));
  // No data gives an empty result and not the digest of an empty message, so callers can tell the
  // two apart.
  EXPECT_EQ(core::crypto::md5Hex(abc, 0), STRING(""));
  EXPECT_EQ(core::crypto::md5Hex(nullptr, 3), STRING(""));
  EXPECT_EQ(core::crypto::toHexString(core::crypto::sha256Digest(abc, 3)),
            STRING("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_TRUE(core::crypto::sha256Digest(nullptr, 4).empty());
  EXPECT_TRUE(core::crypto::sha256Digest(abc, 0).empty());
  EXPECT_EQ(core::crypto::toHexString({0x00, 0xAB}), STRING("00AB"));
  EXPECT_EQ(core::crypto::toHexString({}), STRING(""));
}

TEST(CryptoSink, AppendsAndNeedsItsTarget) {
  STRING target("x");
  core::crypto::AsStringSink sink(target);
  const CryptoPP::byte bytes[] = {'a', 'b'};
  EXPECT_EQ(sink.Put2(bytes, 2, 0, true), 0u);
  EXPECT_EQ(sink.Put2(bytes, 0, 0, true), 0u);
  EXPECT_EQ(target, STRING("xab"));
  try {
    sink.IsolatedInitialize(CryptoPP::g_nullNameValuePairs);
    FAIL() << "no exception";
  } catch (const CryptoPP::InvalidArgument &e) {
    EXPECT_STREQ(e.what(), "AsStringSink: OutputAsStringPointer not specified");
  }
  STRING other;
  // Crypto++ finds a parameter by its name and checks its type, so the value has to be a pointer
  // to STRING.
  sink.IsolatedInitialize(CryptoPP::MakeParameters("OutputAsStringPointer", &other));
  sink.Put2(bytes, 1, 0, true);
  EXPECT_EQ(other, STRING("a"));
}

// An encoder's output handed over a few bytes at a time arrives whole and in order, also when long.
TEST(CryptoSink, LongOutputInSmallPiecesArrivesWhole) {
  const Bytes bytes = pattern(300 * 1024, 9);
  // Text already in the target shows that pieces are appended to it; 307200 bytes add 409600
  // characters.
  STRING target("prefix:");
  CryptoPP::StringSource(bytes.data(), bytes.size(), true,
                         new CryptoPP::Base64Encoder(new core::crypto::AsStringSink(target), false));
  EXPECT_EQ(std::string(target.c_str(), target.length()),
            "prefix:" + cryptoppBase64(std::string(bytes.begin(), bytes.end())));
}

struct MaterialCase {
  const char *name;
  std::string text;
  bool valid;
};

std::string hexRun(std::size_t bytes, char digit = 'A') { return std::string(bytes * 2, digit); }

class MaterialText : public ::testing::TestWithParam<MaterialCase> {};

TEST_P(MaterialText, Parses) {
  core::crypto::KeyMaterial material;
  EXPECT_EQ(core::crypto::parseKeyMaterial(STRING(GetParam().text.c_str()), material), GetParam().valid);
}

const std::string S16 = hexRun(16);
// Six fields stand between colons: a 4-byte guard word, a start byte and four strings, all in
// hexadecimal. Each invalid row breaks one of these rules or the length limits, which let 16 bytes
// through but not 15 or 257.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialText,
    ::testing::Values(
        MaterialCase{"Valid", "01020304:05:" + S16 + ":" + S16 + ":" + S16 + ":" + S16, true},
        MaterialCase{"SurroundingBlanks", "  01020304:05:" + S16 + ":" + S16 + ":" + S16 + ":" + S16 + "\n", true},
        MaterialCase{"Empty", "", false},
        MaterialCase{"FiveFields", "01020304:05:" + S16 + ":" + S16 + ":" + S16, false},
        MaterialCase{"ShortGuard", "010203:05:" + S16 + ":" + S16 + ":" + S16 + ":" + S16, false},
        MaterialCase{"NotHex", "0102030G:05:" + S16 + ":" + S16 + ":" + S16 + ":" + S16, false},
        MaterialCase{"ShortString", "01020304:05:" + hexRun(15) + ":" + S16 + ":" + S16 + ":" + S16, false},
        MaterialCase{"LongString", "01020304:05:" + hexRun(257) + ":" + S16 + ":" + S16 + ":" + S16, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeyMaterialText, FormatParsesBack) {
  const core::crypto::KeyMaterial made = core::crypto::randomKeyMaterial();
  core::crypto::KeyMaterial back;
  ASSERT_TRUE(core::crypto::parseKeyMaterial(core::crypto::formatKeyMaterial(made), back));
  EXPECT_EQ(back.guardWord, made.guardWord);
  EXPECT_EQ(back.startByte, made.startByte);
  EXPECT_EQ(back.strings, made.strings);
}

class InstallationKey : public ::testing::Test {
protected:
  test::TempDir folder_;
  const std::string root = folder_.path().string();
};

TEST_F(InstallationKey, MadeOnceKeptPrivateAndReused) {
  const std::string folder = root + "/config/Korvane";
  core::crypto::KeyMaterial first, second;
  ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, first));
  struct stat info;
  ASSERT_EQ(stat((folder + "/settings.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, second));
  EXPECT_EQ(core::crypto::formatKeyMaterial(first), core::crypto::formatKeyMaterial(second));
}

TEST_F(InstallationKey, DamagedFileIsKeptAsideAndReplaced) {
  const std::string folder = root + "/Korvane";
  std::filesystem::create_directories(folder);
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the load.
  std::ofstream(folder + "/settings.key") << "garbage";
  core::crypto::KeyMaterial material;
  LogCollector log;
  ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, material));
  EXPECT_TRUE(log.contains("settings.key.damaged"));
  std::ifstream aside(folder + "/settings.key.damaged");
  std::string kept;
  std::getline(aside, kept);
  EXPECT_EQ(kept, "garbage");
  core::crypto::KeyMaterial again;
  // A second load gives the same key only if the replacement was written to the file and not just
  // kept in memory.
  ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, again));
  EXPECT_EQ(core::crypto::formatKeyMaterial(material), core::crypto::formatKeyMaterial(again));
}

TEST_F(InstallationKey, NamedPipeIsKeptAsideAsDamagedInsteadOfBlocking) {
  const std::string folder = root + "/Korvane";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/settings.key";
  // A plain open of a pipe for reading waits for a writer, and none comes here, so a loader that
  // did this would hang the test.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  core::crypto::KeyMaterial material;
  LogCollector log;
  ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, material));
  EXPECT_TRUE(log.contains("settings.key.damaged"));
  struct stat info;
  // Only the type is checked, because opening the kept pipe to read it would block as well.
  ASSERT_EQ(lstat((folder + "/settings.key.damaged").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(InstallationKey, FolderAndFileAreBroughtToPrivateModesWithAWarning) {
  struct Row {
    const char *name;
    mode_t folderMode;
    mode_t fileMode;
    int warnings;
  } rows[] = {{"BothOpen", 0755, 0644, 2},
              {"FolderOpen", 0750, 0600, 1},
              {"FileOpen", 0700, 0640, 1},
              {"BothPrivate", 0700, 0600, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = root + "/" + row.name + "/Korvane";
    core::crypto::KeyMaterial made;
    ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, made));
    ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
    ASSERT_EQ(chmod((folder + "/settings.key").c_str(), row.fileMode), 0);

    LogCollector log;
    core::crypto::KeyMaterial again;
    ASSERT_TRUE(core::crypto::loadInstallationKeyMaterial(folder, again));
    // Loose modes are corrected without making a new key, which would leave values stored under
    // the old one unreadable.
    EXPECT_EQ(core::crypto::formatKeyMaterial(made), core::crypto::formatKeyMaterial(again));
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((folder + "/settings.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(log.countPrefix("The settings key's ", core::LOG_WARNING), row.warnings);
  }
}

TEST_F(InstallationKey, FolderFollowsXdgConfigHome) {
  const char *saved = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, since the setenv calls below may overwrite the text that getenv points to.
  const std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  EXPECT_EQ(core::crypto::installationKeyFolder(), root + "/Korvane");
  setenv("XDG_CONFIG_HOME", "relative", 1);
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/') {
    EXPECT_EQ(core::crypto::installationKeyFolder(), std::string(home) + "/.config/Korvane");
  }
  if (saved)
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// The process engine's material is chosen once, so each case runs in a fresh child process.
[[noreturn]] void childWithConfiguration(const std::string &home, const std::string &cfg) {
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const std::string argument = "--config=" + cfg;
  const char *arguments[] = {"./korvane", argument.c_str()};
  winapi::setCommandLine(2, arguments);
  // Built after the command line, which names its file. initialize() is not called, so the setting
  // must be readable from construction on.
  core::Configuration configuration;
  core::crypto::KeyMaterial expected;
  core::crypto::parseKeyMaterial(test_support::testKeyMaterialText(), expected);
  const bool same = core::crypto::CryptEngine::instance()->valueKey() == core::crypto::CryptEngine(expected).valueKey();
  // A configured key must also keep the engine from making a key file.
  const bool noFile = !std::filesystem::exists(home + "/Korvane/settings.key");
  std::_Exit(same && noFile ? 0 : 1);
}

[[noreturn]] void childWithoutConfiguration(const std::string &home) {
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const auto made = core::crypto::CryptEngine::instance()->valueKey();
  core::crypto::KeyMaterial kept;
  // Had the engine not saved its key, this call would make a new one and the value keys would
  // differ.
  const bool loaded = core::crypto::loadInstallationKeyMaterial(home + "/Korvane", kept);
  std::_Exit(loaded && core::crypto::CryptEngine(kept).valueKey() == made ? 0 : 1);
}

TEST_F(InstallationKey, EngineTakesTheConfiguredSetting) {
  // In this style the child starts the test program again and runs this test from its beginning,
  // so the engine there is untouched until the child function asks for it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string cfg = root + "/game.cfg";
  std::ofstream(cfg) << "[common]\nSettingsKey = " << test_support::testKeyMaterialText() << "\n";
  EXPECT_EXIT(childWithConfiguration(root, cfg), ::testing::ExitedWithCode(0), "");
}

TEST_F(InstallationKey, EngineFallsBackToTheInstallationKey) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(childWithoutConfiguration(root), ::testing::ExitedWithCode(0), "");
}

} // namespace
