// Byte patches whose header carries the CRC-32 of their target: the install patches the
// file they were made for, leaves an already patched file alone, and refuses any other
// before it changes anything. The target is judged as it will be when its command runs.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/BytePatch.h"
#include "tests/engine_test_support.h"

namespace engine_testing {
namespace {

// All three contents have the same length. Patched differs from the original in speed and shield,
// and the other version differs in speed and turn, so a patch made from the original must refuse
// it.
const Bytes kOriginal = ToBytes("speed=090 turn=070 shield=040");
const Bytes kPatched = ToBytes("speed=115 turn=070 shield=060");
const Bytes kOther = ToBytes("speed=095 turn=075 shield=040");  // another version

// Builds a marked patch that turns `from` into `to`. The record count is ignored, and a refusal
// fails the test but still returns whatever was built.
Bytes Made(const Bytes& from, const Bytes& to) {
  Bytes patch;
  std::size_t records = 0;
  EXPECT_EQ(engine::MakeBytePatch(from, to, &patch, &records), engine::MakeRefusal::kNone);
  return patch;
}

// One scenario: an install script, the package files, the game file before the install, and the
// expected outcome.
struct MarkCase {
  const char* name;
  std::string script;
  std::vector<std::pair<std::string, Bytes>> package;  // besides Install.cfg
  Bytes gameFile;        // Flight/ships.lst before the install
  bool installs;
  Bytes afterwards;      // Flight/ships.lst after a successful install
  bool logsShipsList;    // the log holds a pair for it
  std::string mentions;  // a fragment of the report, if any
};

// Lets gtest print a case by its name instead of dumping its byte vectors.
void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class PatchMark : public EngineTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(PatchMark, JudgesTheTargetAsItWillBe) {
  const MarkCase& c = GetParam();
  SetScript(c.script);
  for (const auto& [name, content] : c.package) AddToPackage(name, content);
  WriteFile(Game("Flight/ships.lst"), c.gameFile);
  // An unrelated game file, so that World() would show a refused install touching anything besides
  // ships.lst.
  WriteFile(Game("Data/ship1.dat"), "original ship one");
  // Snapshot of the game and package folders, compared after a refusal to prove nothing was
  // changed.
  const auto before = World();

  engine::Report report;
  const int result = Install(&report);
  if (!c.mentions.empty()) {
    EXPECT_TRUE(Mentions(report, c.mentions)) << Describe(report);
  }
  // A refusal must come before any change: the result is nonzero, the world is identical, and no
  // log was started.
  if (!c.installs) {
    EXPECT_NE(result, 0);
    EXPECT_EQ(World(), before) << "a refused install changed something";
    EXPECT_FALSE(Exists(logPath));
    return;
  }
  ASSERT_EQ(result, 0) << Describe(report);
  EXPECT_TRUE(ReadFile(Game("Flight/ships.lst")) == c.afterwards);
  const std::vector<std::string> lines = LogLines();
  // The log names the game file with '\' separators appended to the game folder, as the engine
  // builds paths.
  const bool logged =
      std::find(lines.begin(), lines.end(), game + "\\Flight\\ships.lst") != lines.end();
  // A file left alone because it is already patched is neither logged nor backed up. Every file
  // that is changed gets both.
  EXPECT_EQ(logged, c.logsShipsList);
  EXPECT_EQ(Exists(backup + "/ships.lst"), c.logsShipsList);
  // The uninstall must bring back the content from before the install; for a file left alone, that
  // is the same content.
  ASSERT_EQ(Uninstall(&report), 0) << Describe(report);
  EXPECT_TRUE(ReadFile(Game("Flight/ships.lst")) == c.gameFile);
}

// Copies the package's ships.lst into Flight first, so the patch must be judged against that copy,
// not against what is on disk now.
const std::string kPatchOnly = "patchfile speed.bpf Flight\\ships.lst\r\n";
const std::string kCopyThenPatch =
    "copyfile ships.lst \\Flight\r\npatchfile speed.bpf Flight\\ships.lst\r\n";

// Setting byte 4 to 2 gives a patch the install must refuse as "made by a newer version", before
// any change.
Bytes NewerFormat() {
  Bytes patch = Made(kOriginal, kPatched);
  patch[4] = 2;
  return patch;
}

// `patch` applied to `target`, as the install applies it.
Bytes Applied(const Bytes& patch, Bytes target) {
  // Fails the test if the patch does not apply. The expected result of the unmarked case is
  // computed here.
  EXPECT_TRUE(engine::ApplyBytePatchInMemory(patch, &target));
  return target;
}

// Overwrites the first 13 bytes with 'H'. The rest of the patch is kept, so it still applies, but
// its target is not checked.
Bytes Unmarked(const Bytes& from, const Bytes& to) {
  Bytes patch = Made(from, to);
  std::fill_n(patch.begin(), 13, std::uint8_t{'H'});
  return patch;
}

// In the last case, first.bpf is unmarked and turns the original into kOther. speed.bpf is made
// for kOther, so it is judged by first.bpf's result, not by the file on disk.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchMark,
    ::testing::Values(
        MarkCase{"the original is patched", kPatchOnly, {{"speed.bpf", Made(kOriginal, kPatched)}},
                 kOriginal, true, kPatched, true, ""},
        MarkCase{"an already patched file is left alone", kPatchOnly,
                 {{"speed.bpf", Made(kOriginal, kPatched)}}, kPatched, true, kPatched, false,
                 "is already patched"},
        MarkCase{"another version is refused", kPatchOnly,
                 {{"speed.bpf", Made(kOriginal, kPatched)}}, kOther, false, {}, false,
                 "ships.lst is not the version this patch was made for (it has been changed, "
                 "or the game is another version)."},
        MarkCase{"a newer format is refused", kPatchOnly, {{"speed.bpf", NewerFormat()}},
                 kOriginal, false, {}, false, "made by a newer version"},
        MarkCase{"an unmarked header is not examined", kPatchOnly,
                 {{"speed.bpf", Unmarked(kOriginal, kPatched)}}, kOther, true,
                 Applied(Unmarked(kOriginal, kPatched), kOther), true, ""},
        MarkCase{"the file an earlier command puts there is the one patched", kCopyThenPatch,
                 {{"ships.lst", kOriginal}, {"speed.bpf", Made(kOriginal, kPatched)}}, kOther,
                 true, kPatched, true, ""},
        MarkCase{"a wrong file put there by an earlier command is refused", kCopyThenPatch,
                 {{"ships.lst", kOther}, {"speed.bpf", Made(kOriginal, kPatched)}}, kOriginal,
                 false, {}, false, "is not the version this patch was made for"},
        MarkCase{"a patch made for an earlier patch's result follows it",
                 "patchfile first.bpf Flight\\ships.lst\r\n" + kPatchOnly,
                 {{"first.bpf", Unmarked(kOriginal, kOther)},
                  {"speed.bpf", Made(kOther, kPatched)}},
                 kOriginal, true, kPatched, true, ""}),
    CaseName<MarkCase>);

}  // namespace
}  // namespace engine_testing
