/*
 * Reads, rewrites and appends to a line-based install record, and judges the game files it lists
 * against the sums it holds. The record text is a format line, one "game" line, "flag" lines, and
 * "entry" lines, each followed by the "state" lines that name it by index. A full write goes
 * through a temporary file that replaces the record in one move, while appends add lines to the
 * end. Because of that, the reader accepts a last line that does not parse. The summing functions
 * give size and CRC32 pairs built the same way, starting from 0, so sums from a plain read, a
 * predicted patch result or a streamed patch can be compared directly.
 */
#include "engine/InstallRecord.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "engine/Messages.h"
#include "engine/PathText.h"
#include "platform/Checksum.h"
#include "platform/TextStream.h"

namespace engine {
namespace {

// Longer lines than this are not the record's: two paths of a path buffer and the numbers.
constexpr std::size_t kLongestLine = 2 * host::kMaxPath + 64;

// Gives the word an entry line uses for its kind; a value outside the three kinds gives an empty
// word, which ParseLine then rejects.
const char* KindWord(EntryKind kind) {
  switch (kind) {
    case EntryKind::kReplaced: return "replaced";
    case EntryKind::kPatched: return "patched";
    case EntryKind::kAdded: return "added";
  }
  return "";
}

// Writes the size in decimal and the CRC as exactly eight lower-case hex digits, e.g. size 1024
// with CRC 0x1a2b gives "1024 00001a2b", the fixed width ParseSum checks for.
std::string SumWords(const FileSum& sum) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(sum.crc));
  return std::to_string(sum.size) + " " + crc;
}

// Takes the next word (up to a space or the end) off the front of `rest`.
std::string_view Word(std::string_view* rest) {
  // With no space left, end is npos, so the whole remainder becomes the word and rest is emptied;
  // two spaces in a row yield an empty word.
  const std::size_t end = rest->find(' ');
  const std::string_view word = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return word;
}

template <class Number>
bool ParseNumber(std::string_view word, Number* value, int base = 10) {
  // Signs are refused here because from_chars would accept a leading '-' for signed types; an
  // empty word is refused as well.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value, base);
  // The whole word must be consumed, so "12x" fails, and a value too large for Number fails with
  // result_out_of_range.
  return error == std::errc() && end == word.data() + word.size();
}

bool ParseSum(std::string_view* rest, FileSum* sum) {
  const std::string_view size = Word(rest);
  const std::string_view crc = Word(rest);
  // Upper-case hex digits also parse, since from_chars accepts either case.
  return ParseNumber(size, &sum->size) && sum->size >= 0 && crc.size() == 8 &&
         ParseNumber(crc, &sum->crc, 16);
}

// A path written as its length, a colon and its text: "12:Data\a.dat".
bool ParsePath(std::string_view* rest, std::string* path) {
  // The length prefix lets a path hold spaces and colons: "5:a b.c 3:x:y" gives "a b.c" and leaves
  // "3:x:y", which in turn gives "x:y".
  const std::size_t colon = rest->find(':');
  std::size_t length = 0;
  if (colon == std::string_view::npos || !ParseNumber(rest->substr(0, colon), &length)) {
    return false;
  }
  rest->remove_prefix(colon + 1);
  // An empty path, one at least kMaxPath long, or a length running past the line's end is refused.
  if (length == 0 || length >= host::kMaxPath || length > rest->size()) return false;
  *path = std::string(rest->substr(0, length));
  rest->remove_prefix(length);
  // After the path there must be either the end of the line or exactly one separating space.
  if (!rest->empty()) {
    if ((*rest)[0] != ' ') return false;
    rest->remove_prefix(1);
  }
  return true;
}

// Writes a path in the form ParsePath reads.
std::string PathWords(const std::string& path) {
  return std::to_string(path.size()) + ":" + path;
}

// Adds what one line says to `record`; false when it does not parse or does not fit.
bool ParseLine(std::string_view line, bool* haveGame, InstallRecord* record) {
  // The "game" line must come first and only once; every other key is refused until it has been
  // seen.
  std::string_view rest = line;
  const std::string_view key = Word(&rest);
  if (key == "game") {
    // The folder is the whole rest of the line, spaces included.
    if (*haveGame || rest.empty() || rest.size() >= host::kMaxPath) return false;
    record->gameFolder = std::string(rest);
    *haveGame = true;
    return true;
  }
  if (!*haveGame) return false;
  if (key == "flag") {
    // A repeated flag line is accepted, and the last one read wins.
    if (rest == "existed") record->flagExisted = true;
    else if (rest == "new") record->flagExisted = false;
    else return false;
    return true;
  }
  if (key == "entry") {
    RecordEntry entry;
    const std::string_view kind = Word(&rest);
    if (kind == "added") {
      // An added entry has no original, so its sum is written as two dashes.
      if (Word(&rest) != "-" || Word(&rest) != "-") return false;
      entry.kind = EntryKind::kAdded;
    } else {
      if (kind == "replaced") entry.kind = EntryKind::kReplaced;
      else if (kind == "patched") entry.kind = EntryKind::kPatched;
      else return false;
      if (!ParseSum(&rest, &entry.original)) return false;
      entry.existed = true;
    }
    // After the two paths nothing may remain on the line.
    if (!ParsePath(&rest, &entry.backupPath) || !ParsePath(&rest, &entry.gameFilePath) ||
        !rest.empty()) {
      return false;
    }
    record->entries.push_back(std::move(entry));
    return true;
  }
  if (key == "state") {
    std::size_t number = 0;
    FileSum sum;
    // The index must name an entry already read, so a state line has to follow its entry line.
    if (!ParseNumber(Word(&rest), &number) || number >= record->entries.size() ||
        !ParseSum(&rest, &sum) || !rest.empty()) {
      return false;
    }
    std::vector<FileSum>& states = record->entries[number].states;
    bool known = false;
    // A sum already listed is not added again, so appending the same state twice leaves one copy.
    for (const FileSum& state : states) known = known || state == sum;
    if (!known) states.push_back(sum);
    return true;
  }
  return false;
}

// Always closes the writer. A write failure's error is taken before Close can change it, a Close
// failure is reported only if the writes succeeded, and the result is true only when both
// succeeded.
bool CloseWriter(host::TextWriter& writer, bool written, host::DWORD* error) {
  if (!written) *error = host::GetLastError();
  if (!writer.Close() && written) {
    *error = host::GetLastError();
    return false;
  }
  return written;
}

}  // namespace

// E.g. "entry added - - 5:a.bak 5:a.dat"; this is the form ParseLine reads back.
std::string EntryLine(const RecordEntry& entry) {
  std::string line = std::string("entry ") + KindWord(entry.kind) + " ";
  line += entry.existed ? SumWords(entry.original) : std::string("- -");
  return line + " " + PathWords(entry.backupPath) + " " + PathWords(entry.gameFilePath);
}

// entry is the index of the entry within record.entries, as the reader resolves it.
std::string StateLine(std::size_t entry, const FileSum& state) {
  return "state " + std::to_string(entry) + " " + SumWords(state);
}

RecordState ReadInstallRecordFile(const std::string& path, InstallRecord* record,
                                  std::string* problem) {
  *record = InstallRecord();
  problem->clear();
  host::TextReader reader;
  // A record that cannot be opened counts as absent, with the record empty and problem cleared.
  if (!reader.Open(path.c_str())) return RecordState::kAbsent;
  // Clears the record as well, so no partly read record is returned with kMalformed.
  auto malformed = [&](std::string text) {
    *problem = std::move(text);
    *record = InstallRecord();
    return RecordState::kMalformed;
  };

  // Lines are parsed as they are read, one behind: only the last line may be an
  // interrupted append, and a record of thousands of entries is not held twice.
  std::string failure;  // the first line that does not parse, described
  bool haveGame = false;
  int number = 0;       // lines taken so far
  auto take = [&](const std::string& text, bool ended, bool last) {
    ++number;
    // Once a line has failed, later lines are only counted.
    if (!failure.empty()) return;
    if (number == 1) {
      // The first line must be the exact format line and must end with a newline.
      if (!ended || text != kRecordFormatLine) failure = messages::RecordUnknownFormat(path, text);
      return;
    }
    // A line counts as parsed only when its newline was met and it was not cut short. A failure on
    // the last line is ignored, which drops that line and keeps everything before it.
    const bool parsed = ended && ParseLine(text, &haveGame, record);
    if (!parsed && !last) failure = messages::RecordBadLine(path, number);
  };
  std::string line;
  std::string pending;  // the line before `line`, with whether its line end was met
  bool pendingEnded = false;
  bool havePending = false;
  bool overlong = false;
  // Characters past kLongestLine are dropped and the line is marked overlong, so it never parses.
  for (int c = reader.Get(); c != -1; c = reader.Get()) {
    if (c == '\n') {
      if (havePending) take(pending, pendingEnded, false);
      pending = std::move(line);
      pendingEnded = !overlong;
      havePending = true;
      line.clear();
      overlong = false;
    } else if (line.size() < kLongestLine) {
      line += static_cast<char>(c);
    } else {
      overlong = true;
    }
  }
  // Text after the final newline becomes the last line with no line end. It can therefore only be
  // dropped, unless it is also the first line. An empty tail is not a line.
  if (!line.empty()) {
    if (havePending) take(pending, pendingEnded, false);
    pending = std::move(line);
    pendingEnded = false;
    havePending = true;
  }
  if (havePending) take(pending, pendingEnded, true);
  // A read error takes precedence over any parse failure found.
  if (reader.ReadError()) return malformed(messages::RecordUnreadable(path, host::GetLastError()));
  // An empty file is reported as an unknown format with empty text.
  if (number == 0) return malformed(messages::RecordUnknownFormat(path, std::string()));
  if (!failure.empty()) return malformed(std::move(failure));
  if (!haveGame) return malformed(messages::RecordBadLine(path, 2));
  return RecordState::kReadable;
}

bool WriteRecordFile(const std::string& path, const InstallRecord& record, host::DWORD* error) {
  // The record is written whole to a temporary file and then moved over the real one. A failure
  // therefore leaves the old record as it was.
  const std::string temporaryPath = host::TemporaryPathFor(path);
  const char* temporary = temporaryPath.c_str();
  host::TextWriter writer;
  bool written = writer.Create(temporary);
  if (written) {
    writer.WriteLine(kRecordFormatLine);
    writer.WriteLine(("game " + record.gameFolder).c_str());
    writer.WriteLine(record.flagExisted ? "flag existed" : "flag new");
    // Each entry is followed by its states, written with index i, which is the index the reader
    // gives that entry.
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
      writer.WriteLine(EntryLine(record.entries[i]).c_str());
      for (const FileSum& state : record.entries[i].states) {
        writer.WriteLine(StateLine(i, state).c_str());
      }
    }
    written = writer.Sync();
  }
  written = CloseWriter(writer, written, error);
  // The move happens only after the data was synced and the file closed without error.
  if (written && !host::MoveFileReplaceDurably(temporary, path.c_str())) {
    written = false;
    *error = host::GetLastError();
  }
  // On any failure the temporary file is removed.
  if (!written) host::DeleteFileA(temporary);
  return written;
}

bool AppendToRecordFile(const std::string& path, const std::vector<std::string>& lines,
                        host::DWORD* error) {
  std::size_t next = 0;
  // Hands the lines out one at a time; the generator returns false after the last.
  return AppendToRecordFile(
      path,
      [&](std::string* line) {
        if (next == lines.size()) return false;
        *line = lines[next++];
        return true;
      },
      error);
}

bool AppendToRecordFile(const std::string& path,
                        const std::function<bool(std::string* line)>& nextLine,
                        host::DWORD* error) {
  std::string line;
  // With no lines to add, the file is not opened and the call succeeds.
  if (!nextLine(&line)) return true;
  host::TextWriter writer;
  // The file must already exist to be appended to. An append cut off partway leaves an incomplete
  // last line, which ReadInstallRecordFile drops.
  bool written = writer.OpenForAppend(path.c_str());
  if (written) {
    do {
      writer.WriteLine(line.c_str());
    } while (nextLine(&line));
    written = writer.Sync();
  }
  return CloseWriter(writer, written, error);
}

// A missing file is a success with exists false; only plain or read-only files are summed, and any
// other probe result fails.
bool SumGameFile(const std::string& path, FileSum* sum, bool* exists, host::DWORD* error) {
  *exists = false;
  switch (Probe(path, error)) {
    case Found::kMissing: return true;
    case Found::kFile:
    case Found::kReadOnlyFile: break;
    default: return false;
  }
  *exists = true;
  if (!host::SumFile(path.c_str(), &sum->size, &sum->crc)) {
    *error = host::GetLastError();
    return false;
  }
  return true;
}

// Works like SumGameFile, except that the contents are read only if some known sum has the file's
// size.
bool SumGameFileAgainst(const std::string& path, const std::vector<const FileSum*>& known,
                        FileSum* sum, bool* exists, host::DWORD* error) {
  *exists = false;
  switch (Probe(path, error)) {
    case Found::kMissing: return true;
    case Found::kFile:
    case Found::kReadOnlyFile: break;
    default: return false;
  }
  *exists = true;
  host::HANDLE file = host::CreateFileA(path.c_str(), host::kGenericRead, host::kOpenExisting);
  if (file == host::kInvalidHandle) {
    *error = host::GetLastError();
    return false;
  }
  const std::int64_t size = host::GetFileSizeOf(file);
  bool read = size >= 0;
  // When no known sum has this size, the contents are not read and the CRC stays 0. That sum still
  // compares unequal to all of them, because the sizes differ. An empty known list never reads.
  const bool worthReading =
      std::any_of(known.begin(), known.end(), [&](const FileSum* k) { return k->size == size; });
  std::int64_t total = 0;
  std::uint32_t crc = 0;
  if (read && worthReading) {
    std::vector<unsigned char> buffer(256 * 1024);
    for (;;) {
      host::DWORD got = 0;
      if (!host::ReadFile(file, buffer.data(), static_cast<host::DWORD>(buffer.size()), &got)) {
        read = false;
        break;
      }
      if (got == 0) break;
      crc = host::Crc32(crc, buffer.data(), got);
      // The size reported is the bytes actually read, which can differ from the size taken before
      // the read if the file changes meanwhile.
      total += got;
    }
  } else {
    total = size;
  }
  // The error is taken before CloseHandle can change it.
  if (!read) *error = host::GetLastError();
  host::CloseHandle(file);
  if (!read) return false;
  sum->size = total;
  sum->crc = crc;
  return true;
}

// Predicts the size and CRC of base with all patch runs applied, without writing the result. The
// patches are applied in the order given, and a later run overwrites an earlier one where they
// overlap.
bool SumAfterPatches(const std::string& base, bool baseExists,
                     const std::vector<const std::vector<PatchRun>*>& patches, FileSum* sum,
                     host::DWORD* error) {
  // Every run with its place in the order of application, sorted by offset.
  struct Placed {
    const PatchRun* run;
    std::size_t order;
  };
  std::vector<Placed> placed;
  std::int64_t size = 0;
  for (const std::vector<PatchRun>* runs : patches) {
    for (const PatchRun& run : *runs) {
      if (run.data.empty()) continue;  // writes nothing, does not lengthen the file
      // order counts runs across all patches, so it keeps the application order after the sort by
      // offset.
      placed.push_back({&run, placed.size()});
    }
  }
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.run->offset < b.run->offset; });

  host::HANDLE file = host::kInvalidHandle;
  if (baseExists) {
    file = host::CreateFileA(base.c_str(), host::kGenericRead, host::kOpenExisting);
    if (file == host::kInvalidHandle) {
      *error = host::GetLastError();
      return false;
    }
    size = host::GetFileSizeOf(file);
    if (size < 0) {
      *error = host::GetLastError();
      host::CloseHandle(file);
      return false;
    }
  }
  // The result is as long as the farthest run end or the base, whichever is longer. E.g. base 100
  // bytes and a 10-byte run at 150 give 160, with bytes 100 to 149 zero. With no base and no runs,
  // size and CRC are both 0.
  const std::int64_t baseSize = size;
  for (const Placed& p : placed) {
    size = std::max<std::int64_t>(size, std::int64_t{p.run->offset} +
                                            static_cast<std::int64_t>(p.run->data.size()));
  }

  constexpr std::int64_t kChunk = 256 * 1024;
  std::vector<unsigned char> chunk;
  std::vector<Placed> here;
  std::uint32_t crc = 0;
  bool read = true;
  std::size_t next = 0;  // the first run that may reach into the current chunk
  for (std::int64_t start = 0; start < size && read; start += kChunk) {
    const std::int64_t length = std::min(kChunk, size - start);
    // Chunks start zeroed, so bytes past the base that no run covers are summed as zeros.
    chunk.assign(static_cast<std::size_t>(length), 0);
    std::int64_t filled = 0;
    // The bytes of this chunk that come from the base. E.g. with baseSize 300000 the second chunk
    // (start 262144) takes 37856 bytes and the rest is zero. Chunks are read in order, so the file
    // position keeps up.
    const std::int64_t fromBase = std::clamp<std::int64_t>(baseSize - start, 0, length);
    while (filled < fromBase) {
      host::DWORD got = 0;
      const bool ok = host::ReadFile(file, chunk.data() + filled,
                                     static_cast<host::DWORD>(fromBase - filled), &got);
      if (!ok || got == 0) {  // a file that shrank while being read cannot be summed
        *error = ok ? host::kErrorInvalidParameter : host::GetLastError();
        read = false;
        break;
      }
      filled += got;
    }
    // Runs are at most 255 bytes long, so those starting 255 bytes before the chunk are the
    // earliest that reach into it.
    while (next < placed.size() && std::int64_t{placed[next].run->offset} + 255 < start) ++next;
    here.clear();
    // Runs that start before this chunk but end before it give an empty from-to range below and
    // write nothing.
    for (std::size_t i = next; i < placed.size() && placed[i].run->offset < start + length; ++i) {
      here.push_back(placed[i]);
    }
    // Applying the chunk's runs in application order lets the later run's bytes win.
    std::sort(here.begin(), here.end(),
              [](const Placed& a, const Placed& b) { return a.order < b.order; });
    for (const Placed& p : here) {
      const std::int64_t runStart = p.run->offset;
      const std::int64_t runEnd = runStart + static_cast<std::int64_t>(p.run->data.size());
      const std::int64_t from = std::max(runStart, start);
      const std::int64_t to = std::min(runEnd, start + length);
      for (std::int64_t at = from; at < to; ++at) {
        chunk[static_cast<std::size_t>(at - start)] =
            p.run->data[static_cast<std::size_t>(at - runStart)];
      }
    }
    // The CRC is carried from chunk to chunk, the same way SumGameFileAgainst carries it over its
    // reads.
    crc = host::Crc32(crc, chunk.data(), chunk.size());
  }
  if (file != host::kInvalidHandle) host::CloseHandle(file);
  if (!read) return false;
  sum->size = size;
  sum->crc = crc;
  return true;
}

// Streams patch over base, summing the bytes taken from the base into before and the bytes
// produced into after. before and after are set only when streamed is true.
bool SumBeforeAndAfterPatch(const std::string& base, bool baseExists, const std::string& patch,
                            FileSum* before, FileSum* after, bool* streamed,
                            std::string* problem, host::DWORD* error) {
  *streamed = false;
  FileSum read;
  FileSum written;
  const PieceSink sumBase = [&](std::span<const std::uint8_t> piece) {
    read.crc = host::Crc32(read.crc, piece.data(), piece.size());
    read.size += static_cast<std::int64_t>(piece.size());
    return true;
  };
  const ResultSink sumResult = [&](std::span<const std::uint8_t> piece, bool) {
    written.crc = host::Crc32(written.crc, piece.data(), piece.size());
    written.size += static_cast<std::int64_t>(piece.size());
    return true;
  };
  switch (StreamPatched(baseExists ? base.c_str() : nullptr, patch.c_str(), sumBase, sumResult,
                        problem, error)) {
    case StreamEnd::kDone: break;
    // A patch StreamPatched cannot stream counts as success with streamed false and nothing
    // summed.
    case StreamEnd::kNotAscending: return true;
    // Only a base failure gets its problem text here; the other failures keep whatever
    // StreamPatched put in problem.
    case StreamEnd::kBaseFailed: *problem = messages::CannotExamine(base, *error); return false;
    case StreamEnd::kPatchProblem:
    case StreamEnd::kStopped: return false;
  }
  *before = read;
  *after = written;
  *streamed = true;
  return true;
}

void JudgeEntry(const RecordEntry& entry, FileJudgement* file) {
  file->added = !entry.existed;
  // The file is only compared with these: a size none of them has decides without a read.
  std::vector<const FileSum*> known;
  // An added entry has no original, so only its states are compared.
  if (entry.existed) known.push_back(&entry.original);
  for (const FileSum& state : entry.states) known.push_back(&state);
  FileSum now;
  bool exists = false;
  // When the game file cannot be summed, the verdict is kUnexamined and the saved copy is left
  // unjudged.
  if (!SumGameFileAgainst(entry.gameFilePath, known, &now, &exists, &file->error)) {
    file->verdict = FileVerdict::kUnexamined;
    return;
  }
  // A file that exists and matches the original, or an added file that is absent, is original,
  // even when the same sum is also a listed state.
  if (entry.existed ? exists && now == entry.original : !exists) {
    file->verdict = FileVerdict::kOriginal;
    return;
  }
  if (!exists) {
    file->verdict = FileVerdict::kGone;
  } else if (std::find(entry.states.begin(), entry.states.end(), now) != entry.states.end()) {
    file->verdict = FileVerdict::kAsInstalled;
  } else {
    file->verdict = FileVerdict::kChanged;
  }
  if (file->added) return;  // its original is its absence: nothing saved
  FileSum saved;
  bool savedExists = false;
  // The backup is compared only with the original, so a backup of another size is judged without
  // being read. A failure here can overwrite the error from the game file's read.
  if (!SumGameFileAgainst(entry.backupPath, {&entry.original}, &saved, &savedExists,
                          &file->error)) {
    file->savedCopy = SavedCopyVerdict::kUnexamined;
  } else if (!savedExists) {
    file->savedCopy = SavedCopyVerdict::kMissing;
  } else {
    file->savedCopy = saved == entry.original ? SavedCopyVerdict::kWhole
                                              : SavedCopyVerdict::kNotOriginal;
  }
}

// Gives one judgement per entry in entry order, so judgement i describes entry i; earlier
// judgements are cleared first.
void JudgeRecord(const InstallRecord& record, InstallJudgement* judgement) {
  judgement->gameFolder = record.gameFolder;
  judgement->files.clear();
  for (const RecordEntry& entry : record.entries) {
    FileJudgement& file = judgement->files.emplace_back();
    file.backupPath = entry.backupPath;
    file.gameFilePath = entry.gameFilePath;
    JudgeEntry(entry, &file);
  }
}

}  // namespace engine
