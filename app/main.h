#pragma once

#include <string>

#include "platform/gui.h"
#include "selection/profile_selection.h"

namespace app {

/// The main window: the check list of profile names, the button that starts the game and the
/// timer that runs the launch once the handler that armed it has returned.
class TForm1 : public platform::Form {
 public:
  /// Sets Form1, builds the window hidden with its components, then runs FormCreate (whose
  /// errors are shown, not raised). In command-line mode the list and the button are built
  /// after FormCreate, and only when it has not reduced the window to nothing. Raises
  /// std::runtime_error when the system refuses the window or one of its components.
  explicit TForm1(platform::Application& application);

  platform::CheckList lista;
  platform::Button Button1;
  platform::Timer Starter;

  /// Start-up: remembers ProgramFolder, refuses to go on without profile.dat, then lists the
  /// profile names (no argument) or takes them from the command line and arms Starter. Raises
  /// IoError when profile.dat cannot be read, std::runtime_error when Starter is refused.
  void FormCreate(platform::Component& sender);

  /// "Begin game": copies the ticked names into ProfileSelection (list mode only) and arms
  /// Starter. Raises std::runtime_error when Starter is refused.
  void Button1Click(platform::Component& sender);

  /// The launch: stops Starter, rewrites profile.dat, starts Vastmoore.exe (or says it is
  /// missing) and ends the program. Raises IoError when the rewrite fails; the client is then
  /// not started, and in command-line mode the program ends once the error has been shown.
  void StarterTimer(platform::Component& sender);

 private:
  /// Builds lista and Button1 as the window definition places them. Raises
  /// std::runtime_error when the system refuses either.
  void CreateControls();
};

/// The main window, set as soon as its construction begins.
extern TForm1* Form1;
/// The profiles the launch prepares.
extern selection::ProfileSelection ProfileSelection;
/// The folder of Pelmoran.exe, ending in a backslash: the game client's working directory.
extern std::string ProgramFolder;

/// Program end, once the window is gone: forgets Form1, releases ProgramFolder and every entry
/// of ProfileSelection. Raises nothing.
void ReleaseModuleState() noexcept;

}  // namespace app
