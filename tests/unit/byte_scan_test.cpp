#include "profile/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::size_t> PlainFind(const std::string& bytes, const std::string& wanted) {
  std::vector<std::size_t> found;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (wanted.find(bytes[at]) != std::string::npos) found.push_back(at);
  }
  return found;
}

template <typename Matcher>
std::vector<std::size_t> MatcherFind(const std::string& bytes, const std::string& wanted) {
  const Matcher matcher(wanted[0], wanted[1], wanted[2]);
  std::vector<std::size_t> found;
  const bool through =
      profile::ForEachMatch(matcher, bytes.data(), bytes.size(), [&](std::size_t at) {
        found.push_back(at);
        return true;
      });
  EXPECT_TRUE(through);
  return found;
}

/// Random texts of every length up to a few words, mostly made of the wanted bytes and their
/// neighbours, so that borrows and carries between bytes would show.
template <typename Matcher>
void ExpectFindsWhatAPlainLoopFinds(const std::string& wanted) {
  const std::string alphabet =
      wanted + std::string("\x00\x01\x7F\x80\xFF\x0C\x0E=<>\x19\x1B\x8D", 13);
  std::mt19937 random(1234);
  for (std::size_t size = 0; size <= 70; ++size) {
    for (int round = 0; round < 40; ++round) {
      std::string bytes(size, '\0');
      for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
      ASSERT_EQ(MatcherFind<Matcher>(bytes, wanted), PlainFind(bytes, wanted)) << "size " << size;
    }
  }
}

TEST(ByteScan, EveryMatcherFindsWhatAPlainLoopFinds) {
  for (const std::string& wanted : {std::string("\r=\x1A"), std::string("\x00\x80\xFF", 3)}) {
    SCOPED_TRACE(wanted);
    ExpectFindsWhatAPlainLoopFinds<profile::WordMatcher<std::uint32_t>>(wanted);
    ExpectFindsWhatAPlainLoopFinds<profile::WordMatcher<std::uint64_t>>(wanted);
    ExpectFindsWhatAPlainLoopFinds<profile::ByteMatcher>(wanted);
  }
}

TEST(ByteScan, StopsWhenTheCallerSaysSo) {
  const std::string bytes = "a=b=c=d=e=f=g=h=i=j=k=l=";
  const profile::ByteMatcher matcher('=', '=', '=');
  std::vector<std::size_t> found;
  const bool through =
      profile::ForEachMatch(matcher, bytes.data(), bytes.size(), [&](std::size_t at) {
        found.push_back(at);
        return found.size() < 10;
      });
  EXPECT_FALSE(through);
  EXPECT_EQ(found, (std::vector<std::size_t>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
}

}  // namespace
