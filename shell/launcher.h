#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

/// How a started program is asked to show its first window: the ShowWindow code that ShellRun
/// hands on.
enum class ShowCommand : std::int32_t {
  kHide = 0,  // SW_HIDE: the client shows its own window once it is ready
};

/// The system error code of a start that the user called off at an elevation prompt
/// (ERROR_CANCELLED).
inline constexpr std::uint32_t kStartCancelled = 1223;

/// How a start went.
struct LaunchResult {
  /// 0 when the program was started; else the system error code of the failure.
  std::uint32_t error = 0;
  /// The system's own text for `error` in UTF-8, without a line end; empty when the program
  /// started.
  std::string reason;

  bool Started() const { return error == 0; }
  /// True when the user called the start off, which needs no message.
  bool Cancelled() const { return error == kStartCancelled; }
  bool operator==(const LaunchResult&) const = default;
};

/// Starts programs: the launch sequence's one step out of the program, which tests stand in for.
class Launcher {
 public:
  virtual ~Launcher() = default;
  /// Starts `file` with `parameters` in the working directory `directory` (three UTF-8 texts),
  /// shown as `show`, does not wait for it, and tells how the start went. Shows nothing itself.
  /// Raises nothing but std::bad_alloc.
  virtual LaunchResult Launch(std::string_view file, std::string_view parameters,
                              std::string_view directory, ShowCommand show) = 0;
};

// Declared only where it is built, on Windows, so that no native code names a class it could
// not link.
#ifdef _WIN32
/// The launcher of the Windows program: ShellRun, with the system's text for a failure.
class ShellLauncher : public Launcher {
 public:
  LaunchResult Launch(std::string_view file, std::string_view parameters,
                      std::string_view directory, ShowCommand show) override;
};
#endif

}  // namespace shell
