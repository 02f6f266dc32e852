// Rewrites profile.dat in the current folder through the POSIX backend, for the names given
// as one command-line argument (",Name,Name,..."), and reports the time the rewrite took and
// the peak resident memory of the process:
//
//   rewrite_ns <nanoseconds>
//   maxrss_kb <kilobytes>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "profile/rewrite.h"
#include "selection/parse_selection.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rewrite_native <,name,name...>\n");
    return 2;
  }
  try {
    selection::ProfileSelection selection;
    // The program's own command line is "program args"; the parser skips the program name.
    const std::string command_line = std::string("rewrite_native ") + argv[1];
    if (selection::ParseSelectionArgs(command_line, selection) != selection::FillResult::kFilled) {
      std::fprintf(stderr, "rewrite_native: the selection did not fit\n");
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    profile::RewriteProfiles(selection, platform::RealFileSystem(), platform::Today);
    const auto took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "rewrite_ns %lld\nmaxrss_kb %ld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
        usage.ru_maxrss);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rewrite_native: %s\n", error.what());
    return 1;
  }
  return 0;
}
