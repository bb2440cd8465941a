// The game's registry entry inside Wine prefixes, and the prefixes themselves, on Linux.
//
// Wine keeps the machine registry in the text file system.reg:
//   WINE REGISTRY Version 2
//   #arch=win64
//   [Software\\Wow6432Node\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\2.0] 17
//   "Install Path"="C:\\Games\\XvT"
// Section names are key paths below HKEY_LOCAL_MACHINE; names and strings carry Wine's
// escapes (\\ \" \n \t ..., \xNNNN for a UTF-16 unit, \NNN octal); str(2): marks an
// expandable string, hex(N): raw data of type N, continued over lines ending in '\'.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "registry/GameLocator.h"

namespace registry {
namespace {

namespace fs = std::filesystem;

// Windows' numbers for the registry value types; "str(N)" and "hex(N)" in system.reg carry the
// same numbers, so TypeNumber's result compares directly with these.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// ParseRegistry rejects any text that does not begin with this line, so a file of another format
// yields no value rather than a misread one.
constexpr char kRegistryHeader[] = "WINE REGISTRY Version 2";

// Folds only A to Z to lower case; every other unit, non-ASCII letters included, stays as it is,
// so u'Q' becomes u'q' while 'É' and 'é' stay different.
constexpr char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The narrow twin, used for file names and Steam keys; bytes of UTF-8 sequences are 0x80 or above
// and pass through untouched.
constexpr char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Registry names are compared as Windows does for our ASCII names: letters without case.
bool SameName(std::u16string_view name, std::string_view ascii) {
  // Folding never changes a length, so names of different lengths can never match; the ASCII side
  // is folded before it is widened to a UTF-16 unit.
  if (name.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (FoldAscii(name[i]) != static_cast<char16_t>(FoldAscii(ascii[i]))) return false;
  }
  return true;
}

// Byte-wise equality without ASCII case, used for directory entries in FindEntry and for "path"
// keys in libraryfolders.vdf: "Games" equals "GAMES", "Game" does not equal "Games".
bool SameNameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Returns -1 for a non-digit, so callers test for a digit and read its value with the same call.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads Wine's escaped text from `text` at `pos` up to the unescaped `end` character and
// leaves `pos` after it. False when `end` never comes. Plain bytes are Latin-1 code units,
// as Wine reads them (it writes everything else escaped).
bool ParseEscaped(std::string_view text, std::size_t& pos, char end, std::u16string& out) {
  // Cleared first because ParseRegistry reuses one buffer for every name, so no text from an
  // earlier line survives.
  out.clear();
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == end) {
      ++pos;
      return true;
    }
    // A backslash as the last character has nothing to escape and is kept as is; a plain byte is
    // widened as Latin-1, so 0xE9 becomes U+00E9.
    if (c != '\\' || pos + 1 >= text.size()) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
      ++pos;
      continue;
    }
    // Both the backslash and the escape letter are consumed here; every branch below reads on from
    // just after the letter.
    const char e = text[++pos];
    ++pos;
    switch (e) {
      case 'a': out.push_back(u'\a'); break;
      case 'b': out.push_back(u'\b'); break;
      case 'e': out.push_back(u'\x1b'); break;
      case 'f': out.push_back(u'\f'); break;
      case 'n': out.push_back(u'\n'); break;
      case 'r': out.push_back(u'\r'); break;
      case 't': out.push_back(u'\t'); break;
      case 'v': out.push_back(u'\v'); break;
      case 'x': {
        // "\x" with no hex digit after it yields a plain 'x', and the backslash is dropped.
        if (pos >= text.size() || HexDigit(text[pos]) < 0) {
          out.push_back(u'x');
          break;
        }
        unsigned value = 0;
        // At most four hex digits, one UTF-16 unit: "\x00e9z" gives U+00E9 then 'z', and "\x41,"
        // stops at the comma, giving 'A' then ','.
        for (int digits = 0; digits < 4 && pos < text.size() && HexDigit(text[pos]) >= 0;
             ++digits) {
          value = value * 16 + static_cast<unsigned>(HexDigit(text[pos++]));
        }
        out.push_back(static_cast<char16_t>(value));
        break;
      }
      default:
        // The escaping digit plus up to two more: "\101" is 1·64 + 0·8 + 1 = 65, 'A'; "\0" gives a
        // zero unit, where ReadInstallPath later cuts the text.
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0');
          for (int digits = 1; digits < 3 && pos < text.size() && text[pos] >= '0' &&
                               text[pos] <= '7';
               ++digits) {
            value = value * 8 + static_cast<unsigned>(text[pos++] - '0');
          }
          out.push_back(static_cast<char16_t>(value));
        } else {
          // \\, \" and any other escaped character stand for themselves.
          out.push_back(static_cast<char16_t>(static_cast<unsigned char>(e)));
        }
    }
  }
  // The input ended before `end`; callers then skip the line, e.g. a section header missing its
  // ']'.
  return false;
}

// The type defaults to binary, so a value that ParseValueData never sets counts as no text; `text`
// is filled only for the string types.
struct RegValue {
  std::uint32_t type = kRegBinary;
  std::u16string text;  // the string types' characters, without their terminator
};

// "hex(N):" data: comma-separated bytes; string types hold UTF-16LE.
std::u16string HexBytesToText(std::string_view data) {
  // Bytes are taken from pairs of adjacent hex digits; commas, spaces and anything that is not
  // such a pair are skipped one character at a time.
  std::string bytes;
  for (std::size_t pos = 0; pos < data.size();) {
    while (pos < data.size() && (data[pos] == ',' || data[pos] == ' ')) ++pos;
    if (pos + 1 < data.size() && HexDigit(data[pos]) >= 0 && HexDigit(data[pos + 1]) >= 0) {
      bytes.push_back(static_cast<char>(HexDigit(data[pos]) * 16 + HexDigit(data[pos + 1])));
      pos += 2;
    } else {
      ++pos;
    }
  }
  std::u16string text;
  // Bytes pair little-endian into units: "41,00,42,00,00,00" gives 'A', 'B' and a zero, which the
  // next step drops, leaving "AB"; an odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  // Raw string data normally carry their terminator; the text does not.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// The type N of "str(N):" or "hex(N):" at the start of `data`; `close` is where "):" begins.
std::uint32_t TypeNumber(std::string_view data, std::size_t close) {
  // The digits between the four characters "str(" or "hex(" and `close`, read in base 16:
  // "hex(2):" gives 2, and digits strtoul cannot read give 0.
  return static_cast<std::uint32_t>(std::strtoul(std::string(data.substr(4, close - 4)).c_str(),
                                                 nullptr, 16));
}

// The data after '=' of a value line; false for a form we do not know.
bool ParseValueData(std::string_view data, RegValue& value) {
  // The forms are told apart by their first characters; only the string forms fill `value.text`.
  std::size_t pos = 0;
  if (data.starts_with("\"")) {
    value.type = kRegSz;
    pos = 1;
    // A plain quoted string is REG_SZ; without its closing quote the parse fails and the value is
    // dropped.
    return ParseEscaped(data, pos, '"', value.text);
  }
  if (data.starts_with("str(")) {
    // Searching for "):\"" rather than "):" requires a quoted string right after the type.
    const std::size_t close = data.find("):\"");
    if (close == std::string_view::npos) return false;
    value.type = TypeNumber(data, close);
    pos = close + 3;
    return ParseEscaped(data, pos, '"', value.text);
  }
  // dword and plain hex data are recorded by type only; ReadInstallPath reports none for any type
  // that is not text, so their data is never needed.
  if (data.starts_with("dword:")) {
    value.type = kRegDword;
    return true;
  }
  if (data.starts_with("hex:")) {
    value.type = kRegBinary;
    return true;
  }
  // Raw data is decoded as text only for types 1 and 2, so a string value written in hex form
  // still yields its characters.
  if (data.starts_with("hex(")) {
    const std::size_t close = data.find("):");
    if (close == std::string_view::npos) return false;
    value.type = TypeNumber(data, close);
    if (value.type == kRegSz || value.type == kRegExpandSz) {
      value.text = HexBytesToText(data.substr(close + 2));
    }
    return true;
  }
  return false;
}

using KeyValues = std::map<std::u16string, RegValue>;  // value names folded to lower case

// Returns a folded copy; both the KeyValues keys and Expand's variable lookups pass through it, so
// both sides of every lookup fold alike.
std::u16string Folded(std::u16string name) {
  for (char16_t& c : name) c = FoldAscii(c);
  return name;
}

// `archGiven` records whether an "#arch=" line was seen, so Is64BitPrefix checks the prefix's
// folders only when the file says nothing.
struct RegistryFile {
  bool is64Bit = false;
  bool archGiven = false;
  std::vector<KeyValues> keys;  // one per wanted key, in the order asked
};

// Read in binary so "\r\n" line ends reach ParseRegistry unchanged, where nextLine strips the
// '\r'; none when the file cannot be opened or reading fails.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// Reads the values of the keys named in `wanted` (paths below HKEY_LOCAL_MACHINE, with
// single backslashes). None when `text` is no Wine registry.
std::optional<RegistryFile> ParseRegistry(std::string_view text,
                                          const std::vector<std::string>& wanted) {
  if (!text.starts_with(kRegistryHeader)) return std::nullopt;
  RegistryFile file;
  // One empty map per wanted key, so a key absent from the file reads as a key with no values and
  // callers index by position in `wanted`.
  file.keys.resize(wanted.size());
  KeyValues* current = nullptr;
  bool inSection = false;
  std::size_t next = 0;
  // Yields each line as a view into `text`, without its '\n' or a trailing '\r'; the last line
  // needs no newline.
  auto nextLine = [&](std::string_view& line) {
    if (next >= text.size()) return false;
    std::size_t end = text.find('\n', next);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(next, end - next);
    if (line.ends_with('\r')) line.remove_suffix(1);
    next = end + 1;
    return true;
  };
  std::string_view line;
  std::u16string name;
  while (nextLine(line)) {
    // Only an "#arch=" line before the first section counts; anything but "win64" after it means a
    // 32-bit prefix.
    if (line.starts_with("#arch=") && !inSection) {
      file.archGiven = true;
      file.is64Bit = line.substr(6) == "win64";
    } else if (line.starts_with("[")) {
      inSection = true;
      // Reset before matching, so values under an unwanted key, or a key whose name cannot be
      // read, are skipped until the next section.
      current = nullptr;
      std::size_t pos = 1;
      if (!ParseEscaped(line, pos, ']', name)) continue;
      // Compared without ASCII case, since the file's spelling may differ in case from the wanted
      // names; a name listed twice in `wanted` fills only its last slot.
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (SameName(name, wanted[i])) current = &file.keys[i];
      }
    } else if (line.starts_with("\"") || line.starts_with("@")) {
      std::string joined;
      // Raw data may continue over lines that end in a backslash.
      if (line.find("=hex") != std::string_view::npos) {
        std::string_view more;
        while (line.ends_with('\\') && nextLine(more)) {
          joined.append(line.substr(0, line.size() - 1));
          line = more;
          // Leading indentation of a continuation line is dropped: "hex:41,\" followed by "  42"
          // joins into "hex:41,42".
          while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
          }
        }
        if (!joined.empty()) {
          joined.append(line);
          line = joined;
        }
      }
      if (current == nullptr) continue;
      std::size_t pos = 1;
      // "@" is the key's default value, stored under the empty name; `pos` stays 1, so '=' must
      // follow directly.
      if (line.starts_with("@")) {
        name.clear();
      } else if (!ParseEscaped(line, pos, '"', name)) {
        continue;
      }
      // A name not followed directly by '=' does not make a value line and is ignored.
      if (pos >= line.size() || line[pos] != '=') continue;
      RegValue value;
      // A value name seen twice in one key keeps the later data, since the map entry is
      // overwritten.
      if (ParseValueData(line.substr(pos + 1), value)) (*current)[Folded(name)] = value;
    }
  }
  return file;
}

// UTF-16 to UTF-8 (Wine's file names are UTF-8); none for a broken surrogate pair.
std::optional<std::string> ToUtf8(std::u16string_view text) {
  // Each code point takes one to four bytes: U+00E9 gives 0xC3 0xA9, and the pair D83D DE00 gives
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A high surrogate must be followed by a low one, and a lone low surrogate is refused as well;
    // either makes ReadInstallPath report no value.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Windows' ExpandEnvironmentStrings: %NAME% of a known variable (names without case) is
// replaced; anything else stays as written.
std::u16string Expand(std::u16string_view text,
                      const std::map<std::u16string, std::u16string>& variables) {
  // Text before each '%' is copied and the name is looked up folded: with systemdrive known,
  // "%SystemDrive%\Games" becomes "C:\Games", while "%FOO%x" with FOO unknown stays "%FOO%x".
  std::u16string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find(u'%', pos);
    if (open == std::u16string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find(u'%', open + 1);
    // An unmatched '%' ends the scan; from it on the text is copied as written.
    if (close == std::u16string_view::npos) {
      pos = open;
      break;
    }
    const std::u16string name(text.substr(open + 1, close - open - 1));
    const auto found = variables.find(Folded(name));
    if (found != variables.end()) {
      out.append(found->second);
      pos = close + 1;
    } else {
      out.push_back(u'%');  // the closing '%' may open the next name
      pos = open + 1;
    }
  }
  // Copies whatever follows the last replacement, or the rest from an unmatched '%'.
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

// What a 32-bit program in the prefix finds in its environment: Wine's own settings, then
// the system environment kept in the registry.
std::map<std::u16string, std::u16string> SystemEnvironment(const RegistryFile& file,
                                                           std::size_t firstEnvironmentKey) {
  // The built-in values, with names already folded; in a 64-bit prefix ProgramFiles names the x86
  // folder, as a 32-bit program sees it there.
  std::map<std::u16string, std::u16string> variables{
      {u"systemdrive", u"C:"},
      {u"systemroot", u"C:\\windows"},
      {u"windir", u"C:\\windows"},
      {u"programfiles", file.is64Bit ? u"C:\\Program Files (x86)" : u"C:\\Program Files"},
      {u"programdata", u"C:\\ProgramData"},
      {u"allusersprofile", u"C:\\ProgramData"},
  };
  // Expandable registry variables are expanded only against this copy of the built-ins, so no
  // registry variable depends on another or on the map's order.
  const auto builtIn = variables;
  // ReadInstallPath passes 2: the ControlSet001 key, then CurrentControlSet, so a name in both
  // takes the later key's value; names arrive already folded from ParseRegistry.
  for (std::size_t i = firstEnvironmentKey; i < file.keys.size(); ++i) {
    for (const auto& [name, value] : file.keys[i]) {
      if (value.type == kRegSz) variables[name] = value.text;
      if (value.type == kRegExpandSz) variables[name] = Expand(value.text, builtIn);
    }
  }
  return variables;
}

// An "#arch=" line decides; without one, a syswow64 folder marks the prefix as 64-bit.
bool Is64BitPrefix(const RegistryFile& file, const fs::path& prefix) {
  if (file.archGiven) return file.is64Bit;
  std::error_code error;
  return fs::is_directory(prefix / "drive_c" / "windows" / "syswow64", error);
}

fs::path SystemRegistryOf(const std::string& prefix) { return fs::path(prefix) / "system.reg"; }

// A folder counts as a prefix only through a regular file system.reg; an error while checking,
// such as a denied permission, counts as no prefix.
bool IsPrefix(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "system.reg", error);
}

// ---- Mapping Windows paths ------------------------------------------------------------

// The entry of `folder` that Windows would open for `name`: the exact name, else the one
// name equal without regard to ASCII case.
MapProblem FindEntry(const fs::path& folder, const std::string& name, fs::path& found) {
  // symlink_status finds an exact entry even when it is a link whose target is gone; such an entry
  // is taken without scanning the folder.
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder / name, error))) {
    found = folder / name;
    return MapProblem::kNone;
  }
  int matches = 0;
  // The scan stops quietly on an error, e.g. when `folder` is a file, keeping the matches counted
  // so far; none gives kNotFound.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (SameNameNoCase(it->path().filename().string(), name)) {
      found = it->path();
      ++matches;
    }
  }
  // Several names differing only in case, with none exact (say "XvT" and "xvt" when "XVT" is
  // asked), give kAmbiguous instead of a guess.
  if (matches == 0) return MapProblem::kNotFound;
  return matches == 1 ? MapProblem::kNone : MapProblem::kAmbiguous;
}

// ---- Steam's library list -------------------------------------------------------------

// The library folders that libraryfolders.vdf lists: every "path" value, and in the old
// format the numbered values directly inside the root block. Valve's text format: quoted
// (or bare) tokens, a key followed by a value or by a block in braces, // comments.
std::vector<std::string> ParseLibraryFolders(std::string_view text) {
  std::vector<std::string> paths;
  std::size_t pos = 0;
  // Skips whitespace and // comments, then reads a single brace, a quoted string whose escapes
  // give \n, \t or the escaped character itself, or a bare run up to whitespace, a brace or a
  // quote; false only at the end of the text.
  auto token = [&](std::string& out, bool& quoted) -> bool {
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos;
      } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
        pos = text.find('\n', pos);
        if (pos == std::string_view::npos) pos = text.size();
      } else {
        break;
      }
    }
    if (pos >= text.size()) return false;
    out.clear();
    // `quoted` lets callers tell a real brace from a quoted "{" or "}" string.
    quoted = text[pos] == '"';
    if (text[pos] == '{' || text[pos] == '}') {
      out.push_back(text[pos++]);
      return true;
    }
    if (quoted) {
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        if (text[pos] == '\\' && pos + 1 < text.size()) {
          const char e = text[++pos];
          out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
        } else {
          out.push_back(text[pos]);
        }
      }
      // Steps past the closing quote; an unterminated string runs to the end of the text.
      ++pos;
      return true;
    }
    constexpr std::string_view kEndsBareToken = " \t\r\n{}\"";
    while (pos < text.size() && kEndsBareToken.find(text[pos]) == std::string_view::npos) {
      out.push_back(text[pos++]);
    }
    return true;
  };
  // The root block is depth 1 and each library block of the newer format depth 2.
  int depth = 0;
  std::string key;
  std::string value;
  bool quoted = false;
  while (token(key, quoted)) {
    // An unquoted brace closes a block; one more closing brace than opening ones ends the parse.
    if (!quoted && key == "}") {
      if (--depth < 0) break;
      continue;
    }
    // Each key takes the next token as its value, unless that token is "{", which opens the block
    // the key names.
    if (!token(value, quoted)) break;
    if (!quoted && value == "{") {
      ++depth;
      continue;
    }
    // Old format: "1" "/mnt/games" directly in the root block; new format: "path" "/mnt/games"
    // inside numbered blocks at depth 2, while a "path" key counts at any depth.
    const bool numbered = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (SameNameNoCase(key, "path") || (depth == 1 && numbered)) paths.push_back(value);
  }
  return paths;
}

// Sorted so prefixes come in the same order on every run whatever the listing order; entries whose
// type cannot be read are left out, and a missing folder gives an empty list.
std::vector<fs::path> SortedSubfolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Empty when HOME is unset, which callers take as no home folder to search.
std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

// One key per folder however it is reached (~/.steam/steam is usually a link to
// ~/.local/share/Steam, and libraries list themselves).
std::string Identity(const fs::path& folder) {
  // canonical resolves links and "..", so ~/.steam/steam and the folder it links to give one key;
  // a path that cannot be resolved, e.g. a missing one, falls back to its normalized text.
  std::error_code error;
  const fs::path canonical = fs::canonical(folder, error);
  return (error ? folder.lexically_normal() : canonical).string();
}

// A relative path is taken against the current folder and normalized; if that fails the text is
// returned as given.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// Gives the Why of the same meaning for each mapping problem; kNone gives Why::kNone.
Why WhyOf(MapProblem problem) {
  switch (problem) {
    case MapProblem::kNotADrivePath: return Why::kNotADrivePath;
    case MapProblem::kNoSuchDrive: return Why::kNoSuchDrive;
    case MapProblem::kNotFound: return Why::kNotFound;
    case MapProblem::kAmbiguous: return Why::kAmbiguous;
    case MapProblem::kNone: break;
  }
  return Why::kNone;
}

}  // namespace

std::optional<std::string> ReadInstallPath(const std::string& prefix) {
  const std::optional<std::string> text = ReadWholeFile(SystemRegistryOf(prefix));
  if (!text) return std::nullopt;
  // Drops the leading "SOFTWARE\" so that the game's key can be named both directly under Software
  // and under Software\Wow6432Node; SameName ignores the case difference.
  const std::string game = std::string(kGameKey).substr(std::string_view("SOFTWARE\\").size());
  // The order is relied on: 0 the plain key, 1 the Wow6432Node key, and from 2 the environment
  // keys that SystemEnvironment reads.
  const std::vector<std::string> wanted{
      "Software\\" + game,
      "Software\\Wow6432Node\\" + game,
      "System\\ControlSet001\\Control\\Session Manager\\Environment",
      "System\\CurrentControlSet\\Control\\Session Manager\\Environment",
  };
  const std::optional<RegistryFile> file = ParseRegistry(*text, wanted);
  if (!file) return std::nullopt;
  // Only the key of this prefix's kind is read: Wow6432Node in a 64-bit prefix, the plain key
  // otherwise; the other is ignored even when present.
  const KeyValues& key = file->keys[Is64BitPrefix(*file, prefix) ? 1 : 0];
  // The map's names were folded, so the lookup name is folded as well.
  const auto found = key.find(Folded(u"Install Path"));
  if (found == key.end()) return std::nullopt;
  const RegValue& value = found->second;
  if (value.type != kRegSz && value.type != kRegExpandSz) return std::nullopt;
  // The whole value must fit a path buffer, as the Windows read demands; like there, text
  // after an embedded terminator does not count.
  if (value.text.size() > kMaxValueLength) return std::nullopt;
  // Cut at the first zero unit: "C:\XvT", a zero and "junk" give "C:\XvT".
  std::u16string text16 = value.text.substr(0, value.text.find(u'\0'));
  if (value.type == kRegExpandSz) {
    // Expansion may lengthen the text, so the limit is checked again: "%ProgramFiles%\XvT" in a
    // 64-bit prefix becomes "C:\Program Files (x86)\XvT".
    text16 = Expand(text16, SystemEnvironment(*file, 2));
    if (text16.size() > kMaxValueLength) return std::nullopt;
  }
  // A value that is empty, or empty before its first zero unit, counts as missing; ToUtf8 gives
  // none for a broken surrogate.
  if (text16.empty()) return std::nullopt;
  return ToUtf8(text16);
}

MappedPath MapWindowsPath(const std::string& prefix, std::string_view windowsPath) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Accepts "C:", "c:\..." and "C:/..."; "C:name", "\\server\share" and relative paths are
  // refused.
  const bool drivePath = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                         FoldAscii(windowsPath[0]) >= 'a' && FoldAscii(windowsPath[0]) <= 'z' &&
                         (windowsPath.size() == 2 || separator(windowsPath[2]));
  if (!drivePath) return {MapProblem::kNotADrivePath, {}};

  const fs::path devices = fs::path(prefix) / "dosdevices";
  fs::path drive;
  const char lower = FoldAscii(windowsPath[0]);
  // The lower-case link is tried first, then the upper-case one.
  for (const char letter : {lower, static_cast<char>(lower - 'a' + 'A')}) {
    std::error_code error;
    const fs::path link = devices / (std::string(1, letter) + ":");
    const fs::file_status status = fs::symlink_status(link, error);
    // A relative link target is taken from dosdevices, so "../drive_c" gives prefix/drive_c; a
    // real folder named like the link is used as it is.
    if (fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(link, error);
      if (error) continue;
      drive = (target.is_absolute() ? target : devices / target).lexically_normal();
      break;
    }
    if (fs::is_directory(status)) {
      drive = link;
      break;
    }
  }
  std::error_code error;
  // The drive must end up an existing folder; a link to a missing target gives kNoSuchDrive.
  if (drive.empty() || !fs::is_directory(drive, error)) return {MapProblem::kNoSuchDrive, {}};

  // Windows folds "." and ".." as text, and ".." stops at the drive's root.
  std::vector<std::string> components;
  // Skips "X:" and splits at either separator; empty parts are dropped: "C:\Games\.\XvT\..\XvT2"
  // gives Games, XvT2, and "C:\..\Games" gives Games.
  std::size_t pos = 2;
  while (pos < windowsPath.size()) {
    while (pos < windowsPath.size() && separator(windowsPath[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < windowsPath.size() && !separator(windowsPath[pos])) ++pos;
    const std::string_view component = windowsPath.substr(start, pos - start);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else {
      components.emplace_back(component);
    }
  }
  // Each component is looked up inside the entry found for the one before, so the result keeps the
  // real spellings: "C:\GAMES\xvt" may map to .../drive_c/Games/XvT.
  fs::path path = drive;
  for (const std::string& component : components) {
    fs::path found;
    const MapProblem problem = FindEntry(path, component, found);
    if (problem != MapProblem::kNone) return {problem, {}};
    path = found;
  }
  // With no components, as for "C:\", the drive's folder itself is returned.
  return {MapProblem::kNone, path.string()};
}

std::vector<Prefix> DiscoverPrefixes() {
  std::vector<Prefix> prefixes;
  const std::string home = Home();
  // Without HOME no place is searched.
  if (home.empty()) return prefixes;
  const fs::path homePath(home);
  std::set<std::string> seen;
  // A folder is kept only if it has a system.reg and its Identity is new; the first source to
  // reach a folder decides its Source.
  auto add = [&](const fs::path& folder, Source source, std::string steamApp = {}) {
    if (IsPrefix(folder) && seen.insert(Identity(folder)).second) {
      prefixes.push_back({folder.string(), source, std::move(steamApp)});
    }
  };

  // Steam: each installation is a library, and its libraryfolders.vdf lists the others.
  const fs::path steamRoots[] = {
      homePath / ".steam" / "steam",
      homePath / ".local" / "share" / "Steam",
      homePath / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
  };
  // A library reached twice adds nothing the second time (see `add`).
  std::vector<fs::path> libraries;
  // Each Steam root is a library in its own right, followed by the libraries its vdf lists; a root
  // that does not exist adds no prefixes below.
  for (const fs::path& root : steamRoots) {
    libraries.push_back(root);
    if (const auto vdf = ReadWholeFile(root / "steamapps" / "libraryfolders.vdf")) {
      for (const std::string& library : ParseLibraryFolders(*vdf)) libraries.emplace_back(library);
    }
  }
  for (const fs::path& library : libraries) {
    for (const fs::path& app : SortedSubfolders(library / "steamapps" / "compatdata")) {
      // The compatdata subfolder's name is the app id, and the prefix is its pfx folder.
      add(app / "pfx", Source::kSteam, app.filename().string());
    }
  }

  // Lutris: each folder under ~/Games that is itself a prefix; then the native and Flatpak Bottles
  // folders.
  for (const fs::path& game : SortedSubfolders(homePath / "Games")) add(game, Source::kLutris);
  for (const fs::path& bottle :
       SortedSubfolders(homePath / ".local" / "share" / "bottles" / "bottles")) {
    add(bottle, Source::kBottles);
  }
  for (const fs::path& bottle : SortedSubfolders(homePath / ".var" / "app" /
                                                 "com.usebottles.bottles" / "data" / "bottles" /
                                                 "bottles")) {
    add(bottle, Source::kBottlesFlatpak);
  }
  return prefixes;
}

PrefixExamination ExaminePrefix(const Prefix& prefix) {
  PrefixExamination result;
  // Checked first so a folder without system.reg gives kNotAPrefix rather than kNoInstallPath.
  if (!IsPrefix(prefix.path)) {
    result.why = Why::kNotAPrefix;
    return result;
  }
  const std::optional<std::string> windowsPath = ReadInstallPath(prefix.path);
  if (!windowsPath) {
    result.why = Why::kNoInstallPath;
    return result;
  }
  // `windowsPath` is reported with each failure from here on, since those failures concern the
  // value itself.
  const MappedPath mapped = MapWindowsPath(prefix.path, *windowsPath);
  std::error_code error;
  if (mapped.problem != MapProblem::kNone) {
    result.why = WhyOf(mapped.problem);
    result.windowsPath = *windowsPath;
  } else if (!fs::is_directory(mapped.path, error)) {
    result.why = Why::kNotAFolder;
    result.windowsPath = *windowsPath;
  } else {
    result.holdsGame = true;
    result.game = {prefix.path, prefix.source, prefix.steamApp, *windowsPath, mapped.path};
  }
  return result;
}

std::vector<FoundGame> FindGames() {
  // WINEPREFIX, then ~/.wine, then the discovered prefixes; a prefix listed twice keeps the Source
  // of its first entry.
  std::vector<Prefix> prefixes;
  if (const char* variable = std::getenv("WINEPREFIX"); variable != nullptr && *variable != '\0') {
    prefixes.push_back({Absolute(variable), Source::kWinePrefixVariable, {}});
  }
  if (const std::string home = Home(); !home.empty()) {
    // ~/.wine is listed even if it does not exist; ExaminePrefix then finds no system.reg and it
    // adds nothing.
    prefixes.push_back({(fs::path(home) / ".wine").string(), Source::kHomeWine, {}});
  }
  for (Prefix& prefix : DiscoverPrefixes()) prefixes.push_back(std::move(prefix));

  // Two prefixes may name one folder (through z:, which Wine links to /): one copy.
  std::vector<FoundGame> games;
  std::set<std::string> seenPrefixes;
  std::set<std::string> seenFolders;
  for (const Prefix& prefix : prefixes) {
    // A prefix reached twice, e.g. WINEPREFIX naming ~/.wine, is examined once.
    if (!seenPrefixes.insert(Identity(prefix.path)).second) continue;
    PrefixExamination examination = ExaminePrefix(prefix);
    // A game folder reached from two prefixes is reported once, with the prefix examined first.
    if (examination.holdsGame && seenFolders.insert(Identity(examination.game.folder)).second) {
      games.push_back(std::move(examination.game));
    }
  }
  return games;
}

Location LocateGame(const std::string& prefix) {
  Location location;
  // Sets kFound and returns a copy of `location`.
  auto found = [&](FoundGame game) {
    location.outcome = Located::kFound;
    location.game = std::move(game);
    return location;
  };
  if (!prefix.empty()) {
    // A named prefix ends the search whatever it holds: kFound, or kNotInPrefix with
    // ExaminePrefix's why and value.
    PrefixExamination examination = ExaminePrefix({Absolute(prefix), Source::kGivenPrefix, {}});
    if (examination.holdsGame) return found(std::move(examination.game));
    location.outcome = Located::kNotInPrefix;
    location.why = examination.why;
    location.windowsPath = std::move(examination.windowsPath);
    return location;
  }
  // WINEPREFIX and ~/.wine answer on their own and win even when other prefixes also hold the
  // game; when they fail the search goes on without a why.
  if (const char* variable = std::getenv("WINEPREFIX"); variable != nullptr && *variable != '\0') {
    PrefixExamination examination =
        ExaminePrefix({Absolute(variable), Source::kWinePrefixVariable, {}});
    if (examination.holdsGame) return found(std::move(examination.game));
  }
  if (const std::string home = Home(); !home.empty()) {
    PrefixExamination examination =
        ExaminePrefix({(fs::path(home) / ".wine").string(), Source::kHomeWine, {}});
    if (examination.holdsGame) return found(std::move(examination.game));
  }
  // FindGames examines these two prefixes again, along with every discovered one.
  std::vector<FoundGame> games = FindGames();
  // One copy is kFound, none kNone with kNoGameFound, two or more kSeveral.
  if (games.size() == 1) return found(std::move(games.front()));
  if (games.empty()) {
    location.outcome = Located::kNone;
    location.why = Why::kNoGameFound;
    return location;
  }
  location.outcome = Located::kSeveral;
  location.candidates = std::move(games);
  return location;
}

}  // namespace registry
