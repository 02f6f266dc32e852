#include "profile/rewrite.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/io_error.h"
#include "profile/line_reader.h"
#include "profile/profile_file.h"

namespace profile {

namespace {

char LowerAsciiLetter(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool Holds(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}

bool IsSelected(std::string_view name, const selection::ProfileSelection& selection) {
  const auto count = std::min<std::size_t>(selection.Count, selection.Names.size());
  return std::any_of(selection.Names.begin(), selection.Names.begin() + count,
                     [name](const std::string& selected) { return NamesMatch(selected, name); });
}

/// Copies profile.dat to NEWprofile.dat line by line, putting the log command in place of every
/// command line of a selected profile. Raises IoError, or what `today` raises.
void CopyWithLogCommands(LineReader& reader, LineWriter& writer,
                         const selection::ProfileSelection& selection,
                         const std::function<platform::LocalDate()>& today) {
  bool in_selected_profile = false;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    if (Holds(line, NameKey)) {
      in_selected_profile = IsSelected(ExtractProfileName(line), selection);
    }
    if (in_selected_profile && Holds(line, Cmd1Key)) {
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
