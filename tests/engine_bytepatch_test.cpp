// Applying byte patch files: the result equals writing every record's bytes one by one in
// file order; a damaged patch or a missing target writes nothing.
#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/BytePatch.h"
#include "engine/Engine.h"
#include "tests/engine_test_support.h"

namespace engine_testing {
namespace {

// Byte i holds first + i wrapped modulo 256, so Filled(4, 254) gives 254, 255, 0, 1; the expected
// results below are built from this pattern.
Bytes Filled(std::size_t size, std::uint8_t first = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The byte patch as the format defines it: record by record, byte by byte; a write past
// the end lengthens the target, zero bytes filling any gap.
Bytes Reference(Bytes target, const std::vector<PatchRecord>& records) {
  // Records are applied in list order, so a later record overwrites an earlier one at the same
  // position. For a 10-byte target and record {20, {7, 8}}, position 20 resizes the target to 21
  // with zeros at 10..19, then position 21 resizes it to 22.
  for (const PatchRecord& record : records) {
    for (std::size_t j = 0; j < record.data.size(); ++j) {
      const std::size_t at = record.offset + j;
      if (at >= target.size()) target.resize(at + 1, 0);
      target[at] = record.data[j];
    }
  }
  return target;
}

struct PatchCase {
  const char* name;
  Bytes patch;
  Bytes target;
  Bytes expected;  // empty: the patch must be refused and the target stay as it was
};

// Makes gtest print the case name instead of dumping the byte vectors of the parameter.
void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.name; }

class BytePatchApplying : public ::testing::TestWithParam<PatchCase> {};

TEST_P(BytePatchApplying, WritesExactlyTheRecords) {
  const PatchCase& c = GetParam();
  TempDir temp;
  const std::string patchPath = temp / "ships.pat";
  const std::string targetPath = temp / "Data/ship1.dat";
  WriteFile(patchPath, c.patch);
  WriteFile(targetPath, c.target);

  engine::Report report;
  const int result = engine::ApplyBytePatch(patchPath.c_str(), targetPath.c_str(), &report);

  // An empty expectation marks a refusal: a nonzero result, a failed report and an untouched
  // target are all required.
  if (c.expected.empty()) {
    EXPECT_NE(result, 0);
    EXPECT_FALSE(report.Succeeded());
    EXPECT_EQ(ReadFile(targetPath), c.target) << "a refused patch changed the game file";
  } else {
    EXPECT_EQ(result, 0) << Describe(report);
    EXPECT_EQ(ReadFile(targetPath), c.expected);
  }
  // Checked on both outcomes: neither success nor refusal may alter the patch file or leave a file
  // at host::TemporaryPathFor(targetPath).
  EXPECT_EQ(ReadFile(patchPath), c.patch) << "the byte patch file itself was changed";
  EXPECT_FALSE(Exists(host::TemporaryPathFor(targetPath)))
      << "a temporary file was left beside the target";
}

std::vector<PatchRecord> ManyOneByteRecords(int count) {
  std::vector<PatchRecord> records;
  for (int i = 0; i < count; ++i) {
    // Record i writes the single byte i (mod 256) at offset 2 * i, so count 3 gives {0: 0}, {2:
    // 1}, {4: 2}, gaps left untouched between them.
    records.push_back({static_cast<std::uint32_t>(i * 2), {static_cast<std::uint8_t>(i)}});
  }
  return records;
}

Bytes With(Bytes bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

Bytes Cut(Bytes bytes, std::size_t drop) {
  // The drop must not exceed the size; used to cut a patch off inside its last record.
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// 200 bytes holding 1..200.
const Bytes kTarget = Filled(200, 1);

// The hand-built case shows the layout these cases rely on: a 13-byte header, a two-byte
// little-endian record count, then each record as a four-byte little-endian offset, a one-byte
// length and its data. Hence 513 records are counted by bytes 01 02, a 514th record beyond the
// count is ignored, and offsets from 2^31 up are refused while 0x7FFFFFFF is accepted for a
// zero-length record.
INSTANTIATE_TEST_SUITE_P(
    Cases, BytePatchApplying,
    ::testing::Values(
        PatchCase{"no_records", MakeBytePatch({}), kTarget, kTarget},
        PatchCase{"three_bytes_at_100", MakeBytePatch({{100, {0x41, 0x42, 0x43}}}), kTarget,
                  Reference(kTarget, {{100, {0x41, 0x42, 0x43}}})},
        PatchCase{"offset_bytes_10_00_00_00_mean_16",
                  {'h', 'e', 'a', 'd', 'e', 'r', '-', 'b', 'y', 't', 'e', 's', '!', 1, 0,
                   0x10, 0, 0, 0, 1, 0xEE},
                  kTarget, Reference(kTarget, {{16, {0xEE}}})},
        PatchCase{"zero_length_record_then_next",
                  MakeBytePatch({{5, {}}, {6, {0xAA}}}), kTarget,
                  Reference(kTarget, {{6, {0xAA}}})},
        PatchCase{"later_record_wins", MakeBytePatch({{10, {1, 2, 3}}, {11, {9}}}), kTarget,
                  Reference(kTarget, {{10, {1, 9, 3}}})},
        PatchCase{"count_bytes_01_02_mean_513_records",
                  MakeBytePatch(ManyOneByteRecords(514), 513), Filled(2000),
                  Reference(Filled(2000), ManyOneByteRecords(513))},
        PatchCase{"length_FF_means_255", MakeBytePatch({{0, Bytes(255, 0x77)}}), kTarget,
                  Reference(kTarget, {{0, Bytes(255, 0x77)}})},
        PatchCase{"header_not_examined",
                  MakeBytePatch({{3, {0x55}}}, std::nullopt, Bytes(13, 0xFF)), kTarget,
                  Reference(kTarget, {{3, {0x55}}})},
        PatchCase{"bytes_after_last_record_ignored",
                  With(MakeBytePatch({{3, {0x55}}}), {1, 2, 3, 4, 5, 6, 7}), kTarget,
                  Reference(kTarget, {{3, {0x55}}})},
        PatchCase{"write_past_end_lengthens_with_zeros", MakeBytePatch({{20, {7, 8}}}),
                  Filled(10, 1), Reference(Filled(10, 1), {{20, {7, 8}}})},
        PatchCase{"empty_target_grows", MakeBytePatch({{4, {9}}}), Bytes(),
                  Bytes{0, 0, 0, 0, 9}},
        PatchCase{"largest_offset_accepted_for_a_zero_length_record",
                  MakeBytePatch({{0x7FFFFFFFu, {}}}), kTarget, kTarget},
        // Refused: nothing may be written that was not read, nor anywhere else.
        PatchCase{"cut_short_in_header", Bytes(10, 'H'), kTarget, {}},
        PatchCase{"count_without_records", MakeBytePatch({}, 2), kTarget, {}},
        PatchCase{"second_record_missing", MakeBytePatch({{1, {1}}}, 2), kTarget, {}},
        PatchCase{"record_data_cut_short", Cut(MakeBytePatch({{1, {1, 2, 3, 4, 5}}}), 2),
                  kTarget, {}},
        PatchCase{"record_head_cut_short", Cut(MakeBytePatch({{1, {}}}), 1), kTarget, {}},
        PatchCase{"offset_2_pow_31", MakeBytePatch({{0x80000000u, {1}}}), kTarget, {}},
        PatchCase{"offset_FFFFFFFF_after_good_record",
                  MakeBytePatch({{1, {1}}, {0xFFFFFFFFu, {1}}}), kTarget, {}}));

TEST(BytePatchAgainstModel, ManyRandomRecordsMatchTheByteByByteResult) {
  // A fixed seed gives the same 65,535 records on every run: offsets below 2^20 and lengths 0..11,
  // so overlaps and growth past the 2^19-byte target are frequent.
  std::mt19937 random(20240611);
  std::vector<PatchRecord> records;
  for (int i = 0; i < 65535; ++i) {
    PatchRecord record;
    record.offset = static_cast<std::uint32_t>(random() % (1u << 20));
    record.data.resize(random() % 12);
    for (auto& byte : record.data) byte = static_cast<std::uint8_t>(random());
    records.push_back(std::move(record));
  }
  const Bytes target = Filled(1 << 19, 3);  // half the range: many records lengthen it
  TempDir temp;
  const std::string patchPath = temp / "big.pat";
  const std::string targetPath = temp / "big.dat";
  WriteFile(patchPath, MakeBytePatch(records));
  WriteFile(targetPath, target);

  engine::Report report;
  ASSERT_EQ(engine::ApplyBytePatch(patchPath.c_str(), targetPath.c_str(), &report), 0)
      << Describe(report);
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print two vectors of about a
  // megabyte.
  EXPECT_TRUE(ReadFile(targetPath) == Reference(target, records));
}

// The target must not be created from nothing, and the report must say why.
TEST(BytePatchTarget, MissingTargetIsNotCreated) {
  TempDir temp;
  const std::string patchPath = temp / "p.pat";
  WriteFile(patchPath, MakeBytePatch({{0, {1}}}));
  engine::Report report;
  EXPECT_NE(engine::ApplyBytePatch(patchPath.c_str(), (temp / "absent.dat").c_str(), &report), 0);
  EXPECT_FALSE(Exists(temp / "absent.dat"));
  EXPECT_TRUE(Mentions(report, "does not exist")) << Describe(report);
}

// Made read-only before the call; the report must flag the access denial and the bytes must stay
// as written.
TEST(BytePatchTarget, ReadOnlyTargetIsLeftAlone) {
  TempDir temp;
  const std::string patchPath = temp / "p.pat";
  const std::string targetPath = temp / "t.dat";
  WriteFile(patchPath, MakeBytePatch({{0, {1}}}));
  WriteFile(targetPath, kTarget);
  testing_support::SetReadOnly(targetPath, true);
  engine::Report report;
  EXPECT_NE(engine::ApplyBytePatch(patchPath.c_str(), targetPath.c_str(), &report), 0);
  EXPECT_EQ(ReadFile(targetPath), kTarget);
  EXPECT_TRUE(report.AccessDenied()) << Describe(report);
}

// With no patch to read, the target must keep its bytes.
TEST(BytePatchTarget, MissingPatchFileWritesNothing) {
  TempDir temp;
  const std::string targetPath = temp / "t.dat";
  WriteFile(targetPath, kTarget);
  engine::Report report;
  EXPECT_NE(engine::ApplyBytePatch((temp / "none.pat").c_str(), targetPath.c_str(), &report), 0);
  EXPECT_EQ(ReadFile(targetPath), kTarget);
}

// ---- Making byte patches --------------------------------------------------------------

struct MakeCase {
  const char* name;
  Bytes original;
  Bytes modified;
  std::size_t records;  // expected number; unused when refused
  // kNone means the patch is expected to be made; any other value must be returned exactly and
  // skips all later checks.
  engine::MakeRefusal refusal = engine::MakeRefusal::kNone;
};

void PrintTo(const MakeCase& c, std::ostream* out) { *out << c.name; }

Bytes WithChanges(Bytes bytes, const std::vector<std::size_t>& positions) {
  // Each listed byte is inverted, so it always differs from the original; a position listed twice
  // would be restored.
  for (const std::size_t at : positions) bytes[at] = static_cast<std::uint8_t>(~bytes[at]);
  return bytes;
}

// Every tenth byte changed: each change needs a record of its own.
Bytes EveryTenthChanged(std::size_t changes) {
  // Changes fall at 0, 10, 20, …, nine equal bytes apart, too far to share a record; the file is
  // changes * 10 bytes long.
  Bytes bytes = Filled(changes * 10);
  for (std::size_t i = 0; i < changes; ++i) bytes[i * 10] ^= 0xFF;
  return bytes;
}

class BytePatchMaking : public ::testing::TestWithParam<MakeCase> {};

// Checks the refusal, the record count, the header mark with both CRC-32 values, and finally that
// ApplyBytePatch turns the original into the modified file.
TEST_P(BytePatchMaking, GivesBackTheModifiedFileByteForByte) {
  const MakeCase& c = GetParam();
  Bytes patch;
  std::size_t records = 0;
  const engine::MakeRefusal refusal =
      engine::MakeBytePatch(c.original, c.modified, &patch, &records);
  ASSERT_EQ(refusal, c.refusal);
  // A refused make leaves the patch unspecified, so nothing below may read it.
  if (c.refusal != engine::MakeRefusal::kNone) return;
  EXPECT_EQ(records, c.records);

  // Only the first kPatchHeaderSize bytes go to ReadPatchMark; a made patch must be at least that
  // long.
  const std::array<std::uint8_t, engine::kPatchHeaderSize> header = [&] {
    std::array<std::uint8_t, engine::kPatchHeaderSize> bytes{};
    std::copy_n(patch.begin(), bytes.size(), bytes.begin());
    return bytes;
  }();
  const engine::PatchMark mark = engine::ReadPatchMark(header);
  EXPECT_TRUE(mark.present);
  EXPECT_EQ(mark.format, 1);
  EXPECT_EQ(mark.originalCrc, engine::Crc32(c.original));
  EXPECT_EQ(mark.resultCrc, engine::Crc32(c.modified));

  // Applied by the install's own code to a file holding the original.
  TempDir temp;
  WriteFile(temp / "made.pat", patch);
  WriteFile(temp / "target.dat", c.original);
  engine::Report report;
  ASSERT_EQ(engine::ApplyBytePatch((temp / "made.pat").c_str(), (temp / "target.dat").c_str(),
                                   &report),
            0)
      << Describe(report);
  // == keeps a failure from printing whole files.
  EXPECT_TRUE(ReadFile(temp / "target.dat") == c.modified);
}

// The one-byte length caps a record at 255 bytes, which gives the counts: a 600-byte run needs 255
// + 255 + 90, three records; 300 appended bytes need 255 + 45, two. Changes at 10, 14 and 18 fit
// one 9-byte record, while 10, 21 and 32 need three. 65,535 is the largest count the two-byte
// field holds, so 65,536 changes are refused, as is any result shorter than the original.
INSTANTIATE_TEST_SUITE_P(
    Cases, BytePatchMaking,
    ::testing::Values(
        MakeCase{"equal files", Filled(1000), Filled(1000), 0},
        MakeCase{"empty files", Bytes{}, Bytes{}, 0},
        MakeCase{"one byte", Filled(1000), WithChanges(Filled(1000), {500}), 1},
        MakeCase{"first and last byte", Filled(1000), WithChanges(Filled(1000), {0, 999}), 2},
        MakeCase{"a run of 600 bytes", Filled(1000),
                 [] {
                   Bytes b = Filled(1000);
                   // XOR with 0x5A changes every byte of positions 100..699, a single 600-byte
                   // run.
                   for (std::size_t i = 100; i < 700; ++i) b[i] ^= 0x5A;
                   return b;
                 }(),
                 3},
        MakeCase{"runs 3 equal bytes apart share a record", Filled(100),
                 WithChanges(Filled(100), {10, 14, 18}), 1},
        MakeCase{"runs 10 equal bytes apart do not", Filled(100),
                 WithChanges(Filled(100), {10, 21, 32}), 3},
        MakeCase{"a longer file", Filled(100), Filled(400), 2},
        MakeCase{"a longer file and a change", Filled(100),
                 [] {
                   Bytes b = Filled(130);
                   // One changed byte at 5 plus 30 appended bytes: two records, since the gap of
                   // 94 equal bytes keeps them apart.
                   b[5] ^= 1;
                   return b;
                 }(),
                 2},
        MakeCase{"from an empty file", Bytes{}, Filled(10), 1},
        MakeCase{"65,535 records", Filled(65535 * 10), EveryTenthChanged(65535), 65535},
        MakeCase{"a shorter file", Filled(100), Filled(99), 0,
                 engine::MakeRefusal::kShortens},
        MakeCase{"65,536 records", Filled(65536 * 10), EveryTenthChanged(65536), 0,
                 engine::MakeRefusal::kTooManyRecords}),
    CaseName<MakeCase>);

}  // namespace
}  // namespace engine_testing
