#include "profile/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "scan_paths.h"

namespace {

std::vector<std::size_t> PlainFind(const std::string& bytes, const std::string& wanted) {
  std::vector<std::size_t> found;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (wanted.find(bytes[at]) != std::string::npos) found.push_back(at);
  }
  return found;
}

/// What a search finds: a matcher type, or a scan path with the matcher this build gives it.
template <typename Matcher>
struct MatcherSearch {
  template <typename Found>
  bool operator()(const std::string& wanted, const std::string& bytes, Found&& found) const {
    const Matcher matcher(wanted[0], wanted[1], wanted[2]);
    return profile::ForEachMatch(matcher, bytes.data(), bytes.size(), found);
  }
};

struct PathSearch {
  profile::ScanPath path;
  template <typename Found>
  bool operator()(const std::string& wanted, const std::string& bytes, Found&& found) const {
    return profile::ForEachMatch(path, wanted[0], wanted[1], wanted[2], bytes.data(), bytes.size(),
                                 found);
  }
};

template <typename Search>
std::vector<std::size_t> SearchFind(const Search& search, const std::string& bytes,
                                    const std::string& wanted) {
  std::vector<std::size_t> found;
  const bool through = search(wanted, bytes, [&](std::size_t at) {
    found.push_back(at);
    return true;
  });
  EXPECT_TRUE(through);
  return found;
}

/// Random texts of every length up to a few words, mostly made of the wanted bytes and their
/// neighbours, so that borrows and carries between bytes would show.
template <typename Search>
void ExpectFindsWhatAPlainLoopFinds(const Search& search, const std::string& wanted) {
  const std::string alphabet =
      wanted + std::string("\x00\x01\x7F\x80\xFF\x0C\x0E=<>\x19\x1B\x8D", 13);
  std::mt19937 random(1234);
  for (std::size_t size = 0; size <= 70; ++size) {
    for (int round = 0; round < 40; ++round) {
      std::string bytes(size, '\0');
      for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
      ASSERT_EQ(SearchFind(search, bytes, wanted), PlainFind(bytes, wanted)) << "size " << size;
    }
  }
}

TEST(ByteScan, EveryMatcherAndPathFindsWhatAPlainLoopFinds) {
  for (const std::string& wanted : {std::string("\r=\x1A"), std::string("\x00\x80\xFF", 3)}) {
    SCOPED_TRACE(wanted);
    ExpectFindsWhatAPlainLoopFinds(MatcherSearch<profile::WordMatcher<std::uint32_t>>(), wanted);
    ExpectFindsWhatAPlainLoopFinds(MatcherSearch<profile::WordMatcher<std::uint64_t>>(), wanted);
    for (const profile::ScanPath path : tests::ScanPathsThatRun()) {
      SCOPED_TRACE(static_cast<int>(path));
      ExpectFindsWhatAPlainLoopFinds(PathSearch{path}, wanted);
    }
  }
}

TEST(ByteScan, TakesSse2WhereTheProcessorHasIt) {
  EXPECT_TRUE(profile::Runs(profile::ScanPath::kPortable));
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ(profile::Runs(profile::ScanPath::kSse2), platform::HasSse2());
#if defined(__x86_64__)
  EXPECT_TRUE(platform::HasSse2());
#endif
#else
  EXPECT_FALSE(profile::Runs(profile::ScanPath::kSse2));
#endif
  EXPECT_EQ(profile::FastestScanPath(), profile::Runs(profile::ScanPath::kSse2)
                                            ? profile::ScanPath::kSse2
                                            : profile::ScanPath::kPortable);
}

TEST(ByteScan, StopsWhenTheCallerSaysSo) {
  const std::string bytes = "a=b=c=d=e=f=g=h=i=j=k=l=";
  for (const profile::ScanPath path : tests::ScanPathsThatRun()) {
    SCOPED_TRACE(static_cast<int>(path));
    std::vector<std::size_t> found;
    const bool through = PathSearch{path}("===", bytes, [&](std::size_t at) {
      found.push_back(at);
      return found.size() < 10;
    });
    EXPECT_FALSE(through);
    EXPECT_EQ(found, (std::vector<std::size_t>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
  }
}

}  // namespace
