#include "expect_io_error.h"
#include "profile/profile_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "platform/io_error.h"
#include "profile/line_io.h"

namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

Names ReadNames(tests::MemoryFileSystem& files) {
  Names names;
  profile::ReadProfileNames(files, [&names](const std::string& name) { names.push_back(name); });
  return names;
}

TEST(ExtractProfileName, TakesEveryByteFromThe14thOn) {
  const std::string long_name(300, 'n');
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"name       = Alpha", "Alpha"},         {"name       = ", ""},
      {"name       = Old Tom  ", "Old Tom  "}, {"name       =  Bob", " Bob"},
      {"  name       = Bob", "= Bob"},         {"xname       = Bob", " Bob"},
      {"name       = a\nb\0c"s, "a\nb\0c"s},   {"name       = " + long_name, long_name},
  };
  for (const auto& [line, name] : cases) {
    SCOPED_TRACE(testing::PrintToString(line));
    EXPECT_EQ(profile::ExtractProfileName(line), name);
  }
}

TEST(ReadProfileNames, HandsOverTheNameOfEveryNameLineInFileOrder) {
  const std::string long_name(300, 'n');
  const struct {
    std::string bytes;
    Names names;
  } cases[] = {
      {"", {}},
      {"cmd1       = x\r\nplain\r\n", {}},
      {"name       = Alpha\r\ncmd1       = x\r\nname       = Beta\r\n", {"Alpha", "Beta"}},
      {"name       = Alpha\r\nname       = Alpha\r\n", {"Alpha", "Alpha"}},
      {"name       = \r\n", {""}},
      {"name       = Old Tom  \r\n", {"Old Tom  "}},
      {"  name       = Bob\r\n", {"= Bob"}},
      {"Name       = Bob\r\nname      = Bob\r\nname        = Bob\r\nname       =Bob\r\n", {}},
      {"name       = Alpha\rcmd1       = x\rname       = Beta\r", {"Alpha", "Beta"}},
      {"name       = Alpha\r\ncmd1       = x\r\nname       = Beta", {"Alpha", "Beta"}},
      {"name       = Alpha\ncmd1       = x\nname       = Beta\n",
       {"Alpha\ncmd1       = x\nname       = Beta\n"}},
      {"name       = Alpha\r\n\032name       = Beta\r\n", {"Alpha"}},
      {"name       = Alpha\032 tail\r\nname       = Beta\r\n", {"Alpha"}},
      {"name       = A\0B\r\n"s, {"A\0B"s}},
      {"name       = " + long_name + "\r\n", {long_name}},
  };
  for (const auto& [bytes, names] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    tests::MemoryFileSystem files;
    files.SetFile("profile.dat", bytes);
    EXPECT_EQ(ReadNames(files), names);
    EXPECT_EQ(files.OpenFiles(), 0);
    EXPECT_EQ(files.File("profile.dat"), bytes);
  }
}

TEST(ReadProfileNames, OnlyOpensReadsAndClosesProfileDat) {
  tests::MemoryFileSystem files;
  files.SetFile("profile.dat", "name       = Alpha\r\n");
  EXPECT_EQ(ReadNames(files), Names{"Alpha"});
  EXPECT_EQ(files.Log(), (Names{"OpenRead profile.dat", "Read profile.dat", "Read profile.dat",
                                "Close profile.dat"}));
}

TEST(ReadProfileNames, HandsOverEachNameBeforeReadingOn) {
  tests::MemoryFileSystem files;
  const std::string filler(profile::kReadBlockSize, 'f');
  files.SetFile("profile.dat", "name       = Alpha\r\n" + filler + "\r\nname       = Beta\r\n");
  std::vector<std::size_t> reads_at_name;
  profile::ReadProfileNames(
      files, [&](const std::string&) { reads_at_name.push_back(files.ReadSizes().size()); });
  EXPECT_EQ(reads_at_name, (std::vector<std::size_t>{1, 2}));
}

TEST(ReadProfileNames, KeepsTheNamesBeforeAFailureAndClosesTheFile) {
  const std::string filler(profile::kReadBlockSize, 'f');
  const std::string bytes = "name       = Alpha\r\n" + filler + "\r\nname       = Beta\r\n";
  tests::MemoryFileSystem clean;
  clean.SetFile("profile.dat", bytes);
  const Names all = ReadNames(clean);
  ASSERT_EQ(all, (Names{"Alpha", "Beta"}));
  const std::vector<std::string> operations = clean.Log();
  ASSERT_EQ(operations.size(), 5u);

  // Alpha comes with the first block, Beta with the second; the third read finds the end.
  const Names names_before[] = {{}, {}, {"Alpha"}, {"Alpha", "Beta"}, {"Alpha", "Beta"}};
  for (int n = 1; n <= static_cast<int>(operations.size()); ++n) {
    SCOPED_TRACE(operations[n - 1]);
    tests::MemoryFileSystem files;
    files.SetFile("profile.dat", bytes);
    files.FailOperation(n, 1117);
    Names names;
    tests::ExpectIoError(
        [&] {
          profile::ReadProfileNames(files,
                                    [&names](const std::string& name) { names.push_back(name); });
        },
        1117, "I/O error 1117");
    EXPECT_EQ(names, names_before[n - 1]);
    EXPECT_EQ(files.OpenFiles(), 0);
    EXPECT_EQ(files.File("profile.dat"), bytes);
  }
}

TEST(ReadProfileNames, RaisesFileNotFoundWithoutProfileDat) {
  tests::MemoryFileSystem files;
  tests::ExpectIoError([&] { ReadNames(files); }, platform::kFileNotFound, "File not found");
  EXPECT_EQ(files.FileNames(), Names{});
}

TEST(ReadProfileNames, LetsAFailingSinkLeaveWithTheFileClosed) {
  tests::MemoryFileSystem files;
  files.SetFile("profile.dat", "name       = Alpha\r\nname       = Beta\r\n");
  int calls = 0;
  EXPECT_THROW(profile::ReadProfileNames(files,
                                         [&calls](const std::string&) {
                                           ++calls;
                                           throw std::length_error("list full");
                                         }),
               std::length_error);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(files.OpenFiles(), 0);
}

}  // namespace
