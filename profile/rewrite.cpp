#include "profile/rewrite.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/io_error.h"
#include "profile/byte_find.h"
#include "profile/byte_scan.h"
#include "profile/line_io.h"
#include "profile/name_table.h"
#include "profile/profile_file.h"

namespace profile {

namespace {

/// Which keys a line holds.
struct KeysHeld {
  bool name = false;
  bool cmd1 = false;
};

// Both keys have their '=' at the same place, so one search for '=' finds either.
constexpr std::size_t kKeyEqualsAt = 11;
static_assert(NameKey.size() == Cmd1Key.size() && NameKey[kKeyEqualsAt] == '=' &&
              Cmd1Key[kKeyEqualsAt] == '=');

/// Notes in `held` which key ends in the '=' at `equals`, if any. At least kKeyEqualsAt bytes
/// of the line come before it, and `after` is where the bytes known so far end.
void NoteKeyAt(const char* equals, const char* after, KeysHeld& held) {
  constexpr std::size_t kHead = 4;  // "name" or "cmd1"; the blanks and "= " are the same
  static_assert(NameKey.substr(kHead) == Cmd1Key.substr(kHead));
  const char* const key = equals - kKeyEqualsAt;
  if (after - key < static_cast<std::ptrdiff_t>(NameKey.size()) ||
      std::memcmp(key + kHead, NameKey.data() + kHead, NameKey.size() - kHead) != 0) {
    return;
  }
  held.name = held.name || std::memcmp(key, NameKey.data(), kHead) == 0;
  held.cmd1 = held.cmd1 || std::memcmp(key, Cmd1Key.data(), kHead) == 0;
}

KeysHeld FindKeys(std::string_view line) {
  KeysHeld held;
  const char* const last = line.data() + line.size();
  if (line.size() < NameKey.size()) return held;
  for (const char* equals = FindByte(line.data() + kKeyEqualsAt, last, '='); equals != last;
       equals = FindByte(equals + 1, last, '=')) {
    NoteKeyAt(equals, last, held);
  }
  return held;
}

/// Follows the name lines, and tells whether `line` is a command line of a selected profile.
/// Asked twice for the same line it answers the same. Raises nothing.
bool IsSelectedCommandLine(std::string_view line, const NameTable<>& selected,
                           bool& in_selected_profile) {
  const KeysHeld held = FindKeys(line);
  if (held.name) in_selected_profile = selected.Contains(ExtractProfileName(line));
  return in_selected_profile && held.cmd1;
}

/// The length of the longest run of whole lines at the front of `bytes` that go to the new
/// file byte for byte: each ends in CR LF, holds no byte 26 and is no command line of a
/// selected profile. One pass over the bytes finds every line end, '=' and byte 26. Raises
/// nothing.
std::size_t UntouchedRun(ScanPath scan, std::string_view bytes, const NameTable<>& selected,
                         bool& in_selected_profile) {
  const char* const first = bytes.data();
  const char* const after = first + bytes.size();
  std::size_t line = 0;
  KeysHeld held;
  // Called for two bytes of every line, on either path: a call each time would cost more than
  // what it does.
  const auto found = [&](std::size_t at) __attribute__((always_inline)) {
    if (first[at] == '=') {
      if (at - line >= kKeyEqualsAt) NoteKeyAt(first + at, after, held);
      return true;
    }
    // A byte 26, a lone CR or one whose LF is not read yet: the line goes the careful way.
    if (first[at] != '\r' || at + 1 == bytes.size() || first[at + 1] != '\n') return false;
    if (held.name) {
      in_selected_profile =
          selected.Contains(ExtractProfileName(std::string_view(first + line, at - line)));
    }
    if (in_selected_profile && held.cmd1) return false;
    line = at + 2;
    held = KeysHeld();
    return true;
  };
  ForEachMatch(scan, '\r', '=', kEndOfText, first, bytes.size(), found);
  return line;
}

/// Copies profile.dat to NEWprofile.dat, putting the log command in place of every command line
/// of a selected profile. Runs of lines that stay as they are go over straight from the read
/// buffer; the other lines are read one by one. Raises IoError, or what `today` raises.
void CopyWithLogCommands(LineReader& reader, LineWriter& writer, const NameTable<>& selected,
                         const std::function<platform::LocalDate()>& today, ScanPath scan) {
  bool in_selected_profile = false;
  std::string line;
  for (;;) {
    const std::string_view buffered = reader.Buffered();
    const std::size_t run = UntouchedRun(scan, buffered, selected, in_selected_profile);
    writer.WriteRaw(buffered.substr(0, run));
    reader.Skip(run);
    if (run == buffered.size() && !buffered.empty()) continue;
    if (reader.AtEnd()) break;
    reader.ReadLine(line);
    if (IsSelectedCommandLine(line, selected, in_selected_profile)) {
      writer.WriteLine(LogCommandLine(today()));
    } else {
      writer.WriteLine(line);
    }
  }
  // The game client ignores what follows a byte 26, but it is the player's data all the same.
  reader.CopyRest([&writer](std::string_view bytes) { writer.WriteRaw(bytes); });
}

}  // namespace

std::string LogCommandLine(const platform::LocalDate& date) {
  return std::string(Cmd1Key) + "?log " + std::to_string(date.day) + "." +
         std::to_string(date.month) + "." + std::to_string(date.year);
}

void RewriteProfiles(std::span<const std::string> names, platform::FileSystem& files,
                     const std::function<platform::LocalDate()>& today, ScanPath scan) {
  if (names.empty()) {
    return;
  }
  const NameTable<> selected(names);
  // Another run of the program may be rewriting the same file: it finishes first, and this one
  // then reads what it wrote, so that neither change is lost. Held through the cleanup below,
  // which must not remove the other run's NEWprofile.dat.
  const auto lock = files.Lock(kProfileFile);
  auto input = files.OpenRead(kProfileFile);
  auto output = files.OpenWrite(kNewProfileFile);
  try {
    LineReader reader(*input);
    LineWriter writer(*output);
    CopyWithLogCommands(reader, writer, selected, today, scan);
    writer.Flush();
    output->Close();
    input->Close();
    // profile.dat is never deleted first: until this step it holds its complete old text.
    files.Replace(kNewProfileFile, kProfileFile);
  } catch (...) {
    // Windows refuses to remove a file that is still open.
    output.reset();
    input.reset();
    try {
      files.Remove(kNewProfileFile);
    } catch (const platform::IoError&) {
      // A leftover NEWprofile.dat does no harm, since the next rewrite empties it; the player
      // needs to see the error that stopped this one.
    }
    throw;
  }
}

}  // namespace profile
