// The install record: reading back what the install appended (torn last lines, unknown
// formats, damaged lines), and the sums of what a byte patch would leave in a file.
#include <string>
#include <vector>

#include "engine/BytePatch.h"
#include "engine/Engine.h"
#include "engine/InstallRecord.h"
#include "platform/Checksum.h"
#include "tests/engine_test_support.h"

namespace engine_testing {
namespace {

using engine::RecordState;

// CRC-32 of the whole buffer from a zero seed, matching the sums the record stores.
std::uint32_t Crc(const Bytes& bytes) {
  return host::Crc32(0, bytes.data(), bytes.size());
}

// `entries` is the expected entry count, and `statesOfFirst` is the number of distinct states of
// entry 0.
struct RecordCase {
  const char* name;
  std::string text;
  RecordState state;
  std::size_t entries;
  std::size_t statesOfFirst;
  std::string problem;  // a fragment of the problem, for a malformed record
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

// Format line, game line and flag line. The format line is 33 characters with its CR LF, which is
// why the other-version case cuts kHead at 33.
const std::string kHead =
    "Kyr Ship Patch install record 1\r\ngame C:\\Games\\X Wing\r\nflag new\r\n";
// Each path carries its length in characters before ':', so paths may hold spaces. "P\QUARN
// Backup\a.dat" is 20 and the game path is 26.
const std::string kEntry =
    "entry replaced 10 0000abcd 20:P\\QUARN Backup\\a.dat 26:C:\\Games\\X Wing\\Data\\a.dat\r\n";
// '-' stands for the size and sum of a file that had no original. The lengths are again counted in
// characters: 11 and 5.
const std::string kAdded = "entry added - - 11:P\\QUARN B\\b 5:G\\x\\b\r\n";
// A state of entry 0, giving size 12 and sum deadbeef.
const std::string kState = "state 0 12 deadbeef\r\n";

class RecordReading : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordReading, ReadsWhatTheInstallAppended) {
  const RecordCase& c = GetParam();
  TempDir temp;
  const std::string path = temp / "Install.rec";
  WriteFile(path, c.text);

  engine::InstallRecord record;
  std::string problem;
  const RecordState state = engine::ReadInstallRecordFile(path, &record, &problem);

  // The problem text is printed when the state is wrong. Damaged records are only checked for the
  // fragment of their problem.
  ASSERT_EQ(state, c.state) << problem;
  if (state == RecordState::kMalformed) {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    return;
  }
  EXPECT_EQ(record.gameFolder, "C:\\Games\\X Wing");
  ASSERT_EQ(record.entries.size(), c.entries);
  if (c.entries > 0) {
    EXPECT_EQ(record.entries[0].states.size(), c.statesOfFirst);
  }
}

// In entries_and_states, kState appears twice for entry 0, and the copy is merged, so the first
// entry has one state. lf_only shows that the flag line may be absent. The torn and damaged rows
// show that an unknown entry index, a bad path length or an unreadable line is forgiven only when
// it is the last line, since a cut-off append can leave nothing else damaged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReading,
    ::testing::Values(
        RecordCase{"head_only", kHead, RecordState::kReadable, 0, 0, ""},
        RecordCase{"entries_and_states", kHead + kEntry + kState + kAdded + kState,
                   RecordState::kReadable, 2, 1, ""},
        RecordCase{"lf_only", "Kyr Ship Patch install record 1\ngame C:\\Games\\X Wing\n",
                   RecordState::kReadable, 0, 0, ""},
        // What an append cut off by a crash or a power cut leaves: the last line goes.
        RecordCase{"last_line_without_line_end", kHead + kEntry + "state 0 12 dead",
                   RecordState::kReadable, 1, 0, ""},
        RecordCase{"last_entry_cut_inside_a_path",
                   kHead + kEntry + "entry replaced 10 0000abcd 20:P\\QUARN Ba\r\n",
                   RecordState::kReadable, 1, 0, ""},
        RecordCase{"last_line_of_zero_bytes", kHead + kEntry + std::string(9, '\0'),
                   RecordState::kReadable, 1, 0, ""},
        RecordCase{"torn_state_of_an_unknown_entry", kHead + kEntry + "state 7 1 00000000\r\n",
                   RecordState::kReadable, 1, 0, ""},
        // Damaged: nothing may be judged by it.
        RecordCase{"empty_file", "", RecordState::kMalformed, 0, 0, "starts with"},
        RecordCase{"another_version", "Kyr Ship Patch install record 2\r\n" + kHead.substr(33),
                   RecordState::kMalformed, 0, 0, "record 2"},
        RecordCase{"format_line_alone", "Kyr Ship Patch install record 1\r\n",
                   RecordState::kMalformed, 0, 0, "line 2"},
        RecordCase{"state_of_an_unknown_entry", kHead + "state 0 1 00000000\r\n" + kEntry,
                   RecordState::kMalformed, 0, 0, "line 4"},
        RecordCase{"path_longer_than_its_length",
                   kHead + "entry added - - 3:P\\ab 3:G\\b\r\n" + kEntry,
                   RecordState::kMalformed, 0, 0, "line 4"},
        RecordCase{"crc_not_hexadecimal", kHead + "state 0 12 deadbeeg\r\n" + kState,
                   RecordState::kMalformed, 0, 0, "line 4"},
        RecordCase{"negative_size", kHead + kEntry + "state 0 -1 deadbeef\r\n" + kState,
                   RecordState::kMalformed, 0, 0, "line 5"},
        RecordCase{"second_game_line", kHead + "game C:\\Other\r\n" + kEntry,
                   RecordState::kMalformed, 0, 0, "line 4"},
        RecordCase{"overlong_line", kHead + "game " + std::string(3000, 'g') + "\r\n" + kEntry,
                   RecordState::kMalformed, 0, 0, "line 4"}));

// Round trip: write a whole record, append lines to it, then read everything back.
TEST(RecordFile, WrittenAppendedAndReadBack) {
  TempDir temp;
  const std::string path = temp / "Install.rec";
  engine::InstallRecord written;
  written.gameFolder = "/games/X Wing";
  written.flagExisted = true;
  engine::RecordEntry entry;
  entry.backupPath = "P\\QUARN Backup\\a b.dat";
  // Mixed separators and spaces must come back exactly as written.
  entry.gameFilePath = "/games/X Wing\\Data\\a b.dat";
  entry.kind = engine::EntryKind::kPatched;
  entry.existed = true;
  // A size beyond 32 bits and the largest CRC, to check that neither is cut short on the round
  // trip.
  entry.original = {123456789012, 0xFFFFFFFFu};
  entry.states = {{1, 0}};
  written.entries.push_back(entry);
  host::DWORD error = 0;
  ASSERT_TRUE(engine::WriteRecordFile(path, written, &error)) << error;

  engine::RecordEntry added;
  added.backupPath = "P\\QUARN Backup\\new.dat";
  added.gameFilePath = "/games/X Wing\\new.dat";
  added.kind = engine::EntryKind::kAdded;
  // The added entry becomes index 1 and gets state {7,0x1234}. Entry 0 gains {2,3}, while {1,0}
  // repeats the state it was written with.
  ASSERT_TRUE(engine::AppendToRecordFile(
      path,
      {engine::EntryLine(added), engine::StateLine(1, {7, 0x1234}), engine::StateLine(0, {2, 3}),
       engine::StateLine(0, {1, 0})},
      &error))
      << error;
  // Checks only the first line end: its '\n' must come right after a '\r'.
  EXPECT_EQ(ReadText(path).find('\n'), ReadText(path).find("\r\n") + 1) << "lines end in CR LF";

  engine::InstallRecord read;
  std::string problem;
  ASSERT_EQ(engine::ReadInstallRecordFile(path, &read, &problem), RecordState::kReadable)
      << problem;
  EXPECT_EQ(read.gameFolder, written.gameFolder);
  EXPECT_TRUE(read.flagExisted);
  ASSERT_EQ(read.entries.size(), 2u);
  const engine::RecordEntry& first = read.entries[0];
  EXPECT_EQ(first.backupPath, entry.backupPath);
  EXPECT_EQ(first.gameFilePath, entry.gameFilePath);
  EXPECT_EQ(first.kind, engine::EntryKind::kPatched);
  EXPECT_TRUE(first.existed);
  EXPECT_EQ(first.original, entry.original);
  // A state written twice is one state.
  EXPECT_EQ(first.states, (std::vector<engine::FileSum>{{1, 0}, {2, 3}}));
  EXPECT_EQ(read.entries[1].kind, engine::EntryKind::kAdded);
  EXPECT_FALSE(read.entries[1].existed);
  // The appended state line reached the appended entry by its index.
  EXPECT_EQ(read.entries[1].states, (std::vector<engine::FileSum>{{7, 0x1234}}));
}

TEST(RecordFile, SumsOfFilesAndAbsentFiles) {
  TempDir temp;
  const Bytes content = ToBytes("The quick brown fox");
  WriteFile(temp / "a.dat", content);
  engine::FileSum sum;
  bool exists = false;
  host::DWORD error = 0;
  ASSERT_TRUE(engine::SumGameFile(temp / "a.dat", &sum, &exists, &error));
  EXPECT_TRUE(exists);
  // "The quick brown fox" is 19 bytes.
  EXPECT_EQ(sum, (engine::FileSum{19, Crc(content)}));
  // An absent file is not an error: the call succeeds and reports that nothing exists.
  ASSERT_TRUE(engine::SumGameFile(temp / "none.dat", &sum, &exists, &error));
  EXPECT_FALSE(exists);
}

// What SumAfterPatches predicts, and for a single patch what the one read of
// SumBeforeAndAfterPatch gives, must be what ApplyBytePatch then writes.
struct PatchedCase {
  const char* name;
  std::size_t baseSize;  // 0: no base file at all
  std::vector<std::vector<PatchRecord>> patches;
  // Cases that leave this true expect the single patch to be summed in one read. An empty record
  // does not break the order.
  bool ascending = true;  // a single patch's records allow the one read
};

void PrintTo(const PatchedCase& c, std::ostream* out) { *out << c.name; }

class PatchedSums : public ::testing::TestWithParam<PatchedCase> {};

TEST_P(PatchedSums, PredictWhatThePatchWrites) {
  const PatchedCase& c = GetParam();
  TempDir temp;
  const std::string target = temp / "target.dat";
  Bytes base(c.baseSize);
  // Byte i holds (i * 7 + 1) mod 256, so neighbouring bytes differ and any misplaced run changes
  // the sum; byte 40, for example, is 25.
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i * 7 + 1);
  WriteFile(target, base);

  // `runs` is sized up front, so the pointers kept in `order` stay valid while it is filled.
  std::vector<std::vector<engine::PatchRun>> runs(c.patches.size());
  std::vector<const std::vector<engine::PatchRun>*> order;
  for (std::size_t i = 0; i < c.patches.size(); ++i) {
    const std::string patch = temp / ("p" + std::to_string(i));
    WriteFile(patch, MakeBytePatch(c.patches[i]));
    std::string problem;
    host::DWORD error = 0;
    ASSERT_TRUE(engine::ReadBytePatchRuns(patch.c_str(), &runs[i], &problem, &error)) << problem;
    order.push_back(&runs[i]);
  }
  engine::FileSum predicted;
  host::DWORD error = 0;
  // Predicts the size and CRC of the target after every patch in order, without writing the file.
  ASSERT_TRUE(engine::SumAfterPatches(target, true, order, &predicted, &error)) << error;
  engine::FileSum before;
  engine::FileSum streamed;
  bool inOnePass = false;
  // Only a single patch can be summed in one read, which gives the sums before and after together.
  // `inOnePass` says whether its records allowed that.
  if (c.patches.size() == 1) {
    std::string problem;
    ASSERT_TRUE(engine::SumBeforeAndAfterPatch(target, c.baseSize > 0, temp / "p0", &before,
                                               &streamed, &inOnePass, &problem, &error))
        << problem;
    EXPECT_EQ(inOnePass, c.ascending);
  }
  // The before sum is only filled in when the one read happened.
  if (inOnePass) {
    EXPECT_EQ(before, (engine::FileSum{static_cast<std::int64_t>(base.size()), Crc(base)}));
  }
  // Now applies each patch for real, in the same order, so the prediction can be compared with
  // what is written.
  for (std::size_t i = 0; i < c.patches.size(); ++i) {
    ASSERT_EQ(engine::ApplyBytePatch((temp / ("p" + std::to_string(i))).c_str(), target.c_str(),
                                     nullptr),
              0);
  }
  const Bytes after = ReadFile(target);
  const engine::FileSum written{static_cast<std::int64_t>(after.size()), Crc(after)};
  EXPECT_EQ(predicted, written);
  if (inOnePass) {
    EXPECT_EQ(streamed, written);
  }
}

// Twelve bytes, so records of this run overlap their neighbours in later_record_wins and
// later_patch_wins_over_earlier.
const Bytes kRun = ToBytes("RUN-OF-BYTES");

// In one_read_across_its_window, the record at 512K-3 follows an empty record at 512K+7 and still
// counts as ascending, because empty records are ignored for order. Equal starts also count as
// ascending. The out-of-order rows go back to an earlier offset after non-empty records.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchedSums,
    ::testing::Values(
        PatchedCase{"inside", 100, {{{10, kRun}}}},
        PatchedCase{"nothing_to_apply", 100, {{}}},
        PatchedCase{"zero_length_beyond_the_end", 100, {{{5000, {}}}}},
        PatchedCase{"lengthening_with_a_gap", 100, {{{150, kRun}}}},
        PatchedCase{"later_record_wins", 100, {{{10, kRun}, {14, ToBytes("xx")}}}},
        PatchedCase{"later_patch_wins_over_earlier", 100,
                    {{{20, kRun}}, {{18, ToBytes("abcdefgh")}}}},
        PatchedCase{"across_chunk_borders", 600 * 1024,
                    {{{256 * 1024 - 5, kRun}, {512 * 1024 - 300, Bytes(255, 9)}},
                     {{256 * 1024 - 1, ToBytes("z")}}}},
        PatchedCase{"empty_base_lengthened", 0, {{{3, kRun}}}},
        // The one read holds 256 KB of the result at a time, with room behind for a record
        // that starts in it and reaches beyond.
        PatchedCase{"one_read_across_its_window", 700 * 1024,
                    {{{256 * 1024 - 255, Bytes(255, 1)},
                      {256 * 1024 - 1, Bytes(255, 2)},
                      {256 * 1024 - 1, ToBytes("x")},
                      {256 * 1024, Bytes(255, 3)},
                      {512 * 1024 + 7, {}},
                      {512 * 1024 - 3, kRun}}}},
        PatchedCase{"one_read_base_ends_behind_the_window", 256 * 1024 + 100,
                    {{{256 * 1024 - 10, Bytes(255, 4)}}}},
        PatchedCase{"one_read_lengthens_far", 256 * 1024,
                    {{{10, kRun}, {256 * 1024, Bytes(255, 5)}, {900 * 1024, kRun}}}},
        PatchedCase{"one_read_no_base", 0, {{{300 * 1024, kRun}, {300 * 1024 + 4, kRun}}}},
        PatchedCase{"records_out_of_order", 100, {{{40, kRun}, {10, kRun}}}, false},
        PatchedCase{"out_of_order_after_a_written_stretch", 600 * 1024,
                    {{{10, kRun}, {300 * 1024, kRun}, {12, ToBytes("back")}}},
                    false},
        PatchedCase{"empty_record_out_of_order_ignored", 100,
                    {{{40, kRun}, {0, {}}, {50, kRun}}}}));

}  // namespace
}  // namespace engine_testing
