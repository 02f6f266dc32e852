#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

/// How a started program is asked to show its first window: the ShowWindow code that ShellRun
/// hands on.
enum class ShowCommand : std::int32_t {
  kHide = 0,  // SW_HIDE: the client shows its own window once it is ready
};

/// Starts programs: the launch sequence's one step out of the program, which tests stand in for.
class Launcher {
 public:
  virtual ~Launcher() = default;
  /// Starts `file` with `parameters` in the working directory `directory`, shown as `show`,
  /// and does not wait for it. A start that fails is not reported. Raises nothing but
  /// std::bad_alloc.
  virtual void Launch(std::string_view file, std::string_view parameters,
                      std::string_view directory, ShowCommand show) = 0;
};

/// The launcher of the Windows program: ShellRun, whose result nobody looks at.
class ShellLauncher : public Launcher {
 public:
  void Launch(std::string_view file, std::string_view parameters, std::string_view directory,
              ShowCommand show) override;
};

}  // namespace shell
