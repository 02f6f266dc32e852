// Reads any bytes as profile.dat, in reads of a size the first byte picks, and checks the lines
// of the block reader and the names ReadProfileNames hands over, on every scan path, against a
// plain byte-by-byte reading of the format.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "memory_file_system.h"
#include "reference_profile.h"
#include "scan_paths.h"
#include "profile/line_io.h"
#include "profile/profile_file.h"

namespace {

using fuzz::Printable;
using fuzz::Require;

constexpr char kEndOfText = 26;

void CheckLineReader(fuzz::ChunkedFileSystem& files, std::string_view file,
                     const tests::ReferenceText& expected) {
  const auto input = files.OpenRead(profile::kProfileFile);
  profile::LineReader reader(*input);
  std::vector<std::string> lines;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.push_back(line);
    Require(lines.size() <= expected.lines.size(), "the reader finds no line the format has not",
            [&] { return Printable(line); });
    Require(line == expected.lines[lines.size() - 1].bytes, "each line is read exactly", [&] {
      return Printable(line) + " against " + Printable(expected.lines[lines.size() - 1].bytes);
    });
  }
  Require(lines.size() == expected.lines.size(), "the reader finds every line", [&] {
    return std::to_string(lines.size()) + " of " + std::to_string(expected.lines.size());
  });
  std::string rest;
  reader.CopyRest([&rest](std::string_view bytes) { rest += bytes; });
  Require(rest == file.substr(expected.text_end), "CopyRest hands on everything from the byte 26",
          [&] { return Printable(rest); });
  input->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t chunk = fuzz::ChunkSize(data[0]);
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const tests::ReferenceText expected = tests::ReferenceLines(file);

  tests::MemoryFileSystem memory;
  memory.SetFile(profile::kProfileFile, file);
  fuzz::ChunkedFileSystem files(memory, chunk);
  CheckLineReader(files, file, expected);

  std::vector<std::string> expected_names;
  std::vector<std::size_t> line_ends;
  for (const tests::ReferenceLine& line : expected.lines) {
    if (tests::ReferenceHolds(line.bytes, profile::NameKey)) {
      expected_names.push_back(line.bytes.substr(profile::NameKey.size()));
      line_ends.push_back(line.end);
      Require(profile::ExtractProfileName(line.bytes) == expected_names.back(),
              "the name is every byte of its line from the 14th on",
              [&] { return Printable(line.bytes); });
    }
  }

  const std::size_t read_size = std::min(chunk, profile::kReadBlockSize);
  for (const profile::ScanPath path : tests::ScanPathsThatRun()) {
    fuzz::ChunkedFileSystem names_files(memory, chunk);
    std::vector<std::string> names;
    const auto sink = [&](const std::string& name) {
      const std::size_t n = names.size();
      Require(n < expected_names.size(), "no name is handed over that the file does not hold",
              [&] { return Printable(name); });
      Require(name == expected_names[n], "each name equals its line from the 14th byte on",
              [&] { return Printable(name) + " against " + Printable(expected_names[n]); });
      Require(name.find(kEndOfText) == std::string::npos, "no name holds a byte 26");
      // The reader may look at the byte after a CR for an LF, and the read that brought the last
      // byte it looked at may bring more; nothing beyond that.
      Require(names_files.BytesRead() <= line_ends[n] + 1 + read_size,
              "each name reaches the sink before the next line is read", [&] {
                return std::to_string(names_files.BytesRead()) +
                       " bytes read for a line ending at " + std::to_string(line_ends[n]);
              });
      // Nor sooner than the reader knows where the line ends: after a CR it has read the byte
      // that follows, so that a failed read there hands over no name of that line.
      const std::size_t end = line_ends[n];
      const std::size_t known =
          end == file.size() ? end : std::min(file.size(), end + (file[end] == '\r' ? 2 : 1));
      Require(names_files.BytesRead() >= known, "each name reaches the sink once its line ends",
              [&] {
                return std::to_string(names_files.BytesRead()) +
                       " bytes read for a line ending at " + std::to_string(end);
              });
      names.push_back(name);
    };
    profile::ReadProfileNames(names_files, sink, path);
    Require(names.size() == expected_names.size(), "every name line hands over its name", [&] {
      return std::to_string(names.size()) + " of " + std::to_string(expected_names.size());
    });
  }

  Require(memory.File(profile::kProfileFile) == file, "profile.dat is only read");
  Require(memory.FileNames().size() == 1, "no other file is made");
  Require(memory.OpenFiles() == 0, "every file is closed");
  for (const std::string& operation : memory.Log()) {
    Require(operation == "OpenRead profile.dat" || operation == "Read profile.dat" ||
                operation == "Close profile.dat",
            "reading names only opens, reads and closes profile.dat", [&] { return operation; });
  }
  return 0;
}
