/*
 * The install script is read as whitespace tokens in groups of three: a command word and two
 * arguments. Command words match without regard to A-Z case, and each known one becomes a
 * ScriptCommand carrying its 1-based number and the word as written. An unknown word is warned
 * about and skipped. Failing to open or read the script is a failure.
 */
#include "engine/Script.h"

#include "engine/Messages.h"
#include "engine/PathText.h"
#include "platform/TextStream.h"

namespace engine {
namespace {

// Only A-Z are folded: the script's other bytes (code page characters) compare exactly.
std::string FoldCommandWord(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

}  // namespace

bool ReadInstallScript(const char* path, std::vector<ScriptCommand>* commands, Report* report) {
  host::TextReader reader;
  if (!reader.Open(path)) {
    const host::DWORD error = host::GetLastError();
    // A missing script gets its own message; any other error names the path and the error.
    report->Fail(IsNotFound(error) ? messages::ScriptMissing()
                                   : messages::ScriptUnreadable(path, error),
                 error);
    return false;
  }
  // Editors may put a byte-order mark before the first command word.
  reader.SkipUtf8Mark();
  std::string word, second, third;
  int number = 0;
  while (reader.ReadToken(word)) {
    // Unknown commands are counted as well, so the number in a warning matches the command's place
    // in the script.
    ++number;
    // An incomplete last group is dropped with a warning, and a read error is still checked below.
    if (!reader.ReadToken(second) || !reader.ReadToken(third)) {
      report->Warn(messages::CommandCutShort(word));
      break;
    }
    const std::string folded = FoldCommandWord(word);
    if (folded == "copyfile") {
      commands->push_back({ScriptCommand::Kind::kCopyFile, number, word, second, third});
    } else if (folded == "patchfile") {
      commands->push_back({ScriptCommand::Kind::kPatchFile, number, word, second, third});
    } else {
      report->Warn(messages::UnknownCommand(number, word));
    }
  }
  // Commands pushed before the read error stay in `commands` even though false is returned.
  if (reader.ReadError()) {
    const host::DWORD error = host::GetLastError();
    report->Fail(messages::ScriptUnreadable(path, error), error);
    return false;
  }
  // Text after the end mark only warns, and the script is still accepted.
  if (reader.BytesAfterEnd()) report->Warn(messages::TextAfterEndMark());
  return true;
}

}  // namespace engine
