// Pelmoran.exe against what goes wrong on a player's machine: files that refuse writing, a
// full disk, an empty or huge profile.dat, names beyond ASCII and a deep game folder. Whatever
// happens, profile.dat keeps its old or takes its new text, the player reads a clear message,
// no NEWprofile.dat is left behind and the program ends with exit code 0.
//
// The game folders lie in the folder that the ctest fixture e2e_fault_area prepares
// (PELMORAN_E2E_AREA): it mounts a small tmpfs there as the full disk, and its cleanup lifts
// any immutable flag a failed run left.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

const std::vector<std::string> kOnlyProfile = {"profile.dat"};

constexpr std::string_view kAccessDenied = "File access denied.";
constexpr std::string_view kDiskFull = "Disk full.";
constexpr std::string_view kNotFoundClient = "Vastmoore.exe not found!";

// The folder the fixture prepared, in Windows form.
std::string Area() { return WindowsPath(RequiredEnvironment("PELMORAN_E2E_AREA")); }

// The tmpfs the fixture mounted in the area, or nothing when mounting was refused.
std::optional<std::string> SmallDisk() {
  const std::string path = Area() + "\\small-disk";
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExA(path.c_str(), nullptr, &total, nullptr)) return std::nullopt;
  // Anything larger is the build disk itself: the mount did not happen.
  if (total.QuadPart > 1024 * 1024) return std::nullopt;
  return path;
}

std::uint64_t FreeBytes(const std::string& folder) {
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr)) {
    throw std::runtime_error("GetDiskFreeSpaceExA " + folder + " failed");
  }
  return free.QuadPart;
}

// True when `path` exists and opening it for writing is refused as access denied.
bool WritingRefused(const std::string& path) {
  const UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !file && GetLastError() == ERROR_ACCESS_DENIED;
}

// The immutable flag on one file while the object lives. Wine run as root ignores a missing
// write bit, but not this flag: opening the file for writing, replacing and deleting it are
// then refused with access denied (5), as Windows refuses them for a read-only file. The
// fixture's cleanup lifts every flag in the area should a test die before its destructor.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)) {
    try {
      StartUnixProgram({"/usr/bin/chattr", "+i", UnixPath(path_)});
    } catch (const std::runtime_error&) {
      return;  // no chattr: inactive, and the test says so
    }
    started_ = true;
    active_ = WaitUntil([&] { return WritingRefused(path_); });
  }
  ~ImmutableFile() {
    try {
      Lift();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  // False when the flag could not be set (chattr missing, not root, or a file system without
  // the flag): the test then has nothing to show.
  bool active() const { return active_; }

  // Takes the flag away and waits until the file takes writes again. Raises
  // std::runtime_error when it stays refused.
  void Lift() {
    // Also when the flag never showed: a chattr slower than our patience may set it yet.
    if (!started_) return;
    started_ = false;
    active_ = false;
    StartUnixProgram({"/usr/bin/chattr", "-i", UnixPath(path_)});
    if (!WaitUntil([&] { return !WritingRefused(path_); })) {
      throw std::runtime_error("the immutable flag stayed on " + path_);
    }
  }

 private:
  std::string path_;
  bool started_ = false;
  bool active_ = false;
};

constexpr std::string_view kNoImmutableFlag =
    "chattr +i had no effect (it needs root and a file system with the flag), so no file can "
    "refuse writing under Wine";

// Game folders lie in the fixture's area unless a test puts them elsewhere.
GameLayout InArea(GameLayout layout = {}) {
  if (layout.parent.empty()) layout.parent = Area();
  return layout;
}

void ExpectErrorBoxAndOk(const ProgramRun& run, std::string_view text) {
  ExpectBoxAndOk(run, text, true);
}

// --- Files that refuse writing --------------------------------------------------------------

constexpr std::string_view kEarlierTempFile = "what an earlier run left\r\n";

TEST(ReadOnlyTempFile, CommandLineShowsAccessDeniedAndKeepsBothFiles) {
  const Game game(kAldricAndMira, InArea());
  game.folder().Write("NEWprofile.dat", kEarlierTempFile);
  const ImmutableFile flag(game.folder().PathOf("NEWprofile.dat"));
  if (!flag.active()) GTEST_SKIP() << kNoImmutableFlag;

  const ProgramRun run = game.Start(",Aldric");
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBoxAndOk(run, kAccessDenied));
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(game.Profile(), kAldricAndMira);
  EXPECT_EQ(game.folder().Read("NEWprofile.dat"), kEarlierTempFile);
  EXPECT_EQ(game.DataFiles(), (std::vector<std::string>{"NEWprofile.dat", "profile.dat"}));
  game.ExpectClientNotStarted();
}

// After the failure the window stays usable, and once the file takes writes again a second
// press succeeds: the failed attempt did not keep profile.dat open, which would make
// replacing it fail.
TEST(ReadOnlyTempFile, ListModeShowsAccessDeniedThenSecondPressWorks) {
  const Game game(kAldricAndMira, InArea());
  game.folder().Write("NEWprofile.dat", kEarlierTempFile);
  ImmutableFile flag(game.folder().PathOf("NEWprofile.dat"));
  if (!flag.active()) GTEST_SKIP() << kNoImmutableFlag;
  const std::string log_line = TodayLogLine();

  const ProgramRun run = game.Start("");
  const ListWindow window = WaitForListWindow(run);
  ASSERT_NO_FATAL_FAILURE(ClickCheckBox(run, window.list, 0, true));
  Click(CentreOf(window.button));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBoxAndOk(run, kAccessDenied));
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(game.Profile(), kAldricAndMira);
  EXPECT_EQ(game.folder().Read("NEWprofile.dat"), kEarlierTempFile);
  EXPECT_EQ(game.DataFiles(), (std::vector<std::string>{"NEWprofile.dat", "profile.dat"}));

  flag.Lift();
  Click(CentreOf(window.button));
  EXPECT_EQ(run.WaitForExit(), 0u);
  const std::optional<std::string> profile = game.Profile();
  EXPECT_EQ(profile, Expected(kAldricAndMiraAfterAldric, log_line, profile));
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientStartedOnce();
}

TEST(ReadOnlyProfile, CommandLineShowsAccessDeniedAndLeavesNoTempFile) {
  const Game game(kAldricAndMira, InArea());
  const ImmutableFile flag(game.folder().PathOf("profile.dat"));
  if (!flag.active()) GTEST_SKIP() << kNoImmutableFlag;

  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = game.Start(",Aldric");
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBoxAndOk(run, kAccessDenied));
  // A virus scanner or a sync client may hold a file for a while, so the program keeps trying
  // to replace profile.dat for some seconds before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(game.Profile(), kAldricAndMira);
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientNotStarted();
}

TEST(ReadOnlyProfile, ListModeShowsAccessDeniedThenSecondPressWorks) {
  const Game game(kAldricAndMira, InArea());
  ImmutableFile flag(game.folder().PathOf("profile.dat"));
  if (!flag.active()) GTEST_SKIP() << kNoImmutableFlag;
  const std::string log_line = TodayLogLine();

  const ProgramRun run = game.Start("");
  const ListWindow window = WaitForListWindow(run);
  ASSERT_NO_FATAL_FAILURE(ClickCheckBox(run, window.list, 0, true));
  Click(CentreOf(window.button));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBoxAndOk(run, kAccessDenied));
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(game.Profile(), kAldricAndMira);
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);

  // Replacing fails on a file that is still open, so this shows that both were closed.
  flag.Lift();
  Click(CentreOf(window.button));
  EXPECT_EQ(run.WaitForExit(), 0u);
  const std::optional<std::string> profile = game.Profile();
  EXPECT_EQ(profile, Expected(kAldricAndMiraAfterAldric, log_line, profile));
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientStartedOnce();
}

// --- A full disk ----------------------------------------------------------------------------

// A profile.dat of about `size` bytes: Aldric first, then chat lines of nobody's business.
std::string ProfileOfSize(std::size_t size) {
  std::string text(kAldricAndMira);
  for (int i = 0; text.size() < size; ++i) {
    text += "chat       = line " + std::to_string(i) + " of what Mira said by the fire\r\n";
  }
  return text;
}

// On the small disk: profile.dat takes 40 % of the free space and a ballast file 30 %, so the
// new text does not fit beside them; without the ballast it does.
struct FullDisk {
  std::string profile;
  std::optional<Game> game;
};

const std::vector<std::string> kProfileAndBallast = {"ballast", "profile.dat"};

bool PrepareFullDisk(FullDisk& disk) {
  const std::optional<std::string> small_disk = SmallDisk();
  if (!small_disk) return false;
  const std::uint64_t free = FreeBytes(*small_disk);
  disk.profile = ProfileOfSize(free * 4 / 10);
  GameLayout layout;
  layout.parent = *small_disk;
  layout.program_inside = false;
  disk.game.emplace(disk.profile, layout);
  disk.game->folder().Write("ballast", std::string(free * 3 / 10, 'b'));
  return true;
}

constexpr std::string_view kNoSmallDisk =
    "no small tmpfs in PELMORAN_E2E_AREA: mounting it was refused (see the output of "
    "e2e_fault_area_setup), so no disk can run full here";

TEST(FullDisk, CommandLineShowsDiskFullAndKeepsProfile) {
  FullDisk disk;
  if (!PrepareFullDisk(disk)) GTEST_SKIP() << kNoSmallDisk;
  const Game& game = *disk.game;

  const ProgramRun run = game.Start(",Aldric");
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBoxAndOk(run, kDiskFull));
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(game.Profile(), disk.profile);
  EXPECT_EQ(game.DataFiles(), kProfileAndBallast);
  game.ExpectClientNotStarted();
}

TEST(FullDisk, ListModeShowsDiskFullThenWorksOnceThereIsRoom) {
  FullDisk disk;
  if (!PrepareFullDisk(disk)) GTEST_SKIP() << kNoSmallDisk;
  const Game& game = *disk.game;
  const std::string log_line = TodayLogLine();

  const ProgramRun run = game.Start("");
  const ListWindow window = WaitForListWindow(run);
  ASSERT_EQ(window.list.Texts(), (std::vector<std::string>{"Aldric", "Mira"}));
  ASSERT_NO_FATAL_FAILURE(ClickCheckBox(run, window.list, 0, true));
  Click(CentreOf(window.button));
  ASSERT_NO_FATAL_FAILURE(ExpectErrorBoxAndOk(run, kDiskFull));
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(game.Profile(), disk.profile);
  EXPECT_EQ(game.DataFiles(), kProfileAndBallast);

  game.folder().Remove("ballast");
  Click(CentreOf(window.button));
  // The program runs from its build folder: the client is not in the game folder.
  ASSERT_NO_FATAL_FAILURE(ExpectBoxAndOk(run, kNotFoundClient, false));
  EXPECT_EQ(run.WaitForExit(), 0u);
  constexpr std::string_view kAldricCommand = "cmd1       = /join guild";
  std::string expected = disk.profile;
  expected.replace(expected.find(kAldricCommand), kAldricCommand.size(), "{log}");
  const std::optional<std::string> profile = game.Profile();
  EXPECT_EQ(profile, Expected(expected, log_line, profile));
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
}

// --- Odd profile files ----------------------------------------------------------------------

TEST(EmptyProfile, CommandLineKeepsItEmptyAndStartsClient) {
  const Game game("", InArea());
  const ProgramRun run = game.Start(",Aldric");
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_TRUE(run.MessageBoxes().empty());
  EXPECT_EQ(game.Profile(), "");
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientStartedOnce();
}

TEST(EmptyProfile, ListModeShowsEmptyListAndBeginStartsClient) {
  const Game game("", InArea());
  const ProgramRun run = game.Start("");
  const ListWindow window = WaitForListWindow(run);
  EXPECT_EQ(window.list.Count(), 0);
  Click(CentreOf(window.button));
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(game.Profile(), "");
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientStartedOnce();
}

constexpr std::size_t kHugeLineSize = 100'000'000;

// `size` bytes of every value but CR (a line end) and 26 (the end of the text), NUL and LF
// included, so the line is one line and nothing in it is special to the program.
std::string HugeLine(std::size_t size) {
  std::string line(size, '\0');
  unsigned char next = 0;
  for (char& byte : line) {
    while (next == '\r' || next == 26) ++next;
    byte = static_cast<char>(next++);
  }
  return line;
}

// The program has more time for 100 MB than for a few lines.
const std::chrono::milliseconds kHugeTimeout = std::chrono::milliseconds(60000) * Patience();

TEST(HugeLine, CommandLineCarriesItOverAndReplacesIt) {
  const std::string line = HugeLine(kHugeLineSize);
  struct Case {
    const char* what;
    std::string profile;
    std::string expected;  // {log}: today's log command line
  };
  const Case cases[] = {
      {"one line without a line end gets CR LF", line, line + "\r\n"},
      {"a huge command line of a chosen profile is replaced",
       "name       = Aldric\r\ncmd1       = " + line + "\r\n", "name       = Aldric\r\n{log}\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Game game(c.profile, InArea());
    const std::string log_line = TodayLogLine();
    const ProgramRun run = game.Start(",Aldric");
    ASSERT_EQ(run.WaitForExit(kHugeTimeout), 0u);
    EXPECT_TRUE(run.MessageBoxes().empty());
    const std::optional<std::string> profile = game.Profile();
    ASSERT_TRUE(profile.has_value());
    const std::string expected = Expected(c.expected, log_line, profile);
    EXPECT_EQ(profile->size(), expected.size());
    EXPECT_TRUE(*profile == expected) << "profile.dat differs from the expected bytes";
    EXPECT_EQ(game.DataFiles(), kOnlyProfile);
    game.ExpectClientStartedOnce();
  }
}

TEST(HugeLine, ListModeShowsHugeNameWithoutHanging) {
  std::string name(kHugeLineSize, '\0');
  for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('a' + i % 26);
  const std::string profile = "name       = " + name + "\r\nname       = Mira\r\n";
  const Game game(profile, InArea());

  const ProgramRun run = game.Start("");
  const ListWindow window = WaitForListWindow(run, kHugeTimeout);
  ASSERT_EQ(window.list.Count(), 2);
  // The list hands back at most 4095 bytes of a text; those must be the name's first.
  const std::string shown = window.list.Text(0);
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown, name.substr(0, shown.size()));
  EXPECT_EQ(window.list.Text(1), "Mira");
  CloseWindow(run, window);
  EXPECT_TRUE(game.Profile() == profile) << "profile.dat changed";
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
}

// --- Names beyond ASCII ---------------------------------------------------------------------

// Names as code page 1252 writes them. Matching folds A to Z alone: the name ærwyn chooses
// æRWYN but not Ærwyn, and ÉLISE ÿ chooses Élise ÿ but not ELISE ÿ.
const std::string kAllHighBytes = [] {
  std::string bytes;
  for (int byte = 128; byte <= 255; ++byte) bytes.push_back(static_cast<char>(byte));
  return bytes;
}();
const std::string kAllHighBytesUpper = [] {
  // What a case folding beyond ASCII would take for the same name.
  std::string bytes = kAllHighBytes;
  for (char& byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0xE0 && value <= 0xFE && value != 0xF7) byte = static_cast<char>(value - 0x20);
  }
  return bytes;
}();

const std::string kHighProfile =
    "name       = \xC6rwyn\r\n"
    "cmd1       = /a\r\n"
    "name       = \xE6RWYN\r\n"
    "cmd1       = /b\r\n"
    "name       = ELISE \xFF\r\n"
    "cmd1       = /c\r\n"
    "name       = \xC9lise \xFF\r\n"
    "cmd1       = /d\r\n"
    "name       = " +
    kAllHighBytesUpper +
    "\r\n"
    "cmd1       = /e\r\n"
    "name       = " +
    kAllHighBytes +
    "\r\n"
    "cmd1       = /f\r\n";

const std::vector<std::string> kHighNames = {"\xC6rwyn",      "\xE6RWYN",         "ELISE \xFF",
                                             "\xC9lise \xFF", kAllHighBytesUpper, kAllHighBytes};

// kHighProfile with the command lines at `replaced` (0-based, in file order) as {log}.
std::string HighProfileWith(const std::vector<int>& replaced) {
  std::string text = kHighProfile;
  for (int index : replaced) {
    const std::string old = "cmd1       = /" + std::string(1, static_cast<char>('a' + index));
    text.replace(text.find(old), old.size(), "{log}");
  }
  return text;
}

// Bytes 128 to 255 reach the program through the system's code page and back; in code page
// 1252 each of them stands for a character of its own.
constexpr UINT kWesternCodePage = 1252;

TEST(HighBytes, CommandLineNamesMatchFoldingOnlyAToZ) {
  if (GetACP() != kWesternCodePage) GTEST_SKIP() << "this prefix runs code page " << GetACP();
  const Game game(kHighProfile, InArea());
  const std::string log_line = TodayLogLine();
  const ProgramRun run = game.Start(",\xE6rwyn,\xC9LISE \xFF," + kAllHighBytes);
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_TRUE(run.MessageBoxes().empty());
  const std::optional<std::string> profile = game.Profile();
  EXPECT_EQ(profile, Expected(HighProfileWith({1, 3, 5}), log_line, profile));
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientStartedOnce();
}

TEST(HighBytes, ListModeShowsNamesByteForByteAndRewritesTheTicked) {
  if (GetACP() != kWesternCodePage) GTEST_SKIP() << "this prefix runs code page " << GetACP();
  const Game game(kHighProfile, InArea());
  const std::string log_line = TodayLogLine();
  const ProgramRun run = game.Start("");
  const ListWindow window = WaitForListWindow(run);
  EXPECT_EQ(window.list.Texts(), kHighNames);
  ASSERT_NO_FATAL_FAILURE(ClickCheckBox(run, window.list, 0, true));
  ASSERT_NO_FATAL_FAILURE(ClickCheckBox(run, window.list, 4, true));
  Click(CentreOf(window.button));
  EXPECT_EQ(run.WaitForExit(), 0u);
  const std::optional<std::string> profile = game.Profile();
  EXPECT_EQ(profile, Expected(HighProfileWith({0, 4}), log_line, profile));
  EXPECT_EQ(game.DataFiles(), kOnlyProfile);
  game.ExpectClientStartedOnce();
}

// --- A deep game folder ---------------------------------------------------------------------

TEST(LongFolderPath, BothModesWorkBeyondTwoHundredCharacters) {
  for (const bool list_mode : {false, true}) {
    SCOPED_TRACE(list_mode ? "list mode" : "command-line mode");
    GameLayout layout;
    layout.min_path_length = 230;
    const Game game(kAldricAndMira, InArea(layout));
    ASSERT_GT(game.folder().path().size(), 200u);
    const std::string log_line = TodayLogLine();
    const ProgramRun run = game.Start(list_mode ? "" : ",Aldric");
    if (list_mode) {
      const ListWindow window = WaitForListWindow(run);
      ASSERT_NO_FATAL_FAILURE(ClickCheckBox(run, window.list, 0, true));
      Click(CentreOf(window.button));
    }
    EXPECT_EQ(run.WaitForExit(), 0u);
    EXPECT_TRUE(run.MessageBoxes().empty());
    const std::optional<std::string> profile = game.Profile();
    EXPECT_EQ(profile, Expected(kAldricAndMiraAfterAldric, log_line, profile));
    EXPECT_EQ(game.DataFiles(), kOnlyProfile);
    game.ExpectClientStartedOnce();
  }
}

}  // namespace
}  // namespace e2e
