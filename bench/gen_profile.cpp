// Writes a profile.dat of `count` profiles for the benchmarks, and prints the command-line
// argument that selects `chosen` names spread evenly across the file (",Name,Name,...").
// Profile i (from 0) is named by the printf format given, by default Player%07ld.
//
//   gen_profile <file> <count> <chosen> [name format]

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string ProfileName(const char* format, long index) {
  char name[64];
  std::snprintf(name, sizeof name, format, index);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: gen_profile <file> <count> <chosen> [name format]\n");
    return 2;
  }
  const char* const format = argc == 5 ? argv[4] : "Player%07ld";
  const long count = std::atol(argv[2]);
  const long chosen = std::atol(argv[3]);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // Four lines a profile, about 89 bytes, as the client writes them: CR LF after each line.
  for (long i = 0; i < count; ++i) {
    std::fprintf(out,
                 "name       = %s\r\n"
                 "cmd1       = ?go %ld\r\n"
                 "team       = %s\r\n"
                 "seen       = %ld.%ld.20%02ld\r\n",
                 ProfileName(format, i).c_str(), 10000 + i % 90000, (i % 3 == 0) ? "red" : "blue",
                 1 + i % 28, 1 + i % 12, i % 25);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::string names;
  for (long k = 0; k < chosen && count > 0; ++k) {
    names += ',' + ProfileName(format, k * count / chosen + count / (2 * chosen));
  }
  std::printf("%s\n", names.c_str());
  return 0;
}
