#include "profile/rewrite.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/io_error.h"
#include "profile/byte_find.h"
#include "profile/line_reader.h"
#include "profile/profile_file.h"

namespace profile {

namespace {

char LowerAsciiLetter(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), LowerAsciiLetter);
  return folded;
}

/// The selected names with A-Z folded, so that a name line costs one lookup however many
/// profiles are chosen: two names match exactly when their folded forms are equal.
class SelectedNames {
 public:
  explicit SelectedNames(const selection::ProfileSelection& selection) {
    const auto count = std::min<std::size_t>(selection.Count, selection.Names.size());
    for (std::size_t i = 0; i < count; ++i) folded_.insert(Folded(selection.Names[i]));
  }

  /// Raises only std::bad_alloc.
  bool Contains(std::string_view name) {
    scratch_.assign(name);
    std::transform(scratch_.begin(), scratch_.end(), scratch_.begin(), LowerAsciiLetter);
    return folded_.contains(scratch_);
  }

 private:
  std::unordered_set<std::string> folded_;
  std::string scratch_;
};

/// Which keys a line holds.
struct KeysHeld {
  bool name = false;
  bool cmd1 = false;
};

// Both keys have their '=' at the same place, so one search for '=' finds either.
constexpr std::size_t kKeyEqualsAt = 11;
static_assert(NameKey.size() == Cmd1Key.size() && NameKey[kKeyEqualsAt] == '=' &&
              Cmd1Key[kKeyEqualsAt] == '=');

KeysHeld FindKeys(std::string_view line) {
  KeysHeld held;
  if (line.size() < NameKey.size()) return held;
  const char* const last = line.data() + line.size();
  for (const char* equals = FindByte(line.data() + kKeyEqualsAt, last, '='); equals != last;
       equals = FindByte(equals + 1, last, '=')) {
    const std::string_view candidate(
        equals - kKeyEqualsAt, std::min<std::size_t>(last - equals + kKeyEqualsAt, NameKey.size()));
    held.name = held.name || candidate == NameKey;
    held.cmd1 = held.cmd1 || candidate == Cmd1Key;
  }
  return held;
}

/// Follows the name lines, and tells whether `line` is a command line of a selected profile.
/// Asked twice for the same line it answers the same. Raises only std::bad_alloc.
bool IsSelectedCommandLine(std::string_view line, SelectedNames& selected,
                           bool& in_selected_profile) {
  const KeysHeld held = FindKeys(line);
  if (held.name) in_selected_profile = selected.Contains(ExtractProfileName(line));
  return in_selected_profile && held.cmd1;
}

/// At most this many bytes are looked at for one run, so that the search for a byte 26 stays
/// short however often the careful way interrupts the runs.
constexpr std::size_t kRunWindow = 16 * 1024;

/// The length of the longest run of whole lines at the front of `bytes` that go to the new
/// file byte for byte: each ends in CR LF, holds no byte 26 and is no command line of a
/// selected profile. Raises only std::bad_alloc.
std::size_t UntouchedRun(std::string_view bytes, SelectedNames& selected,
                         bool& in_selected_profile) {
  const char* const first = bytes.data();
  const char* const last = FindByte(first, first + std::min(bytes.size(), kRunWindow), kEndOfText);
  const char* line = first;
  while (line != last) {
    const char* const end = FindByte(line, last, '\r');
    // A line that may go on past the window, or ends in a lone CR, goes the careful way.
    if (end == last || end + 1 == last || end[1] != '\n') break;
    if (IsSelectedCommandLine(std::string_view(line, end - line), selected, in_selected_profile)) {
      break;
    }
    line = end + 2;
  }
  return static_cast<std::size_t>(line - first);
}

/// Copies profile.dat to NEWprofile.dat, putting the log command in place of every command line
/// of a selected profile. Runs of lines that stay as they are go over straight from the read
/// buffer; the other lines are read one by one. Raises IoError, or what `today` raises.
void CopyWithLogCommands(LineReader& reader, LineWriter& writer,
                         const selection::ProfileSelection& selection,
                         const std::function<platform::LocalDate()>& today) {
  SelectedNames selected(selection);
  bool in_selected_profile = false;
  std::string line;
  for (;;) {
    const std::string_view buffered = reader.Buffered();
    const std::size_t run = UntouchedRun(buffered, selected, in_selected_profile);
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

bool NamesMatch(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAsciiLetter(x) == LowerAsciiLetter(y); });
}

std::string LogCommandLine(const platform::LocalDate& date) {
  return std::string(Cmd1Key) + "?log " + std::to_string(date.day) + "." +
         std::to_string(date.month) + "." + std::to_string(date.year);
}

void RewriteProfiles(const selection::ProfileSelection& selection, platform::FileSystem& files,
                     const std::function<platform::LocalDate()>& today) {
  if (selection.Count <= 0) {
    return;
  }
  auto input = files.OpenRead(kProfileFile);
  auto output = files.OpenWrite(kNewProfileFile);
  try {
    LineReader reader(*input);
    LineWriter writer(*output);
    CopyWithLogCommands(reader, writer, selection, today);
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
