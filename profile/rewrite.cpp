#include "profile/rewrite.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/io_error.h"
#include "profile/byte_scan.h"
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

KeysHeld FindKeys(std::string_view line) {
  KeysHeld held;
  // A loop of our own: the C library's search costs a call per '=' on short lines.
  for (std::size_t equals = kKeyEqualsAt; equals < line.size(); ++equals) {
    if (line[equals] != '=') continue;
    const std::string_view candidate = line.substr(equals - kKeyEqualsAt, NameKey.size());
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

/// The start of the line that holds the byte at `at`, knowing that a line starts at `floor` and
/// that every CR in front of `at` is followed by an LF. Raises nothing.
std::size_t LineStart(std::string_view bytes, std::size_t floor, std::size_t at) {
  while (at > floor) {
    if (bytes[at - 1] == '\n' && at - 1 > floor && bytes[at - 2] == '\r') return at;
    --at;
  }
  return floor;
}

/// The length of the longest run of whole lines at the front of `bytes` that go to the new
/// file byte for byte: each ends in CR LF, holds no byte 26 and is no command line of a
/// selected profile. Only lines that may hold a key are looked at one by one. Raises only
/// std::bad_alloc.
std::size_t UntouchedRun(std::string_view bytes, SelectedNames& selected,
                         bool& in_selected_profile) {
  const std::size_t size = bytes.size();
  std::size_t line = 0;  // every line in front of this one goes over unchanged
  std::size_t from = 0;
  for (;;) {
    const std::size_t mark = FindRewriteMark(bytes, from, in_selected_profile);
    if (mark == size) return LineStart(bytes, line, size);
    // A byte 26 or a lone CR, or a line that may go on past `bytes`, goes the careful way.
    if (bytes[mark] != '=' || mark + 2 > size) return LineStart(bytes, line, mark);
    const std::string_view candidate = bytes.substr(mark - kKeyEqualsAt, NameKey.size());
    if (candidate != NameKey && candidate != Cmd1Key) {
      from = mark + 1;
      continue;
    }
    const std::size_t start = LineStart(bytes, line, mark - kKeyEqualsAt);
    const std::size_t end = FindLineStop(bytes.data() + mark, bytes.data() + size) - bytes.data();
    if (end + 1 >= size || bytes[end] != '\r' || bytes[end + 1] != '\n') return start;
    if (IsSelectedCommandLine(bytes.substr(start, end - start), selected, in_selected_profile)) {
      return start;
    }
    line = from = end + 2;
  }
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
