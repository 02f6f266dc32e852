#include "expect_io_error.h"
#include "profile/line_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_file_system.h"
#include "platform/io_error.h"

namespace {

using namespace std::string_literals;
using profile::kReadBlockSize;
using profile::LineReader;
using Lines = std::vector<std::string>;

struct ReadCase {
  std::string bytes;
  Lines lines;
};

Lines ReadAll(tests::MemoryFileSystem& files, const std::string& bytes) {
  files.SetFile("f", bytes);
  const auto file = files.OpenRead("f");
  LineReader reader(*file);
  Lines lines;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

Lines ReadAll(const std::string& bytes) {
  tests::MemoryFileSystem files;
  return ReadAll(files, bytes);
}

void ExpectLines(const std::vector<ReadCase>& cases) {
  for (const auto& [bytes, lines] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(ReadAll(bytes), lines);
  }
}

TEST(LineReader, EndsLinesAtCrLfAndLoneCr) {
  ExpectLines({
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\rb\r\nc", {"a", "b", "c"}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a\n", "b"}},
  });
}

TEST(LineReader, KeepsLoneLfAndNulAsContent) {
  ExpectLines({
      {"\n", {"\n"}},
      {"a\nb\n", {"a\nb\n"}},
      {"a\r\n\n", {"a", "\n"}},
      {"a\n\r\nb", {"a\n", "b"}},
      {"a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
  });
}

TEST(LineReader, StopsInFrontOfByte26) {
  // "\032" is the byte 26.
  ExpectLines({
      {"\032", {}},
      {"\032a\r\n", {}},
      {"a\032b\r\nc", {"a"}},
      {"a\r\n\032b", {"a"}},
      {"a\r\032\n", {"a"}},
      {"a\032\r\n", {"a"}},
      {"a\nb\032", {"a\nb"}},
  });
}

TEST(LineReader, ReadsALineLongerThanABlock) {
  const std::string long_line(3 * kReadBlockSize + 5, 'x');
  EXPECT_EQ(ReadAll("a\r\n" + long_line + "\r\nb"), (Lines{"a", long_line, "b"}));
  EXPECT_EQ(ReadAll(long_line), (Lines{long_line}));
}

TEST(LineReader, KeepsLineEndsAndByte26AtBlockBoundaries) {
  const std::string head(kReadBlockSize - 1, 'x');
  ExpectLines({
      {head + "\r\nb", {head, "b"}},
      {head + "\r\r\nb", {head, "", "b"}},
      {head + "\rb", {head, "b"}},
      {head + "\r", {head}},
      {head + "\r\032b", {head}},
      {head + "y\r\nb", {head + "y", "b"}},
      {head + "y\032b", {head + "y"}},
      {head + "y\nb", {head + "y\nb"}},
  });
}

TEST(LineReader, AsksTheFileForWholeBlocksOnly) {
  tests::MemoryFileSystem files;
  const std::string line(kReadBlockSize / 2 - 2, 'x');
  std::string bytes;
  for (int i = 0; i < 7; ++i) {
    bytes += line + "\r\n";
  }
  EXPECT_EQ(ReadAll(files, bytes), Lines(7, line));
  // 3.5 blocks: four reads that return data and the one that finds the end.
  EXPECT_EQ(files.ReadSizes(), std::vector<std::size_t>(5, kReadBlockSize));
}

TEST(LineReader, CopyRestHandsOnEverythingFromByte26) {
  const std::string tail = "\032" + std::string(2 * kReadBlockSize, 'r') + "\rB\nC\032";
  for (const std::string& lines : {""s, "a\r\n"s, "a\r\nb"s, std::string(kReadBlockSize, 'y')}) {
    SCOPED_TRACE(lines.size());
    tests::MemoryFileSystem files;
    files.SetFile("f", lines + tail);
    const auto file = files.OpenRead("f");
    LineReader reader(*file);
    std::string line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
    }
    std::string rest;
    reader.CopyRest([&rest](std::string_view bytes) { rest += bytes; });
    EXPECT_EQ(rest, tail);
  }
}

TEST(LineReader, CopyRestAtTheEndOfTheFileHandsOnNothing) {
  tests::MemoryFileSystem files;
  files.SetFile("f", "a\r\nb");
  const auto file = files.OpenRead("f");
  LineReader reader(*file);
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
  }
  int calls = 0;
  reader.CopyRest([&calls](std::string_view) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(line, "b");
}

TEST(LineReader, PassesOnAFailedRead) {
  tests::MemoryFileSystem files;
  files.SetFile("f", std::string(kReadBlockSize, 'x') + "\r\nb");
  const auto file = files.OpenRead("f");
  LineReader reader(*file);
  files.FailOperation(2, 23);
  ASSERT_FALSE(reader.AtEnd());
  std::string line;
  tests::ExpectIoError([&] { reader.ReadLine(line); }, 23, "I/O error 23");
}

}  // namespace
