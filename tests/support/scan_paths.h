#pragma once

// The scan paths a test runs the rewrite and the byte search on: every path must give the same
// result, and the release takes any, depending on its processor and system.

#include <vector>

#include "profile/byte_scan.h"

namespace tests {

/// The scan paths this processor runs, the portable one always. Raises only std::bad_alloc.
inline std::vector<profile::ScanPath> ScanPathsThatRun() {
  std::vector<profile::ScanPath> paths;
  for (const auto path :
       {profile::ScanPath::kPortable, profile::ScanPath::kSse2, profile::ScanPath::kAvx2}) {
    if (profile::Runs(path)) paths.push_back(path);
  }
  return paths;
}

}  // namespace tests
