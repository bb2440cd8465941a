// The host layer: path helpers, the name check for package names, text streams, the file
// operations with their Windows results, case-insensitive lookup, durable replacement and
// the test seam.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Checksum.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Seam.h"
#include "platform/TextStream.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace host;
using testing_support::Exists;
using testing_support::ReadText;
using testing_support::SetReadOnly;
using testing_support::TempDir;
using testing_support::WriteFile;

// The same path written the Windows way, to show that '\' separates components too.
std::string Win(std::string path) {
  // Works on the by-value copy, so the caller's string keeps its slashes and backslashes already
  // there stay. For example "/t/Game/ship.dat" becomes "\t\Game\ship.dat", while checks through
  // std::filesystem keep using the original form.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Lists only the entries directly inside the folder. std::filesystem leaves out "." and "..", and
// the sort makes the result comparable with a fixed vector whatever order the file system returns.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a missing owner write bit as the read-only state; group and other bits are not consulted.
bool IsReadOnlyOnDisk(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Converts the file clock's time to the system clock and truncates it to whole seconds since the
// Unix epoch, so 1000000000 set by SetMTimeSeconds reads back as 1000000000 even where finer parts
// are kept.
std::int64_t MTimeSeconds(const std::string& path) {
  const auto time = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// The inverse of MTimeSeconds, which lets a test give a source a known time and then check that a
// copy or move carried it.
void SetMTimeSeconds(const std::string& path, std::int64_t seconds) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Puts the high 32-bit half above the low one to form one 64-bit count; for example high 1 and low
// 2 give 4294967298.
std::uint64_t Ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The brace list takes the low 32 bits first and the high 32 bits second, so Ticks(FromTicks(n))
// gives n back for every 64-bit n.
FILETIME FromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// FILETIME counts 100-nanosecond ticks, so Unix second s is this constant plus s times 10000000;
// the time tests build every expected FILETIME that way.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

// Each test gets a fresh TempDir. The seam is reset before and after, so a fault armed, a count or
// recording left by one test cannot reach the next.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { seam::Reset(); }
  void TearDown() override { seam::Reset(); }
  TempDir dir;
};

// Runs in `folder` for the life of the object.
class InFolder {
 public:
  // saved_ is filled in the initializer list, so the old directory is captured before the body
  // moves away; if the change throws, no object exists and the destructor does not run.
  explicit InFolder(const std::string& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  // Going back on destruction keeps later tests, which use relative names, independent of this
  // one, even when an assertion ends the test early.
  ~InFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// ---- path text helpers ----------------------------------------------------------------

// CRC-32 one bit at a time, straight from the definition (reflected polynomial 0xEDB88320,
// inverted before and after).
std::uint32_t BitwiseCrc32(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
  // Inverting on entry and exit makes the function chainable: a previous result passed as crc
  // continues the same stream, which the piecewise check and the nonzero start values rely on.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // "0u - (crc & 1u)" is all ones when the low bit is 1 and zero otherwise, so the polynomial is
    // XORed in exactly when a set bit shifts out, with no branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Large pieces take another way through the processor than small ones: every length around
// the ways' limits, at every alignment, from a fresh and from a continued value, and a
// stream summed in uneven pieces must give the definition's value.
TEST(ChecksumTest, Crc32MatchesTheDefinitionForEveryLengthAndAlignment) {
  const char* check = "123456789";
  // The well-known CRC-32 check value of the nine ASCII digits pins the polynomial, the bit order
  // and both inversions before the long comparisons start.
  EXPECT_EQ(host::Crc32(0, check, 9), 0xCBF43926u);
  // One mebibyte from a linear congruential generator started at 12345, keeping bits 16 to 23 of
  // each state. The data look random, yet every run sees the same bytes.
  std::vector<unsigned char> bytes(1 << 20);
  std::uint32_t seed = 12345;
  for (unsigned char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 16);
  }
  // ASSERT stops at the first mismatching size and offset, so one wrong length does not flood the
  // output with thousands of failures.
  for (std::size_t size = 0; size <= 1100; ++size) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      // Sizes divisible by 3 start from 0 and all others from a nonzero value that wraps in 32
      // bits. For example size 3 starts at 0 and size 4 at 0x9E3779B9 times 4 modulo 2 to the
      // 32nd.
      const std::uint32_t from =
          size % 3 == 0 ? 0 : 0x9E3779B9u * static_cast<std::uint32_t>(size);
      ASSERT_EQ(host::Crc32(from, bytes.data() + offset, size),
                BitwiseCrc32(from, bytes.data() + offset, size))
          << size << " bytes at offset " << offset;
    }
  }
  std::uint32_t pieces = 0;
  // Piece lengths run 1, 10, 37, 118 and on, each three times the last plus 7. Each is clamped to
  // what remains, so the final piece is short, and each result is fed back as the next start
  // value.
  for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 + 7) {
    piece = std::min(piece, bytes.size() - at);
    pieces = host::Crc32(pieces, bytes.data() + at, piece);
  }
  // The chained pieces must equal the reference over the whole buffer, and a single call over the
  // whole buffer must equal both.
  EXPECT_EQ(pieces, BitwiseCrc32(0, bytes.data(), bytes.size()));
  EXPECT_EQ(host::Crc32(0, bytes.data(), bytes.size()), pieces);
}

TEST(PathTextTest, SamePathFoldsSeparatorsAndAsciiCaseOnly) {
  // Each row is a pair of spellings and whether SamePath must count them as one path; the empty
  // pair counts as the same.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"C:\\Games\\Data\\SHIP.DAT", "c:/games/data/ship.dat", true},
      {"a\\b", "a/b", true},
      {"a\\b", "a\\\\b", true},       // a run of separators is one
      {"C:\\G\\\\Data\\ship1.dat", "c:\\g/data/SHIP1.DAT", true},
      {"\\\\server\\share", "\\server\\share", false},  // but not at the start
      {"a\\b\\", "a\\b", false},      // a trailing separator counts
      {"data\xC4.dat", "data\xE4.dat", false},  // bytes above 0x7F compare exactly
      {"ship1.dat", "ship2.dat", false},
      {"", "", true},
  };
  // SamePath must give the row's answer, and the folded keys must agree exactly when it does.
  // Hashes are only required to match for equal pairs, since different paths may share a hash.
  for (const Case& c : cases) {
    EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Indexes of paths rely on the key and the hash deciding alike.
    EXPECT_EQ(FoldedPathKey(c.a) == FoldedPathKey(c.b), c.same) << c.a << " vs " << c.b;
    if (c.same) {
      EXPECT_EQ(FoldedPathHash(c.a), FoldedPathHash(c.b)) << c.a << " vs " << c.b;
    }
  }
}

TEST(PathTextTest, AppendNeverOverrunsAPathBuffer) {
  // The test expects 259 characters plus the terminator to be the most a kMaxPath buffer holds:
  // 250 'a's and the 9-character append reach it, and one character more is refused.
  char buffer[kMaxPath];
  ASSERT_TRUE(CopyToPath(buffer, std::string(250, 'a')));
  EXPECT_TRUE(AppendToPath(buffer, "\\bcdefghi"));  // exactly 259 characters
  EXPECT_EQ(std::strlen(buffer), 259u);
  const std::string before = buffer;
  EXPECT_FALSE(AppendToPath(buffer, "x"));
  EXPECT_EQ(before, buffer) << "a refused append must leave the buffer as it was";

  // A refused CopyToPath empties the buffer, unlike a refused AppendToPath, which keeps it. A
  // caller that ignores the result therefore holds an empty path, not a cut one.
  EXPECT_FALSE(CopyToPath(buffer, std::string(260, 'b')));
  EXPECT_STREQ(buffer, "");
}

TEST(PathTextTest, ParentAndLastComponent) {
  // Either separator splits. A name with no separator and a name with only a leading one both have
  // an empty parent, and a trailing separator leaves an empty last component with the folder as
  // parent.
  struct Case {
    const char* path;
    const char* parent;
    const char* last;
  } const cases[] = {
      {"C:\\Games\\ship.dat", "C:\\Games", "ship.dat"},
      {"a/b\\c", "a/b", "c"},
      {"ship.dat", "", "ship.dat"},
      {"\\Data", "", "Data"},
      {"folder\\", "folder", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentOf(c.path), c.parent) << c.path;
    EXPECT_EQ(LastComponent(c.path), c.last) << c.path;
  }
}

// One row of the name table: the name, whether a leading separator is acceptable, and the single
// problem CheckRelativeName must report, kNone for an acceptable name.
struct NameCase {
  std::string name;
  bool leadingSeparatorAllowed;
  NameProblem expected;
};

// Names go into test names: control bytes are spelled out, long names shortened.
void PrintTo(const NameCase& c, std::ostream* out) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  // The range-for binds the chosen string, so the temporary substring lives to the loop's end. For
  // example 260 'a's print as "aaaaaaaa... (260 characters)", and byte 0x01 as \x01 from the
  // upper-case nibble table.
  for (char ch : c.name.size() > 40 ? c.name.substr(0, 8) : c.name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += ch;
    }
  }
  if (c.name.size() > 40) shown += "... (" + std::to_string(c.name.size()) + " characters)";
  *out << '"' << shown << '"' << (c.leadingSeparatorAllowed ? " (leading separator allowed)" : "");
}

class CheckRelativeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CheckRelativeNameTest, DecidesAsDocumented) {
  const NameCase& c = GetParam();
  // NameRules is built from the flag alone; the expected problem is printed as its integer, so a
  // failure shows which enumerator was wanted.
  EXPECT_EQ(CheckRelativeName(c.name, NameRules{c.leadingSeparatorAllowed}), c.expected)
      << "name \"" << c.name << "\", expected problem " << static_cast<int>(c.expected);
}

// Where several rules could apply, the rows show how each reads. A device name is matched on the
// part before the first dot, ignoring trailing spaces, so "nul .txt" and "Aux.tar.gz" are reserved
// while "console.dat" and "COM10" are not. One trailing separator is allowed, but "a//" has an
// empty component. A lone "." counts as a trailing dot, a drive after an allowed leading separator
// is still a drive, and 259 characters pass where 260 are too long.
INSTANTIATE_TEST_SUITE_P(
    Names, CheckRelativeNameTest,
    ::testing::Values(
        NameCase{"ship.dat", false, NameProblem::kNone},
        NameCase{"Data\\Art/hud.dat", false, NameProblem::kNone},
        NameCase{"Data/", false, NameProblem::kNone},  // a folder entry of an archive
        NameCase{"\\Data", true, NameProblem::kNone},
        NameCase{"\\", true, NameProblem::kNone},
        NameCase{"a..b.dat", false, NameProblem::kNone},
        NameCase{"console.dat", false, NameProblem::kNone},
        NameCase{"COM10", false, NameProblem::kNone},
        NameCase{"", false, NameProblem::kEmpty},
        NameCase{"a\\\\b", false, NameProblem::kEmpty},
        NameCase{"a//", false, NameProblem::kEmpty},
        NameCase{"\\Data", false, NameProblem::kAbsolute},
        NameCase{"/etc/passwd", false, NameProblem::kAbsolute},
        NameCase{"\\\\server\\share", true, NameProblem::kUncPrefix},
        NameCase{"//?/C:/x", true, NameProblem::kUncPrefix},
        NameCase{"C:\\Windows", false, NameProblem::kDrive},
        NameCase{"c:ship.dat", false, NameProblem::kDrive},
        NameCase{"\\C:\\x", true, NameProblem::kDrive},
        NameCase{"..\\ship.dat", false, NameProblem::kParentComponent},
        NameCase{"Data\\..\\..\\x", true, NameProblem::kParentComponent},
        NameCase{"Data/..", false, NameProblem::kParentComponent},
        NameCase{"ship.dat:stream", false, NameProblem::kColon},
        NameCase{"CON", false, NameProblem::kReservedDevice},
        NameCase{"Data\\con.txt", false, NameProblem::kReservedDevice},
        NameCase{"com1.dat", false, NameProblem::kReservedDevice},
        NameCase{"LPT9", false, NameProblem::kReservedDevice},
        NameCase{"nul .txt", false, NameProblem::kReservedDevice},
        NameCase{"Aux.tar.gz", false, NameProblem::kReservedDevice},
        NameCase{"ship.", false, NameProblem::kTrailingDotOrSpace},
        NameCase{"Data \\ship.dat", false, NameProblem::kTrailingDotOrSpace},
        NameCase{".\\ship.dat", false, NameProblem::kTrailingDotOrSpace},
        NameCase{"ship\x01.dat", false, NameProblem::kControlCharacter},
        NameCase{"ship\x7F", false, NameProblem::kControlCharacter},
        NameCase{std::string("ship\0.dat", 9), false, NameProblem::kControlCharacter},
        NameCase{"ship?.dat", false, NameProblem::kWildcardOrReserved},
        NameCase{"a|b", false, NameProblem::kWildcardOrReserved},
        // Temporary files of this version and of earlier ones: a package file of such a
        // name would be deleted as a leftover.
        NameCase{"~ky0123456789uv.tmp", false, NameProblem::kTemporaryName},
        NameCase{"Data\\~KY0123456789UV.TMP", false, NameProblem::kTemporaryName},
        NameCase{"\\~ky0123456789uv.tmp\\x", true, NameProblem::kTemporaryName},
        NameCase{"ship.dat.kyr~", false, NameProblem::kTemporaryName},
        NameCase{"Data\\SHIP.DAT.KYR~", false, NameProblem::kTemporaryName},
        NameCase{"~ky0123456789uw.tmp", false, NameProblem::kNone},  // 'w' is no digit of it
        NameCase{"~ky0123456789u.tmp", false, NameProblem::kNone},
        NameCase{"~ky0123456789uv.tmp.dat", false, NameProblem::kNone},
        NameCase{"kyr~", false, NameProblem::kNone},
        NameCase{std::string(259, 'a'), false, NameProblem::kNone},
        NameCase{std::string(260, 'a'), false, NameProblem::kTooLong}));

// ---- reading text ---------------------------------------------------------------------

struct LineRead {
  // What one ReadLine call must produce: the text in the buffer afterwards, the value returned,
  // and what AtEnd and Failed report right after it.
  std::string text;
  bool ok;
  bool atEnd;
  // Failed can be true while atEnd is false, as after a line too long for the buffer.
  bool failed;
};

struct ReadLineCase {
  const char* what;
  std::string content;
  std::vector<LineRead> reads;
};

// Only the label is printed, since contents hold CR, LF and 0x1A bytes and lines of hundreds of
// characters.
void PrintTo(const ReadLineCase& c, std::ostream* out) { *out << c.what; }

class ReadLineTest : public ::testing::TestWithParam<ReadLineCase> {};

TEST_P(ReadLineTest, FollowsTheLineRules) {
  const ReadLineCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "log.cfg", c.content);
  TextReader reader((dir / "log.cfg").c_str());
  ASSERT_TRUE(reader.IsOpen());
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    // Filling the buffer with 'X' before each read means a read that left it untouched would show
    // as a run of X's. Every read must therefore write a terminated string, the empty one on
    // failure.
    char line[kMaxPath];
    std::memset(line, 'X', sizeof line);
    const bool ok = reader.ReadLine(line);
    const LineRead& want = c.reads[i];
    EXPECT_EQ(std::string(line), want.text) << c.what << ", read " << i + 1;
    EXPECT_EQ(ok, want.ok) << c.what << ", read " << i + 1;
    EXPECT_EQ(reader.AtEnd(), want.atEnd) << c.what << ", read " << i + 1;
    EXPECT_EQ(reader.Failed(), want.failed) << c.what << ", read " << i + 1;
  }
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// CR at the last byte of one read block and LF at the first of the next.
std::string CrLfAcrossBlocks() {
  // Twenty lines of 200 'a's and LF take 4020 bytes, and 4095 minus that gives 75 'b's. The CR
  // then sits at byte 4095 counting from zero and the LF at byte 4096, on either side of a
  // 4096-byte boundary.
  std::string text;
  for (int i = 0; i < 20; ++i) text += Repeat('a', 200) + "\n";
  text += Repeat('b', 4095 - text.size()) + "\r\nend";
  return text;
}

// CR LF and lone LF both end a line, and a last line without a line end sets AtEnd on the read
// that returns it. Reads past the end return false with both flags set. A 260-character line
// yields its first 259 and fails without AtEnd, and so does the read after it. 0x1A ends the data
// like the file's end, and a CR not followed by LF stays in the text.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLineTest,
    ::testing::Values(
        ReadLineCase{"CR LF lines",
                     "C:\\Games\\Flight\r\nD:\\x\r\n",
                     {{"C:\\Games\\Flight", true, false, false},
                      {"D:\\x", true, false, false},
                      {"", false, true, true}}},
        ReadLineCase{"LF only",
                     "a\nb\n",
                     {{"a", true, false, false}, {"b", true, false, false},
                      {"", false, true, true}}},
        ReadLineCase{"last line without line end",
                     "a\r\nb",
                     {{"a", true, false, false}, {"b", true, true, false},
                      {"", false, true, true}}},
        ReadLineCase{"empty file", "", {{"", false, true, true}, {"", false, true, true}}},
        ReadLineCase{"empty lines",
                     "\r\n\nx\r\n",
                     {{"", true, false, false}, {"", true, false, false},
                      {"x", true, false, false}}},
        ReadLineCase{"259 characters",
                     Repeat('a', 259) + "\r\nnext\r\n",
                     {{Repeat('a', 259), true, false, false}, {"next", true, false, false}}},
        ReadLineCase{"260 characters",
                     Repeat('a', 259) + "b\r\nnext\r\n",
                     {{Repeat('a', 259), false, false, true}, {"", false, false, true}}},
        ReadLineCase{"0x1A ends the data",
                     "a\r\nb\x1A" "c\r\n",
                     {{"a", true, false, false}, {"b", true, true, false},
                      {"", false, true, true}}},
        ReadLineCase{"lone CR kept",
                     "a\rb\r\nc\r\r\nd\r",
                     {{"a\rb", true, false, false}, {"c\r", true, false, false},
                      {"d\r", true, true, false}}}));

TEST(TextReaderTest, CrLfSplitAcrossReadBlocksIsOneLineEnd) {
  // Twenty lines are consumed first, so the next ReadLine meets the block boundary. It must return
  // the 75 'b's and the read after it "end", so the split pair neither stays in the text nor
  // yields an empty line.
  TempDir dir;
  WriteFile(dir / "log.cfg", CrLfAcrossBlocks());
  TextReader reader((dir / "log.cfg").c_str());
  char line[kMaxPath];
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(reader.ReadLine(line));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(std::string(line), Repeat('b', 75)) << "the CR belongs to the line end";
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_STREQ(line, "end");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReaderTest, TooLongLineLeavesItsOverflowUnread) {
  // After a 261-character line fails, Get returns its 260th and 261st bytes: the reader stops at
  // the buffer's capacity and drops nothing from the data.
  TempDir dir;
  WriteFile(dir / "log.cfg", Repeat('a', 259) + "bc\r\n");
  TextReader reader((dir / "log.cfg").c_str());
  char line[kMaxPath];
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.Get(), 'b');
  EXPECT_EQ(reader.Get(), 'c');
}

TEST(TextReaderTest, MissingFileFailsWithoutEverMeetingTheEnd) {
  // Each of the three calls returns false with an empty line and Failed true, while AtEnd stays
  // false throughout.
  TempDir dir;
  TextReader reader((dir / "missing.cfg").c_str());
  EXPECT_FALSE(reader.IsOpen());
  char line[kMaxPath];
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_STREQ(line, "");
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.AtEnd()) << "a reader waiting for the end would never stop";
  }
}

TEST(TextReaderTest, ReadErrorEndsTheDataAndFails) {
  TempDir dir;
  WriteFile(dir / "log.cfg", "a\r\nb\r\n");
  TextReader reader((dir / "log.cfg").c_str());
  // The file opens before the seam is reset and armed, so counting starts at the read itself. A
  // failed read is reported through ReadError and also ends the data.
  seam::Reset();
  seam::Arm(seam::Action::kFail, 1);  // the first ReadFile
  char line[kMaxPath];
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_TRUE(reader.ReadError());
  EXPECT_TRUE(reader.Failed());
  EXPECT_TRUE(reader.AtEnd());
  // Without a fixture, this test clears the armed seam itself so nothing reaches later tests.
  seam::Reset();
}

TEST(TextReaderTest, TokensAcrossAnyWhitespaceAndNeverCut) {
  // Tab, CR, LF, vertical tab and form feed all separate tokens. The 5000-character token comes
  // back whole into the std::string, 0x1A ends the data so "after" never appears, and the final
  // failing call leaves the token empty.
  TempDir dir;
  const std::string longToken = Repeat('t', 5000);
  WriteFile(dir / "Install.cfg", "  copyfile\tship.dat\r\n\\Data\v\f" + longToken +
                                     "\r\nCOPYFILE x\x1A" "after");
  TextReader reader((dir / "Install.cfg").c_str());
  std::vector<std::string> tokens;
  std::string token;
  while (reader.ReadToken(token)) tokens.push_back(token);
  EXPECT_TRUE(token.empty());
  const std::vector<std::string> expected = {"copyfile", "ship.dat", "\\Data", longToken,
                                             "COPYFILE", "x"};
  EXPECT_EQ(tokens, expected);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReaderTest, TokenRightAtTheEndMarksTheEnd) {
  // After "a" the space and "b" are still unread, so AtEnd is false. Reading "b" meets the file's
  // end, and AtEnd turns true on that same successful call.
  TempDir dir;
  WriteFile(dir / "Install.cfg", "a b");
  TextReader reader((dir / "Install.cfg").c_str());
  std::string token;
  ASSERT_TRUE(reader.ReadToken(token));
  EXPECT_FALSE(reader.AtEnd());
  ASSERT_TRUE(reader.ReadToken(token));
  EXPECT_EQ(token, "b");
  EXPECT_TRUE(reader.AtEnd());
}

// ---- writing text ---------------------------------------------------------------------

TEST(TextWriterTest, LinesEndInCrLfOnDiskAndReachTheFileAtOnce) {
  // The file already holds longer text, so Create must empty it. ReadText runs with the writer
  // still open, so the first line must be on disk without Close. LF inside Write also becomes CR
  // LF, and WriteLine("") only ends the pending "b".
  TempDir dir;
  const std::string path = dir / "Uninstall.cfg";
  WriteFile(path, "old content that must go away");
  TextWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  writer.WriteLine("C:\\Games\\Flight");
  EXPECT_EQ(ReadText(path), "C:\\Games\\Flight\r\n") << "a line must be in the file once ended";
  writer.Write("a\nb");
  writer.WriteLine("");
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(ReadText(path), "C:\\Games\\Flight\r\na\r\nb\r\n");
}

TEST(TextWriterTest, LongTextCrossesTheBufferWhole) {
  // 3000 lines of "ab\n" are 9000 bytes and become 12000 on disk, one CR added per LF; no line may
  // be split or lose its CR on the way through the writer.
  TempDir dir;
  const std::string path = dir / "big.txt";
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "ab\n";
  TextWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  writer.Write(text.c_str());
  ASSERT_TRUE(writer.Close());
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "ab\r\n";
  EXPECT_EQ(ReadText(path), expected);
}

TEST(TextWriterTest, AppendAddsAtTheEnd) {
  // OpenForAppend keeps the existing line and writes after it. Pointed at a missing file, it
  // returns false, unlike Create.
  TempDir dir;
  const std::string path = dir / "Uninstall.cfg";
  WriteFile(path, "first\r\n");
  TextWriter writer;
  ASSERT_TRUE(writer.OpenForAppend(path.c_str()));
  writer.WriteLine("second");
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(ReadText(path), "first\r\nsecond\r\n");
  EXPECT_FALSE(writer.OpenForAppend((dir / "missing.cfg").c_str()));
  EXPECT_FALSE(Exists(dir / "missing.cfg")) << "append never creates";
}

TEST(TextWriterTest, StreamThatCannotOpenFailsQuietly) {
  // Create does not make the missing folder. The writer then takes WriteLine without effect, and
  // Sync and Close both return false, so one check at Close reports the loss.
  TempDir dir;
  TextWriter writer;
  EXPECT_FALSE(writer.Create((dir / "no folder/Uninstall.cfg").c_str()));
  writer.WriteLine("lost");
  EXPECT_FALSE(writer.Sync());
  EXPECT_TRUE(writer.Failed());
  EXPECT_FALSE(writer.Close());
  EXPECT_FALSE(Exists(dir / "no folder"));
}

TEST(TextWriterTest, FailedWriteFailsTheStreamAndLaterWritesDoNothing) {
  // "one" is already in the file when the seam is armed. Once the write of "two" fails, "three" is
  // not written either, Close reports the failure, and the file keeps only "one".
  TempDir dir;
  const std::string path = dir / "Uninstall.cfg";
  TextWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  writer.WriteLine("one");
  seam::Reset();
  seam::Arm(seam::Action::kFail, 1);  // the WriteFile of the next line
  writer.WriteLine("two");
  writer.WriteLine("three");
  EXPECT_TRUE(writer.Failed());
  EXPECT_FALSE(writer.Close());
  seam::Reset();
  EXPECT_EQ(ReadText(path), "one\r\n");
}

// ---- files and folders with Windows results -------------------------------------------

TEST_F(HostTest, DeleteRefusesFoldersMissingAndReadOnlyFiles) {
  // Folders are refused with access denied, also when spelled with a final "." or "..". A missing
  // file gives file-not-found in an existing folder and path-not-found in a missing one, and a
  // read-only file is refused and keeps its content.
  WriteFile(dir / "folder/keep.dat", "x");
  WriteFile(dir / "locked.dat", "saved original");
  SetReadOnly(dir / "locked.dat", true);
  struct Case {
    std::string path;
    DWORD error;
  } const cases[] = {
      {Win(dir / "folder"), kErrorAccessDenied},
      {Win(dir / "folder/."), kErrorAccessDenied},
      {Win(dir / "folder/.."), kErrorAccessDenied},
      {Win(dir / "missing.dat"), kErrorFileNotFound},
      {Win(dir / "no folder/missing.dat"), kErrorPathNotFound},
      {Win(dir / "locked.dat"), kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    // Clearing the last error first means the code checked next must have been set by this call.
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(c.path.c_str())) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(ReadText(dir / "locked.dat"), "saved original");
  EXPECT_TRUE(Exists(dir / "folder/keep.dat"));

  WriteFile(dir / "plain.dat", "x");
  EXPECT_TRUE(DeleteFileA(Win(dir / "plain.dat").c_str()));
  EXPECT_FALSE(Exists(dir / "plain.dat"));
}

TEST_F(HostTest, CopyReplacesAndKeepsTimeAndReadOnlyAttribute) {
  // The destination is longer than the source, so a copy with failIfExists 0 must replace it
  // wholly, leaving no tail, and carry the source's time and read-only state. With no destination,
  // the copy creates one.
  WriteFile(dir / "source.dat", "new content");
  WriteFile(dir / "game.dat", "old content, longer than the new one");
  SetMTimeSeconds(dir / "source.dat", 1000000000);
  SetReadOnly(dir / "source.dat", true);
  ASSERT_TRUE(CopyFileA(Win(dir / "source.dat").c_str(), Win(dir / "game.dat").c_str(), 0));
  EXPECT_EQ(ReadText(dir / "game.dat"), "new content");
  EXPECT_EQ(MTimeSeconds(dir / "game.dat"), 1000000000);
  EXPECT_TRUE(IsReadOnlyOnDisk(dir / "game.dat"));

  ASSERT_TRUE(CopyFileA(Win(dir / "source.dat").c_str(), Win(dir / "fresh.dat").c_str(), 0));
  EXPECT_EQ(ReadText(dir / "fresh.dat"), "new content");
}

TEST_F(HostTest, CopyFailsWithoutEffect) {
  // failIfExists 1 refuses an existing destination. A file copied onto another spelling of its own
  // name gives a sharing violation, and a folder as destination gives access denied. Equal
  // snapshots show that no failed copy left or changed a file.
  WriteFile(dir / "source.dat", "new");
  WriteFile(dir / "locked.dat", "original");
  SetReadOnly(dir / "locked.dat", true);
  WriteFile(dir / "exists.dat", "original");
  struct Case {
    std::string source;
    std::string destination;
    BOOL failIfExists;
    DWORD error;
  } const cases[] = {
      {dir / "missing.dat", dir / "new.dat", 0, kErrorFileNotFound},
      {dir / "source.dat", dir / "no folder/new.dat", 0, kErrorPathNotFound},
      {dir / "source.dat", dir / "locked.dat", 0, kErrorAccessDenied},
      {dir / "source.dat", dir / "exists.dat", 1, kErrorFileExists},
      {dir / "exists.dat", dir / "EXISTS.DAT", 0, kErrorSharingViolation},
      {dir / "source.dat", dir.path(), 0, kErrorAccessDenied},
  };
  const auto before = testing_support::Snapshot(dir.path());
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(Win(c.source).c_str(), Win(c.destination).c_str(), c.failIfExists))
        << c.source << " -> " << c.destination;
    EXPECT_EQ(GetLastError(), c.error) << c.source << " -> " << c.destination;
  }
  EXPECT_EQ(testing_support::Snapshot(dir.path()), before);
  EXPECT_FALSE(Exists(dir / "new.dat"));
}

TEST_F(HostTest, RemoveDirectoryTakesATrailingSeparatorAndOnlyEmptyFolders) {
  // A trailing separator is accepted. A folder that still holds a file is refused with
  // directory-not-empty and kept whole, a file passed here is refused, and a missing folder gives
  // file-not-found.
  fs::create_directories(dir / "empty");
  WriteFile(dir / "full/file.dat", "x");
  EXPECT_FALSE(RemoveDirectoryA((Win(dir / "full") + "\\").c_str()));
  EXPECT_EQ(GetLastError(), kErrorDirNotEmpty);
  EXPECT_TRUE(Exists(dir / "full/file.dat"));
  EXPECT_TRUE(RemoveDirectoryA((Win(dir / "empty") + "\\").c_str()));
  EXPECT_FALSE(Exists(dir / "empty"));
  EXPECT_FALSE(RemoveDirectoryA(Win(dir / "full/file.dat").c_str()));
  EXPECT_FALSE(RemoveDirectoryA(Win(dir / "gone").c_str()));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST_F(HostTest, CreateDirectoryMakesOneLevelAndFailsWhenPresent) {
  // Exactly one level is made. An existing folder gives already-exists, and a folder whose parent
  // is missing gives path-not-found without the parent being made.
  EXPECT_TRUE(CreateDirectoryA(Win(dir / "QUARN Backup").c_str()));
  EXPECT_TRUE(testing_support::IsFolder(dir / "QUARN Backup"));
  EXPECT_FALSE(CreateDirectoryA(Win(dir / "QUARN Backup").c_str()));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_FALSE(CreateDirectoryA(Win(dir / "a/b").c_str()));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  EXPECT_FALSE(Exists(dir / "a"));
}

TEST_F(HostTest, EnumerationListsEveryEntryWithDotAndDotDot) {
  // Both masks must list the same five entries, including the dot entries and a name without
  // extension. The read-only file shows only the read-only attribute, and the folder and dot
  // entries only the directory attribute.
  WriteFile(dir / "Temp/ship.dat", "12345");
  WriteFile(dir / "Temp/noext", "");
  fs::create_directories(dir / "Temp/Data");
  SetReadOnly(dir / "Temp/noext", true);
  for (const char* mask : {"\\*.*", "\\*"}) {
    // Zeroing the record first means the fields checked below were filled by the find calls.
    WIN32_FIND_DATAA data{};
    const std::string pattern = Win(dir / "Temp") + mask;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    ASSERT_NE(find, kInvalidHandle) << pattern;
    std::vector<std::string> names;
    do {
      names.push_back(data.cFileName);
      const std::string name = data.cFileName;
      if (name == "ship.dat") {
        EXPECT_EQ(data.dwFileAttributes, kAttributeNormal);
        EXPECT_EQ(data.nFileSizeLow, 5u);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_NE(Ticks(data.ftLastWriteTime), 0u);
      } else if (name == "noext") {
        EXPECT_EQ(data.dwFileAttributes, kAttributeReadOnly);
      } else {
        EXPECT_EQ(data.dwFileAttributes, kAttributeDirectory) << name;
      }
    } while (FindNextFileA(find, &data));
    // FindNextFileA returns false and sets no-more-files after the last entry, which ends the
    // loop; FindClose must then accept the handle.
    EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
    EXPECT_TRUE(FindClose(find));
    const std::vector<std::string> expected = {".", "..", "Data", "noext", "ship.dat"};
    std::sort(names.begin(), names.end());  // the order is the file system's
    EXPECT_EQ(names, expected) << pattern;
  }
  WIN32_FIND_DATAA data{};
  // A pattern in a missing folder gives the invalid handle and path-not-found, not file-not-found.
  EXPECT_EQ(FindFirstFileA((Win(dir / "missing") + "\\*.*").c_str(), &data), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST_F(HostTest, AttributesTellFolderReadOnlyAndNothing) {
  // A plain file is normal, a folder is a directory, and a missing name gives the invalid value
  // with file-not-found. Setting read-only blocks DeleteFileA until normal is set again.
  WriteFile(dir / "file.dat", "x");
  fs::create_directories(dir / "folder");
  EXPECT_EQ(GetFileAttributesA(Win(dir / "file.dat").c_str()), kAttributeNormal);
  EXPECT_EQ(GetFileAttributesA(Win(dir / "folder").c_str()), kAttributeDirectory);
  EXPECT_EQ(GetFileAttributesA(Win(dir / "missing").c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  ASSERT_TRUE(SetFileAttributesA(Win(dir / "file.dat").c_str(), kAttributeReadOnly));
  EXPECT_EQ(GetFileAttributesA(Win(dir / "file.dat").c_str()), kAttributeReadOnly);
  EXPECT_FALSE(DeleteFileA(Win(dir / "file.dat").c_str()));
  ASSERT_TRUE(SetFileAttributesA(Win(dir / "file.dat").c_str(), kAttributeNormal));
  EXPECT_TRUE(DeleteFileA(Win(dir / "file.dat").c_str()));
}

TEST_F(HostTest, FullPathFoldsDotsAgainstTheCurrentDirectory) {
  // Names resolve against the directory set by InFolder, and "." and ".." fold by text, so
  // "missing" need not exist for "missing\.." to cancel it. A trailing separator is kept, and the
  // returned length excludes the terminator.
  fs::create_directories(dir / "pkg");
  InFolder in(dir / "pkg");
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string name;
    std::string expected;
  } const cases[] = {
      {"Kyr.jxf", cwd + "/Kyr.jxf"},
      {"Temp\\Data\\..\\ship.dat", cwd + "/Temp/ship.dat"},
      {".\\Temp\\.\\x", cwd + "/Temp/x"},
      {"Temp\\", cwd + "/Temp/"},
      {"..\\other", fs::path(cwd).parent_path().string() + "/other"},
#ifndef _WIN32  // on Windows a leading separator means the root of the current drive
      {"\\a\\\\b", "/a/b"},
      {"\\..\\..\\a", "/a"},
#endif
      {"missing\\..\\..\\pkg\\x", cwd + "/x"},
  };
  for (const auto& c : cases) {
    char buffer[kMaxPath];
    const DWORD length = GetFullPathNameA(c.name.c_str(), kMaxPath, buffer);
    // SamePath lets the result differ from the expected string in separators and ASCII case, while
    // the length check compares exact sizes.
    EXPECT_TRUE(SamePath(buffer, c.expected)) << c.name << " gave " << buffer;
    EXPECT_EQ(length, c.expected.size()) << c.name;
  }
  char small[4];
  // A 4-byte buffer cannot hold the result, so the call returns the size needed with the
  // terminator: the current directory, "/Kyr.jxf" of 8 characters, and 1.
  EXPECT_EQ(GetFullPathNameA("Kyr.jxf", sizeof small, small), cwd.size() + 9);
}

TEST_F(HostTest, CurrentDirectoryRoundTrip) {
  fs::create_directories(dir / "Package");
  InFolder in(dir.path());
  ASSERT_TRUE(SetCurrentDirectoryA("package"));  // found without regard to case
  // The directory was entered as "package" but exists as "Package"; the comparison uses the
  // canonical path of the folder as made.
  char buffer[kMaxPath];
  const DWORD length = GetCurrentDirectoryA(kMaxPath, buffer);
  EXPECT_TRUE(SamePath(buffer, fs::canonical(dir / "Package").string())) << buffer;
  EXPECT_EQ(length, std::strlen(buffer));
  char small[2];
  // With a 2-byte buffer the call reports the size it needs, the length plus the terminator, and a
  // missing folder cannot be entered.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), length + 1);
  EXPECT_FALSE(SetCurrentDirectoryA("missing"));
}

TEST_F(HostTest, BinaryFilesOpenAsAsked) {
  const std::string path = Win(dir / "patch.bin");
  // Opening a missing file for reading gives file-not-found, and creating one in a missing folder
  // gives path-not-found.
  EXPECT_EQ(CreateFileA(path.c_str(), kGenericRead, kOpenExisting), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(CreateFileA(Win(dir / "no/x").c_str(), kGenericWrite, kCreateAlways),
            kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);

  HANDLE file = CreateFileA(path.c_str(), kGenericRead | kGenericWrite, kCreateAlways);
  ASSERT_NE(file, kInvalidHandle);
  ASSERT_NE(file, nullptr);
  DWORD done = 0;
  ASSERT_TRUE(host::WriteFile(file, "0123456789", 10, &done));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(GetFileSizeOf(file), 10);
  // Writing "ab" at offset 4 overwrites in place without growing the file, so "0123456789" becomes
  // "0123ab6789".
  ASSERT_TRUE(SetFilePointerFromStart(file, 4));
  ASSERT_TRUE(host::WriteFile(file, "ab", 2, &done));
  ASSERT_TRUE(SetFilePointerFromStart(file, 0));
  char buffer[32] = {};
  ASSERT_TRUE(host::ReadFile(file, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "0123ab6789");
  ASSERT_TRUE(host::ReadFile(file, buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u) << "at the end a read succeeds with nothing";
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));

  // Open-always on an existing file succeeds, yet sets already-exists as the last error so a
  // caller can tell that it did not make the file.
  file = CreateFileA(path.c_str(), kGenericWrite, kOpenAlways);
  ASSERT_NE(file, kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(GetFileSizeOf(file), 10) << "open-always never empties";
  CloseHandle(file);

  // Once read-only, the file refuses both open-existing and create-always for writing and keeps
  // its bytes; only reading is allowed.
  SetReadOnly(dir / "patch.bin", true);
  EXPECT_EQ(CreateFileA(path.c_str(), kGenericWrite, kOpenExisting), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(CreateFileA(path.c_str(), kGenericWrite, kCreateAlways), kInvalidHandle);
  EXPECT_EQ(ReadText(dir / "patch.bin"), "0123ab6789");
  file = CreateFileA(path.c_str(), kGenericRead, kOpenExisting);
  EXPECT_NE(file, kInvalidHandle) << "a read-only file still opens for reading";
  CloseHandle(file);

  // A folder cannot be opened as a file: access denied.
  EXPECT_EQ(CreateFileA(dir.path().c_str(), kGenericRead, kOpenExisting), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

// ---- times ----------------------------------------------------------------------------

TEST_F(HostTest, FileTimesRoundTrip) {
  const std::string path = Win(dir / "entry.dat");
  HANDLE file = CreateFileA(path.c_str(), kGenericWrite, kCreateAlways);
  ASSERT_NE(file, kInvalidHandle);
  // 2001-09-09 01:46:40 UTC.
  const FILETIME written = FromTicks(kUnixEpochTicks + 1000000000ull * 10000000ull);
  // The access time passes as nullptr and is left alone. The write time is Unix second 1000000000,
  // the epoch constant plus 10 to the 16th ticks, and must read back unchanged.
  ASSERT_TRUE(SetFileTime(file, &written, nullptr, &written));
  FILETIME creation{};
  FILETIME access{};
  FILETIME lastWrite{};
  ASSERT_TRUE(GetFileTime(file, &creation, &access, &lastWrite));
  EXPECT_EQ(Ticks(lastWrite), Ticks(written));
  EXPECT_NE(Ticks(creation), 0u);
  CloseHandle(file);
  // Seen through std::filesystem after closing, the same instant is Unix second 1000000000, tying
  // FILETIME ticks to the file's real time.
  EXPECT_EQ(MTimeSeconds(dir / "entry.dat"), 1000000000);
}

TEST(FileTimeTest, DosDateAndTime) {
  // Each row holds a wall-clock date and time, whether it forms a valid DOS stamp, and its
  // seconds. February 29 of 2100 is invalid because 2100 is no leap year, and the others fail on
  // April 31, months 0 and 13, day 0, hour 24 and minute 60.
  struct Case {
    int year, month, day, hour, minute, second;
    bool valid;
    std::int64_t unixSeconds;  // of the same wall-clock time, read as UTC
  } const cases[] = {
      {1980, 1, 1, 0, 0, 0, true, 315532800},
      {2000, 2, 29, 12, 30, 58, true, 951827458},
      {2107, 12, 31, 23, 59, 58, true, 4354819198},
      {2100, 2, 29, 0, 0, 0, false, 0},
      {1999, 4, 31, 0, 0, 0, false, 0},
      {1999, 0, 1, 0, 0, 0, false, 0},
      {1999, 13, 1, 0, 0, 0, false, 0},
      {1999, 1, 0, 0, 0, 0, false, 0},
      {1999, 1, 1, 24, 0, 0, false, 0},
      {1999, 1, 1, 0, 60, 0, false, 0},
  };
  for (const auto& c : cases) {
    // The date keeps years since 1980 from bit 9, the month in bits 5 to 8 and the day in bits 0
    // to 4, so 1980-01-01 gives 33. The time keeps the hour from bit 11, the minute from bit 5 and
    // half the seconds below, so 58 seconds is stored as 29.
    const auto date = static_cast<WORD>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
    const auto time = static_cast<WORD>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    FILETIME result{};
    // A nonzero return means valid. Only valid rows compare ticks, which must equal the epoch
    // constant plus the row's seconds times 10000000.
    EXPECT_EQ(DosDateTimeToFileTime(date, time, &result) != 0, c.valid) << c.year << "-" << c.month
                                                                        << "-" << c.day;
    if (c.valid) {
      EXPECT_EQ(Ticks(result),
                kUnixEpochTicks + static_cast<std::uint64_t>(c.unixSeconds) * 10000000ull)
          << c.year << "-" << c.month << "-" << c.day;
    }
  }
}

#ifndef _WIN32  // Windows takes its time zone from its settings, not from TZ
TEST(FileTimeTest, LocalTimeUsesTheOffsetInForceNow) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  // A TZ offset is what local time adds to reach UTC, hence the minus sign; tzset makes the C
  // library read the new value.
  setenv("TZ", "XYZ-2", 1);  // two hours east of UTC, all year
  tzset();
  // Local noon on 1 January 1970 in this zone is 10:00 UTC, so the result is the epoch constant
  // plus ten hours of ticks.
  const FILETIME local = FromTicks(kUnixEpochTicks + 12ull * 3600 * 10000000ull);
  FILETIME utc{};
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  EXPECT_EQ(Ticks(utc), kUnixEpochTicks + 10ull * 3600 * 10000000ull);
  // The old TZ, or its absence, is put back and read again with tzset, so later tests keep the
  // original zone.
  if (saved) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

TEST(CompareTest, CaseIsIgnored) {
  // Equal names compare as zero and others by sign, with case ignored between 'a' and 'B'; a
  // prefix sorts before the longer name.
  EXPECT_EQ(lstrcmpiA("SHIP.DAT", "ship.dat"), 0);
  EXPECT_LT(lstrcmpiA("a", "B"), 0);
  EXPECT_GT(lstrcmpiA("b", "A"), 0);
  EXPECT_LT(lstrcmpiA("ship", "ship.dat"), 0);
  // Our own implementation folds ASCII letters only; Windows folds by its code page.
  if (!kIsWindows) {
    EXPECT_NE(lstrcmpiA("\xC4", "\xE4"), 0);
  }
}

// ---- case-insensitive lookup ----------------------------------------------------------

TEST_F(HostTest, ScriptNamesFindGameFilesWhateverTheirCase) {
  // The file exists only as DATA/SHIP.DAT. Lookups and create-always spelled in lower case must
  // reach it, and the listing shows that no second file appears.
  WriteFile(dir / "Game/DATA/SHIP.DAT", "original");
  const std::string spelled = Win(dir / "Game") + "\\data\\ship.dat";
  EXPECT_EQ(GetFileAttributesA(spelled.c_str()), kAttributeNormal);
  HANDLE file = CreateFileA(spelled.c_str(), kGenericWrite, kCreateAlways);
  ASSERT_NE(file, kInvalidHandle);
  DWORD done = 0;
  host::WriteFile(file, "patched", 7, &done);
  CloseHandle(file);
  EXPECT_EQ(Names(dir / "Game/DATA"), std::vector<std::string>{"SHIP.DAT"})
      << "the existing file is replaced, no second one made";
  EXPECT_EQ(ReadText(dir / "Game/DATA/SHIP.DAT"), "patched");

  // A new file keeps the case it is given, in the folder found without regard to case.
  ASSERT_TRUE(CopyFileA(spelled.c_str(), (Win(dir / "Game") + "/data\\New.Dat").c_str(), 0));
  // The copy's destination mixed '/' and '\' with a lower-case "data", yet the new file lands in
  // DATA under its given case, New.Dat.
  EXPECT_EQ(Names(dir / "Game/DATA"), (std::vector<std::string>{"New.Dat", "SHIP.DAT"}));
  EXPECT_TRUE(DeleteFileA((Win(dir / "Game") + "\\Data\\ship.DAT").c_str()));
  EXPECT_EQ(Names(dir / "Game/DATA"), std::vector<std::string>{"New.Dat"});
}

// A lookup that does not find the whole path as spelled walks it from the deepest folder
// that exists as spelled; each spelling must give what a walk from the root gives, in a run
// (with folder listings kept) and outside one.
TEST_F(HostTest, EachSpellingOfAPathFindsWhatTheFolderHolds) {
  // The rows cover mixed case, doubled separators, "." and "..", a folder given with a trailing
  // separator, and a missing file. Missing folders at one or two levels, and a file used as a
  // folder, give path-not-found.
  WriteFile(dir / "Game/DATA/Sub/ship.dat", "x");
  WriteFile(dir / "Game/notes.txt", "y");
  const std::string game = Win(dir / "Game");
  struct Case {
    const char* path;  // below the game folder
    DWORD attributes;
    DWORD error;       // when nothing is found
  } const cases[] = {
      {"\\DATA\\Sub\\ship.dat", kAttributeNormal, 0},
      {"\\data\\sub\\SHIP.DAT", kAttributeNormal, 0},
      {"\\DATA\\sub\\ship.dat", kAttributeNormal, 0},
      {"\\DATA\\\\Sub/ship.dat", kAttributeNormal, 0},
      {"\\data\\..\\DATA\\.\\Sub\\ship.dat", kAttributeNormal, 0},
      {"\\data\\SUB\\", kAttributeDirectory, 0},
      {"\\data\\Sub\\missing.dat", kInvalidFileAttributes, kErrorFileNotFound},
      {"\\data\\None\\x.dat", kInvalidFileAttributes, kErrorPathNotFound},
      {"\\Data\\None\\Deeper\\x.dat", kInvalidFileAttributes, kErrorPathNotFound},
      {"\\notes.txt\\x.dat", kInvalidFileAttributes, kErrorPathNotFound},
      {"\\NOTES.TXT\\x.dat", kInvalidFileAttributes, kErrorPathNotFound},
  };
  // The pass outside a run comes first. The second pass repeats every row between BeginRun and
  // EndRun, so what one row left behind must not change a later row's answer.
  for (const bool inRun : {false, true}) {
    if (inRun) BeginRun();
    for (const Case& c : cases) {
      const std::string path = game + c.path;
      // Cleared so that, when the lookup fails, the error checked comes from this lookup.
      SetLastError(0);
      EXPECT_EQ(GetFileAttributesA(path.c_str()), c.attributes) << path << " in run " << inRun;
      if (c.attributes == kInvalidFileAttributes) {
        EXPECT_EQ(GetLastError(), c.error) << path << " in run " << inRun;
      }
    }
    if (inRun) EndRun();
  }
}

#ifndef _WIN32
int OpenFiles() {
  // /proc/self/fd lists this process's open descriptors. Only differences between two counts are
  // used, so any descriptor the listing itself needs counts the same each time.
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                        fs::directory_iterator()));
}

// During a run, files that are deleted or renamed over, and folders removed, are held open
// so that their space is given back later, on several threads: what the folder holds must
// not show it, and nothing may stay open once the run ends, however many went.
TEST_F(HostTest, FilesThatGoDuringARunAreAllClosedWhenItEnds) {
  constexpr int kFiles = 600;  // more than are held at once
  for (int i = 0; i < kFiles; ++i) {
    // Each game file has a Backup counterpart with other content, so a replacement can later be
    // told from a deletion.
    WriteFile(dir / ("Data/f" + std::to_string(i)), "old");
    WriteFile(dir / ("Backup/f" + std::to_string(i)), "saved");
  }
  const int before = OpenFiles();
  BeginRun();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string game = Win(dir / ("Data/" + name));
    const std::string saved = Win(dir / ("Backup/" + name));
    // The index modulo 3 decides how each game file goes. It is deleted, replaced by
    // MoveFileWithinVolume with replace set, or replaced by MoveFileReplace; the last two move the
    // Backup file over it.
    if (i % 3 == 0) {
      ASSERT_TRUE(DeleteFileA(game.c_str())) << name;
    } else if (i % 3 == 1) {
      ASSERT_TRUE(MoveFileWithinVolume(saved.c_str(), game.c_str(), 1)) << name;
    } else {
      ASSERT_TRUE(MoveFileReplace(saved.c_str(), game.c_str())) << name;
    }
  }
  // Ten empty folders are made directly with std::filesystem and removed through the host while
  // the run lasts.
  for (int i = 0; i < 10; ++i) {
    const std::string folder = dir / ("Empty/e" + std::to_string(i));
    fs::create_directories(folder);
    ASSERT_TRUE(RemoveDirectoryA(Win(folder).c_str())) << folder;
  }
  // However many of the 600 files went, no more than 256 descriptors above the starting count may
  // be open during the run.
  EXPECT_LE(OpenFiles(), before + 256) << "files held beyond the limit";
  EndRun();
  // EndRun must close every file still held, bringing the count back exactly to its start.
  EXPECT_EQ(OpenFiles(), before) << "a file that went is still open after the run";
  // Afterwards every third game file is gone and each other one holds the Backup content.
  for (int i = 0; i < kFiles; ++i) {
    const std::string game = dir / ("Data/f" + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_FALSE(Exists(game)) << game;
    } else {
      EXPECT_EQ(ReadText(game), "saved") << game;
    }
  }
}
#endif

#ifndef _WIN32  // Windows cannot hold two names that differ only in case
TEST_F(HostTest, NamesDifferingOnlyInCaseNeedTheExactSpelling) {
  // ab.dat and AB.dat, and folders Sub and SUB, exist side by side, and an exact spelling reaches
  // each. A spelling that matches two entries only without regard to case is ambiguous for lookup
  // and creation, and a delete spelled that way removes neither.
  WriteFile(dir / "ab.dat", "lower");
  WriteFile(dir / "AB.dat", "upper");
  WriteFile(dir / "Sub/x", "1");
  WriteFile(dir / "SUB/x", "2");
  EXPECT_EQ(GetFileAttributesA(Win(dir / "ab.dat").c_str()), kAttributeNormal);
  HANDLE file = CreateFileA(Win(dir / "AB.dat").c_str(), kGenericRead, kOpenExisting);
  ASSERT_NE(file, kInvalidHandle);
  char buffer[8] = {};
  DWORD done = 0;
  host::ReadFile(file, buffer, sizeof buffer, &done);
  EXPECT_EQ(std::string(buffer, done), "upper");
  CloseHandle(file);

  for (const std::string& path : {dir / "Ab.dat", dir / "sub/x"}) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(Win(path).c_str()), kInvalidFileAttributes) << path;
    EXPECT_EQ(GetLastError(), kErrorAmbiguousName) << path;
    EXPECT_EQ(CreateFileA(Win(path).c_str(), kGenericWrite, kCreateAlways), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorAmbiguousName) << path;
  }
  EXPECT_FALSE(DeleteFileA(Win(dir / "aB.dat").c_str()));
  EXPECT_EQ(ReadText(dir / "ab.dat"), "lower");
  EXPECT_EQ(ReadText(dir / "AB.dat"), "upper");
}
#endif

// During a run, lookups without regard to case come from one listing per folder: they
// must still see every change, the run's own and another program's, and a later run must
// not inherit them.
TEST_F(HostTest, LookupsDuringARunSeeEveryChangeToTheFolder) {
  WriteFile(dir / "Data/First.dat", "1");
  const std::string data = Win(dir / "Data") + "\\";
  // at() asks the host for the attributes of a name in Data; create() makes an empty file there
  // with create-always.
  const auto at = [&](const char* name) { return GetFileAttributesA((data + name).c_str()); };
  const auto create = [&](const char* name) {
    HANDLE file = CreateFileA((data + name).c_str(), kGenericWrite, kCreateAlways);
    ASSERT_NE(file, kInvalidHandle) << name;
    CloseHandle(file);
  };
  // The temporary file's name, spelled in another case.
  std::string temporary = TemporaryNameFor("Fourth.dat");
  // Upper-casing the whole name makes this lookup differ from the spelling CopyFileToTemporary
  // used.
  for (char& c : temporary) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Step {
    const char* label;
    std::function<void()> change;
    const char* lookup;
    DWORD expected;
  };
  // Steps run in order and build on each other: Second.dat is made, then renamed to Third.dat, and
  // Copy.dat is copied, then deleted. Every lookup spells its name in another case than it was
  // written, and the last change writes through std::filesystem, bypassing the host.
  const Step steps[] = {
      {"listed", [] {}, "first.DAT", kAttributeNormal},
      {"missing", [] {}, "second.dat", kInvalidFileAttributes},
      {"created", [&] { create("Second.dat"); }, "SECOND.dat", kAttributeNormal},
      {"copied", [&] { CopyFileA((data + "First.dat").c_str(), (data + "Copy.dat").c_str(), 1); },
       "copy.dat", kAttributeNormal},
      {"folder made", [&] { CreateDirectoryA((data + "Sub").c_str()); }, "SUB", kAttributeDirectory},
      {"renamed away", [&] {
         // The rename drops one name and adds another. This step checks the old name, and the next
         // step, which changes nothing, checks the new one.
         MoveFileReplace((data + "Second.dat").c_str(), (data + "Third.dat").c_str());
       }, "second.dat", kInvalidFileAttributes},
      {"renamed here", [] {}, "THIRD.DAT", kAttributeNormal},
      {"deleted", [&] { DeleteFileA((data + "Copy.dat").c_str()); }, "COPY.dat",
       kInvalidFileAttributes},
      {"temporary copy", [&] { CopyFileToTemporary((data + "First.dat").c_str(),
                                                   (data + "Fourth.dat").c_str()); },
       temporary.c_str(), kAttributeNormal},
      {"temporaries removed", [&] { RemoveTemporaryFiles(data.c_str()); }, temporary.c_str(),
       kInvalidFileAttributes},
      {"another program", [&] { WriteFile(dir / "Data/Other.dat", "2"); }, "other.dat",
       kAttributeNormal},
  };
  // All steps share one run, so each must see the effects of the steps before it.
  BeginRun();
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(at(step.lookup), step.expected) << step.label;
  }
  EndRun();
  // A file written directly after EndRun is found both outside a run and in a new run, so nothing
  // from the finished run's listings carries over.
  WriteFile(dir / "Data/Late.dat", "3");
  EXPECT_EQ(at("late.dat"), kAttributeNormal) << "outside a run";
  BeginRun();
  EXPECT_EQ(at("LATE.DAT"), kAttributeNormal) << "in the next run";
  EndRun();
}

// ---- durable replacement --------------------------------------------------------------

// ---- folder locks ----------------------------------------------------------------------

struct LockCase {
  // The label also names the generated test; the two flags give each lock's mode, and second is
  // the outcome expected for the later lock.
  const char* label;
  bool firstExclusive;
  bool secondExclusive;
  LockOutcome second;
};

// Combines HostTest's fixture with the parameter, so each lock case gets its own folder and a
// reset seam.
class FolderLockTest : public HostTest, public ::testing::WithParamInterface<LockCase> {};

// Two locks in one process conflict like locks of two processes; a released lock leaves
// nothing on the disk and can be taken again.
TEST_P(FolderLockTest, ConflictsAsDocumentedAndLeavesNothingBehind) {
  const LockCase& c = GetParam();
  WriteFile(dir / "Game/ship.dat", "x");
  const std::string folder = dir / "Game";
  // This snapshot is compared after both unlocks, so taking and releasing locks must leave no file
  // behind.
  const auto before = testing_support::Snapshot(folder);
  HANDLE first = kInvalidHandle;
  ASSERT_EQ(LockFolder(folder.c_str(), c.firstExclusive, &first), LockOutcome::kLocked);
  HANDLE second = kInvalidHandle;
  // Another spelling of the same folder is the same folder.
  const std::string other = dir / "game/./";
  // Only shared after shared is granted; any pair that includes an exclusive lock is busy.
  EXPECT_EQ(LockFolder(other.c_str(), c.secondExclusive, &second), c.second);
  // The second handle is set exactly when its lock was taken and stays kInvalidHandle otherwise.
  EXPECT_EQ(second == kInvalidHandle, c.second != LockOutcome::kLocked);
  // UnlockFolder is called on the second handle even when that is kInvalidHandle, so it must
  // accept that value. The first lock is released last.
  UnlockFolder(second);
  UnlockFolder(first);
  EXPECT_EQ(testing_support::Snapshot(folder), before);
  HANDLE again = kInvalidHandle;
  // After both releases an exclusive lock is granted again, and a missing folder gives kFailed
  // rather than kBusy.
  EXPECT_EQ(LockFolder(folder.c_str(), true, &again), LockOutcome::kLocked);
  UnlockFolder(again);
  EXPECT_EQ(LockFolder((dir / "Missing").c_str(), true, &again), LockOutcome::kFailed);
}

// The fourth argument names each generated test after its label, such as SharedThenShared, instead
// of its index.
INSTANTIATE_TEST_SUITE_P(
    Host, FolderLockTest,
    ::testing::Values(LockCase{"ExclusiveThenExclusive", true, true, LockOutcome::kBusy},
                      LockCase{"ExclusiveThenShared", true, false, LockOutcome::kBusy},
                      LockCase{"SharedThenExclusive", false, true, LockOutcome::kBusy},
                      LockCase{"SharedThenShared", false, false, LockOutcome::kLocked}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(HostTest, SameFolderWhateverTheSpelling) {
  testing_support::MakeFolders(dir / "Game/Data");
  // "Game/Data/.." is Game, a subfolder is not, and a missing folder does not match an existing
  // one.
  EXPECT_TRUE(IsSameFolder((dir / "Game").c_str(), (dir / "Game/Data/..").c_str()));
  EXPECT_FALSE(IsSameFolder((dir / "Game").c_str(), (dir / "Game/Data").c_str()));
  EXPECT_FALSE(IsSameFolder((dir / "Game").c_str(), (dir / "Missing").c_str()));
}

#ifndef _WIN32
// The handlers only note the request while a run is in progress; the process goes on.
TEST(InterruptionTest, SignalsDuringARunAreNotedAndSigpipeIsIgnored) {
  // Handlers are installed and the flag cleared before the run starts. raise returns only after
  // the handler ran, so the flag can be checked at once, and SIGINT comes twice to show the
  // handler stays in place after firing.
  CatchInterruptions();
  ClearInterruption();
  BeginRun();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT}) {
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(InterruptionRequested()) << signal;
    ClearInterruption();
  }
  EndRun();
  // SIGPIPE, raised after the run, must neither end the process, as its default action would, nor
  // set the flag.
  ASSERT_EQ(raise(SIGPIPE), 0);
  EXPECT_FALSE(InterruptionRequested());
  // SIGINT, SIGTERM and SIGHUP get their default actions back for later tests.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}
#endif

// The temporary of a destination must be found again by the run that wrote it, whatever the
// spelling of the destination, and must never be the temporary of another file of its folder.
TEST(TemporaryPathTest, OneFixedNamePerDestinationInItsFolder) {
  const std::string temporary = TemporaryPathFor("C:\\Game\\Data\\ship.dat");
  // The temporary is "~ky", 12 more characters and ".tmp", 19 in all, in the destination's folder.
  // The differently spelled path and the bare name give the same last component, so case,
  // separators and the folder part do not change it.
  ASSERT_EQ(temporary.size(), std::string("C:\\Game\\Data\\").size() + 19);
  EXPECT_EQ(temporary.rfind("C:\\Game\\Data\\~ky", 0), 0u) << temporary;
  EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp") << temporary;
  EXPECT_TRUE(IsTemporaryName(LastComponent(temporary))) << temporary;
  EXPECT_EQ(LastComponent(TemporaryPathFor("c:/game/DATA/SHIP.DAT")), LastComponent(temporary));
  EXPECT_EQ(TemporaryPathFor("ship.dat"), std::string(LastComponent(temporary)));

  std::vector<std::string> names;
  // The names include ones a single character apart, the empty name and near-identical pairs. Each
  // must count as a temporary, and after sorting no two may be equal.
  for (const char* name : {"ship.dat", "ship1.dat", "ship.dat1", "shiq.dat", "", "a", "b",
                           "Uninstall.cfg", "Undo-1", "Undo-2"}) {
    names.push_back(TemporaryNameFor(name));
    EXPECT_TRUE(IsTemporaryName(names.back())) << name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

class DurableTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteFile(dir / "Backup/ship.dat", "the saved original");
    WriteFile(dir / "Game/SHIP.DAT", "the packaged file");
    SetMTimeSeconds(dir / "Backup/ship.dat", 900000000);
    source = Win(dir / "Backup/ship.dat");
    destination = Win(dir / "Game/ship.dat");
  }
  // False as soon as any name in Backup or Game counts as a temporary.
  bool NoTemporaryLeft() {
    for (const char* folder : {"Backup", "Game"}) {
      for (const std::string& name : Names(dir / folder)) {
        if (IsTemporaryName(name)) return false;
      }
    }
    return true;
  }
  std::string source;
  std::string destination;
};

TEST_F(DurableTest, CopyReplacesWithContentTimeAndAttribute) {
  // The source is read-only so the copy can show that the state travels. The listing shows the
  // existing name SHIP.DAT kept with no second file, and a new destination is created.
  SetReadOnly(dir / "Backup/ship.dat", true);
  ASSERT_TRUE(CopyFileDurably(source.c_str(), destination.c_str()));
  EXPECT_EQ(ReadText(dir / "Game/SHIP.DAT"), "the saved original");
  EXPECT_EQ(Names(dir / "Game"), std::vector<std::string>{"SHIP.DAT"});
  EXPECT_EQ(MTimeSeconds(dir / "Game/SHIP.DAT"), 900000000);
  EXPECT_TRUE(IsReadOnlyOnDisk(dir / "Game/SHIP.DAT"));
  ASSERT_TRUE(CopyFileDurably(source.c_str(), Win(dir / "Game/new.dat").c_str()));
  EXPECT_EQ(ReadText(dir / "Game/new.dat"), "the saved original");
}

TEST_F(DurableTest, CopyFailsLikeCopyFileAndLeavesNothing) {
  // A read-only game file gives access denied, a missing source file-not-found and a missing
  // destination folder path-not-found; the unchanged snapshot shows that no temporary was left.
  SetReadOnly(dir / "Game/SHIP.DAT", true);
  struct Case {
    std::string source;
    std::string destination;
    DWORD error;
  } const cases[] = {
      {source, destination, kErrorAccessDenied},
      {Win(dir / "Backup/missing.dat"), Win(dir / "Game/x.dat"), kErrorFileNotFound},
      {source, Win(dir / "Game/missing/x.dat"), kErrorPathNotFound},
  };
  const auto before = testing_support::Snapshot(dir.path());
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CopyFileDurably(c.source.c_str(), c.destination.c_str())) << c.destination;
    EXPECT_EQ(GetLastError(), c.error) << c.destination;
  }
  EXPECT_EQ(testing_support::Snapshot(dir.path()), before);
}

TEST_F(DurableTest, SeamStepsAreTheDocumentedOnes) {
  // With recording on, the copy passes the seam five times, and each record starts with its step's
  // label and a space.
  seam::SetRecording(true);
  ASSERT_TRUE(CopyFileDurably(source.c_str(), destination.c_str()));
  const std::vector<std::string>& recorded = seam::Recorded();
  ASSERT_EQ(recorded.size(), 5u);
  const char* steps[] = {"CopyFileDurably:create ", "CopyFileDurably:write ",
                         "CopyFileDurably:flush ", "CopyFileDurably:rename ",
                         "CopyFileDurably:flushFolder "};
  for (std::size_t i = 0; i < 5; ++i) {
    // rfind from position 0 can only match at the beginning, so this checks that the record starts
    // with the label.
    EXPECT_EQ(recorded[i].rfind(steps[i], 0), 0u) << recorded[i];
  }
  // The create step names the temporary derived from the destination as spelled, so it is made
  // beside the file it will replace.
  EXPECT_EQ(recorded[0], "CopyFileDurably:create " + TemporaryPathFor(destination));
}

TEST_F(DurableTest, FailureAtEachStepKeepsTheDestinationWhole) {
  // Each pass restores the game file and resets the seam, so step n counts from the copy's first
  // seam operation. Every failure reports the injected error, and whichever step failed, no
  // temporary stays.
  for (std::uint64_t step = 1; step <= 5; ++step) {
    WriteFile(dir / "Game/SHIP.DAT", "the packaged file");
    seam::Reset();
    seam::Arm(seam::Action::kFail, step);
    EXPECT_FALSE(CopyFileDurably(source.c_str(), destination.c_str())) << "step " << step;
    EXPECT_EQ(GetLastError(), kErrorInjectedFault) << "step " << step;
    // Up to the rename the game file is untouched; after it, it is complete.
    EXPECT_EQ(ReadText(dir / "Game/SHIP.DAT"),
              step <= 4 ? "the packaged file" : "the saved original")
        << "step " << step;
    EXPECT_TRUE(NoTemporaryLeft()) << "step " << step;
  }
}

// A death test child must share the fixture's folder: only a forked child does.
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST_F(DurableTest, CrashAtEachStepLeavesOldOrNewContentAndACleanableTemporary) {
  for (std::uint64_t step = 1; step <= 5; ++step) {
    WriteFile(dir / "Game/SHIP.DAT", "the packaged file");
    // The child arms a crash at the nth seam operation, and only that crash gives the expected
    // exit code. Reaching the child's _Exit(0) would fail the check, and the parent then requires
    // one of the two whole contents.
    EXPECT_EXIT(
        {
          seam::Reset();
          seam::Arm(seam::Action::kCrash, step);
          CopyFileDurably(source.c_str(), destination.c_str());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(seam::kCrashExitCode), "")
        << "step " << step;
    const std::string content = ReadText(dir / "Game/SHIP.DAT");
    EXPECT_TRUE(content == "the packaged file" || content == "the saved original")
        << "step " << step << ": " << content;
    // A crash may leave the temporary, unlike a reported failure, so the sweep must remove it and
    // report success.
    EXPECT_TRUE(RemoveTemporaryFiles(Win(dir / "Game").c_str()));
    EXPECT_TRUE(NoTemporaryLeft()) << "step " << step;
  }
}
#endif

TEST_F(DurableTest, MoveReplacesButNeverAReadOnlyDestination) {
  // The temporary path is spelled with '\'; onDisk reaches the same file through std::filesystem
  // by joining Game with its last component.
  const std::string temporary = TemporaryPathFor(destination);
  const std::string onDisk = dir / ("Game/" + std::string(LastComponent(temporary)));
  WriteFile(onDisk, "rewritten");
  SetReadOnly(dir / "Game/SHIP.DAT", true);
  // A read-only destination is refused and both files keep their content. Once the attribute is
  // cleared, the move succeeds under the existing name SHIP.DAT, and a repeat has no source left.
  EXPECT_FALSE(MoveFileReplaceDurably(temporary.c_str(), destination.c_str()));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(ReadText(dir / "Game/SHIP.DAT"), "the packaged file");
  EXPECT_EQ(ReadText(onDisk), "rewritten");

  SetReadOnly(dir / "Game/SHIP.DAT", false);
  ASSERT_TRUE(MoveFileReplaceDurably(temporary.c_str(), destination.c_str()));
  EXPECT_EQ(Names(dir / "Game"), std::vector<std::string>{"SHIP.DAT"});
  EXPECT_EQ(ReadText(dir / "Game/SHIP.DAT"), "rewritten");

  EXPECT_FALSE(MoveFileReplaceDurably(temporary.c_str(), destination.c_str()));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

// A move within one file system keeps the file itself: bytes, time and read-only
// attribute; where it cannot be made, nothing changes and the caller hears why.
TEST_F(DurableTest, MoveWithinAVolumeKeepsTheFileOrChangesNothing) {
  // Both source and game file start read-only. The refused rows show that replace does not
  // override a read-only destination, and the final move shows that the source's state travels.
  SetReadOnly(dir / "Backup/ship.dat", true);
  const std::string kept = Win(dir / "Backup/kept.dat");
  WriteFile(dir / "Backup/kept.dat", "a saved copy already there");
  SetReadOnly(dir / "Game/SHIP.DAT", true);
  struct Case {
    const char* label;
    std::string destination;
    BOOL replace;
    bool refuseMoves;
    DWORD error;
  } const refused[] = {
      {"existing destination, not replacing", kept, 0, false, kErrorAlreadyExists},
      {"read-only destination", destination, 1, false, kErrorAccessDenied},
      {"destination folder missing", Win(dir / "Game/missing/x.dat"), 1, false,
       kErrorPathNotFound},
      {"another file system", Win(dir / "Game/new.dat"), 1, true, kErrorNotSameDevice},
  };
  const auto before = testing_support::Snapshot(dir.path());
  for (const Case& c : refused) {
    // Only the row labelled as another file system refuses moves and expects not-same-device; the
    // others reach their errors with moves allowed.
    seam::RefuseMoves(c.refuseMoves);
    SetLastError(0);
    EXPECT_FALSE(MoveFileWithinVolume(source.c_str(), c.destination.c_str(), c.replace))
        << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
    // After each refused move the whole folder must look exactly as before.
    EXPECT_EQ(testing_support::Snapshot(dir.path()), before) << c.label;
  }
  seam::RefuseMoves(false);

  SetReadOnly(dir / "Game/SHIP.DAT", false);
  ASSERT_TRUE(MoveFileWithinVolume(source.c_str(), destination.c_str(), 1));
  // FlushToDisk gets the old and the new name and must succeed though the old one no longer
  // exists. SHIP.DAT then holds the original's bytes, time and read-only state.
  ASSERT_TRUE(FlushToDisk({source, destination}));
  EXPECT_FALSE(Exists(dir / "Backup/ship.dat"));
  EXPECT_EQ(Names(dir / "Game"), std::vector<std::string>{"SHIP.DAT"});
  EXPECT_EQ(ReadText(dir / "Game/SHIP.DAT"), "the saved original");
  EXPECT_EQ(MTimeSeconds(dir / "Game/SHIP.DAT"), 900000000);
  EXPECT_TRUE(IsReadOnlyOnDisk(dir / "Game/SHIP.DAT"));
}

TEST_F(HostTest, NameOnDiskKeepsTheFolderAsGivenAndTheNameAsFound) {
  // The file is spelled Ship.Dat and asked for as SHIP.DAT. On Windows the expected name keeps the
  // spelling passed in, elsewhere it is the spelling found; the folder part stays as given, and a
  // missing file gives false.
  WriteFile(dir / "Game/Ship.Dat", "x");
  char name[kMaxPath];
  ASSERT_TRUE(NameOnDisk(Win(dir / "Game/SHIP.DAT").c_str(), name));
  EXPECT_EQ(std::string(name), Win(dir / "Game") + (kIsWindows ? "\\SHIP.DAT" : "\\Ship.Dat"));
  EXPECT_FALSE(NameOnDisk(Win(dir / "Game/missing.dat").c_str(), name));
}

// Leftovers of this version and of earlier ones (which ended names in ".kyr~") go; names
// that only resemble them stay.
TEST_F(DurableTest, LeftoverTemporariesAreRemovedAndNothingElse) {
  // Four leftovers are written: the temporary for ship.dat, an upper-case one that is read-only,
  // and two ".kyr~" names, one read-only. The read-only leftovers must go too.
  WriteFile(dir / ("Game/" + TemporaryNameFor("ship.dat")), "x");
  WriteFile(dir / "Game/~KY0123456789UV.TMP", "x");
  SetReadOnly(dir / "Game/~KY0123456789UV.TMP", true);
  WriteFile(dir / "Game/a.dat.kyr~", "x");
  WriteFile(dir / "Game/B.DAT.KYR~", "x");
  SetReadOnly(dir / "Game/B.DAT.KYR~", true);
  // Kept are the real file, a subfolder, and names that resemble temporaries but differ in a
  // character, a length, an extra extension or a missing stem.
  const std::vector<std::string> kept = {"SHIP.DAT", "Sub", "kyr~", "~ky0123456789uv.tmp.dat",
                                         "~ky0123456789uw.tmp", "~kyr.lock"};
  for (const std::string& name : kept) {
    if (name != "SHIP.DAT" && name != "Sub") WriteFile(dir / ("Game/" + name), "not a temporary");
  }
  // Leftovers in a subfolder stay, because the sweep covers only the folder it is given.
  WriteFile(dir / "Game/Sub/c.kyr~", "in a subfolder: not this folder's");
  WriteFile(dir / ("Game/Sub/" + TemporaryNameFor("d.dat")), "in a subfolder: not this folder's");
  // The folder is spelled "game" and found without regard to case; a missing folder counts as
  // success with nothing to remove.
  EXPECT_TRUE(RemoveTemporaryFiles(Win(dir / "game").c_str()));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir / "Game"), expected);
  EXPECT_EQ(Names(dir / "Game/Sub").size(), 2u);
  EXPECT_TRUE(RemoveTemporaryFiles(Win(dir / "missing").c_str()));
}

// A destination that fits a path buffer is written durably even when its temporary does not
// fit one (a short name at the end of a long path): Windows reaches it through an
// extended-length path. Every way of reaching a temporary is taken: the whole copy, a batch
// step with its rename, a removal by the caller, the sweep of leftovers.
TEST_F(DurableTest, ALongDestinationReachesItsTemporary) {
  // A folder of 240 characters, as Windows still creates one (up to 248).
  std::string folder = Win(dir.path());
  // The base folder must be short enough for the loop to grow it to exactly 240 characters.
  ASSERT_LT(folder.size(), 200u);
  // Each step adds a separator and 'f's: 100 while 150 or more remain, 40 while 102 to 149 remain,
  // then left minus 1. For example, from 40 characters 101 reach 141, then 98 'f's and a separator
  // reach 240.
  while (folder.size() < 240) {
    const std::size_t left = 240 - folder.size();
    folder += "\\" + std::string(left <= 101 ? left - 1 : left < 150 ? 40 : 100, 'f');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str())) << folder;
  }
  ASSERT_EQ(folder.size(), 240u);
  // The name is 259 - 240 - 1 = 18 'n's, making a 259-character destination whose temporary, 19
  // characters after the separator, makes 260.
  const std::string name(259 - folder.size() - 1, 'n');
  const std::string longPath = folder + "\\" + name;
  ASSERT_EQ(longPath.size(), 259u);
  const std::string temporary = TemporaryPathFor(longPath);
  ASSERT_GT(temporary.size(), 259u);

  // The durable copy comes first. CopyFileToTemporary then runs three times, followed by
  // MoveFileReplace, DeleteFileA and the sweep, and each check uses the over-long temporary path
  // as TemporaryPathFor spells it.
  ASSERT_TRUE(CopyFileDurably(source.c_str(), longPath.c_str())) << GetLastError();
  ASSERT_TRUE(CopyFileToTemporary(source.c_str(), longPath.c_str())) << GetLastError();
  EXPECT_NE(GetFileAttributesA(temporary.c_str()), kInvalidFileAttributes);
  ASSERT_TRUE(MoveFileReplace(temporary.c_str(), longPath.c_str())) << GetLastError();
  ASSERT_TRUE(CopyFileToTemporary(source.c_str(), longPath.c_str())) << GetLastError();
  EXPECT_TRUE(DeleteFileA(temporary.c_str())) << GetLastError();
  ASSERT_TRUE(CopyFileToTemporary(source.c_str(), longPath.c_str())) << GetLastError();
  EXPECT_TRUE(RemoveTemporaryFiles(folder.c_str()));
  EXPECT_EQ(GetFileAttributesA(temporary.c_str()), kInvalidFileAttributes);

  // The final content came through MoveFileReplace, and the later temporaries were removed without
  // replacing it. One zero byte is kept back as the terminator.
  HANDLE file = CreateFileA(longPath.c_str(), kGenericRead, kOpenExisting);
  ASSERT_NE(file, kInvalidHandle);
  char content[64] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, content, sizeof content - 1, &read));
  CloseHandle(file);
  EXPECT_STREQ(content, "the saved original");
}

// ---- the seam -------------------------------------------------------------------------

TEST_F(HostTest, SeamCountsFailsAndRecords) {
  // Recording starts before any call, so every operation that passes the seam is logged.
  seam::SetRecording(true);
  FILETIME time{};
  lstrcmpiA("a", "b");
  TemporaryPathFor("x");
  DosDateTimeToFileTime(0x21, 0, &time);
  EXPECT_EQ(seam::Count(), 0u) << "pure operations do not pass the seam";

  // With a fault armed at 2, creating a works and creating b fails with the injected error,
  // leaving no folder; c is then made normally.
  seam::Arm(seam::Action::kFail, 2);
  const std::string a = Win(dir / "a");
  const std::string b = Win(dir / "b");
  const std::string c = Win(dir / "c");
  EXPECT_TRUE(CreateDirectoryA(a.c_str()));
  EXPECT_FALSE(CreateDirectoryA(b.c_str()));
  EXPECT_EQ(GetLastError(), kErrorInjectedFault);
  EXPECT_TRUE(CreateDirectoryA(c.c_str()));
  // Copying the folder a fails on its own, yet it is still counted and recorded, making the count
  // 4.
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), 0) == 0);  // a folder: fails, but passes
  EXPECT_EQ(seam::Count(), 4u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a", "c"}));
  // Each record is the operation's name followed by its arguments, separated by single spaces.
  const std::vector<std::string> expected = {"CreateDirectoryA " + a, "CreateDirectoryA " + b,
                                             "CreateDirectoryA " + c,
                                             "CopyFileA " + a + " " + b};
  EXPECT_EQ(seam::Recorded(), expected);

  // Reset zeroes the count and drops the records.
  seam::Reset();
  EXPECT_EQ(seam::Count(), 0u);
  EXPECT_TRUE(seam::Recorded().empty());
  EXPECT_TRUE(RemoveDirectoryA(a.c_str()));
  EXPECT_TRUE(seam::Recorded().empty()) << "recording is off after Reset";
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST_F(HostTest, SeamCrashEndsTheProcessAtTheArmedOperation) {
  // In the forked child the crash fires in the second CreateDirectoryA before that folder exists.
  // The parent, sharing the directory, finds only "first", and the exit code separates the crash
  // from the _Exit(0) after it.
  const std::string first = Win(dir / "first");
  const std::string second = Win(dir / "second");
  EXPECT_EXIT(
      {
        seam::Reset();
        seam::Arm(seam::Action::kCrash, 2);
        CreateDirectoryA(first.c_str());
        CreateDirectoryA(second.c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(seam::kCrashExitCode), "");
  EXPECT_TRUE(testing_support::IsFolder(dir / "first"));
  EXPECT_FALSE(Exists(dir / "second"));
}
#endif

}  // namespace
