#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The handle types as windows.h declares them, so this header stays free of it.
struct HWND__;
struct HFONT__;
struct HINSTANCE__;
struct tagRECT;

namespace platform {

/// Window class of the program's main window. ShellRun and the end-to-end tests find the main
/// window by it, so it never changes.
inline constexpr char kMainWindowClass[] = "TForm1";

/// The application title for the executable at `executable_path`: its file name without the
/// folder, cut in front of the first full stop, the letters A to Z after the first character in
/// lower case and every other byte as it is. "C:\\GAMES\\START.EXE" gives "Start". Raises nothing
/// but std::bad_alloc.
std::string ApplicationTitle(std::string_view executable_path);

/// The text of the default error box for an error `message`: a full stop is appended when the
/// message is not empty and its last byte is above 46 ('.'). Raises nothing but std::bad_alloc.
std::string ErrorBoxText(std::string_view message);

/// Position and size in pixels, relative to the parent's client area for a control.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

/// Owns a handle of type `Pointer` and hands it to `Release` when it goes.
template <typename Pointer, typename Release>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(Pointer handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  // The old handle is released while this still holds it: a window being destroyed is still
  // known to its owner while it answers its last messages.
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      if (handle_ != nullptr) Release{}(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() {
    if (handle_ != nullptr) Release{}(handle_);
  }

  /// The handle, or null. Raises nothing.
  Pointer get() const { return handle_; }

 private:
  Pointer handle_ = nullptr;
};

struct DestroyWindowHandle {
  void operator()(HWND__* window) const;
};
struct DeleteFontHandle {
  void operator()(HFONT__* font) const;
};
struct FreeModuleHandle {
  void operator()(HINSTANCE__* module) const;
};

/// Owns a window: destroys it when it goes.
using WindowHandle = OwnedHandle<HWND__*, DestroyWindowHandle>;
/// Owns a GDI font: deletes it when it goes.
using FontHandle = OwnedHandle<HFONT__*, DeleteFontHandle>;
/// Holds a reference to a loaded library module: frees it when it goes.
using ModuleHandle = OwnedHandle<HINSTANCE__*, FreeModuleHandle>;

/// Joins this thread to a single-threaded COM apartment for its lifetime, as the shell's
/// ShellExecuteA asks of its callers. A refused join is not fatal: the shell still starts
/// plain programs. Raises nothing.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool joined_ = false;
};

/// Takes the program's folder and the current folder out of the places where libraries are
/// looked for, so that a DLL dropped into a game folder that anyone can write to is never
/// loaded in place of a system one. Where the system cannot (Windows 7 without its update
/// KB2533623) nothing changes. Call it first thing. Raises nothing.
void RestrictLibrarySearchToSystem();

class Form;

/// What raised an event: handlers receive it and may ignore it.
class Component {
 public:
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

 protected:
  Component() = default;
  ~Component() = default;
};

using Handler = std::function<void(Component& sender)>;

/// The application object: its title, the message loop, termination and the two message
/// boxes. One per run, a local of the program entry. Its window owns every form: it carries
/// the program's taskbar entry under the title, while the forms' title bars show their
/// captions. It is never seen itself and hands its activation on to the main form.
class Application {
 public:
  /// Derives the title from the executable's name. The common controls are loaded by the first
  /// list, so a run that builds none never pays for them. Raises nothing but std::bad_alloc.
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// The caption of every message box; see ApplicationTitle. Raises nothing.
  const std::string& Title() const { return title_; }

  /// Shows `main_form` and the taskbar entry (maximised or minimised when the process was
  /// started so), then takes and dispatches messages until termination is asked for or the
  /// loop takes a quit message. Tab and Shift+Tab move the focus between the form's controls.
  /// Raises nothing.
  void Run(Form& main_form);

  /// The window that owns the forms, built on first use. Raises std::runtime_error when the
  /// system refuses it.
  HWND__* Window();

  /// Asks the loop to end. The caller runs on to its own end; the loop ends once the message
  /// it is dispatching has been handled. Raises nothing.
  void Terminate();
  /// True once Terminate has been called. Raises nothing.
  bool Terminated() const { return terminated_; }

  /// The program's message box: modal to all of the program's windows, centred on the screen,
  /// the title as caption, no icon, one OK button. Returns once the user closes it. Raises
  /// nothing.
  void ShowMessage(std::string_view text) const;

  /// The default error box: the title as caption, the error icon, one OK button, the text as
  /// ErrorBoxText gives it. Raises nothing.
  void ShowError(std::string_view message) const;

  /// Runs `handler` and shows whatever it raises in the default error box, so that no C++
  /// exception ever unwinds into the system's frames. Raises nothing.
  void Guard(const std::function<void()>& handler) const noexcept;

 private:
  friend struct ApplicationProcedure;
  HWND__* BoxOwner() const;
  bool ActivateMainForm();
  void ShowBox(const std::string& text, unsigned icon) const;
  std::intptr_t HandleMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  std::string title_;
  bool terminated_ = false;
  HWND__* main_window_ = nullptr;  // the form Run shows, which the activation is handed to
  bool minimised_ = false;
  WindowHandle window_;
};

/// What a form looks like when it is built: the sizes as laid out at `designed_dpi` with a
/// font whose digit zero was `designed_text_height` pixels high.
struct FormDefinition {
  std::string caption;
  Bounds bounds;  // outer size, frame and title bar included; centred when first shown
  std::string font_name;
  int font_height = 0;  // negative: the character height in pixels, as in a LOGFONT
  int designed_dpi = 96;
  int designed_text_height = 13;
  int icon_resource = 0;  // 0: the system's default application icon
};

/// A top-level window with a sizeable frame and button-face colour, owned by the application's
/// window. It is built hidden by Create and destroyed with the object. Closing it from its
/// frame or system menu asks the application to terminate; minimising it minimises the
/// application. Its font, its outer size and its controls follow the density of the display
/// it is on, also when it moves to a monitor of another density.
class Form : public Component {
 public:
  explicit Form(Application& application) : application_(application) {}
  ~Form();

  /// The application the form belongs to, and its window (null before Create). Raise nothing.
  Application& application() const { return application_; }
  HWND__* handle() const { return window_.get(); }

  /// Builds the window, hidden, with the font scaled to its display's density and the outer
  /// size scaled as its controls will be. Raises std::runtime_error when the system refuses
  /// the window or the font.
  void Create(const FormDefinition& definition);

  /// Runs the creation handler once the form and all its controls exist; whatever it raises is
  /// shown in the default error box and the form lives on. Raises nothing.
  void FireCreate(const Handler& on_create);

  /// Shows the form with a ShowWindow command; the first time it is centred on the screen
  /// first. Raises nothing.
  void Show(int show_command);

  /// Design bounds at this display's text height. Raises nothing.
  Bounds Scaled(Bounds designed) const;
  /// The font the form's controls take. Raises nothing.
  HFONT__* font() const { return font_.get(); }
  /// A fresh identifier for a control of this form, which the form lays out at `designed`
  /// bounds, scaled, whenever the density changes. Raises nothing but std::bad_alloc.
  int AddControl(Bounds designed);
  /// The density the form is laid out for, in pixels per inch. Raises nothing.
  int Dpi() const { return dpi_; }

  /// Takes away the frame and title bar. Raises nothing.
  void SetBorderStyleNone();
  /// Outer width and height in pixels. Raise nothing.
  void SetWidth(int width);
  void SetHeight(int height);
  /// The outer width and height in pixels, 0 before Create. Raise nothing.
  int Width() const;
  int Height() const;

 private:
  friend struct FormProcedure;
  std::intptr_t HandleMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);
  void Centre();
  struct Font {
    FontHandle handle;
    int text_height;  // of the digit zero, in pixels
  };
  Font MakeFont(int dpi) const;
  void ChangeDpi(int dpi, const tagRECT& suggested);

  struct Control {
    int id;
    Bounds designed;
  };
  Application& application_;
  WindowHandle window_;
  FontHandle font_;
  FormDefinition definition_;
  int dpi_ = 96;
  int text_height_ = 13;
  HWND__* focus_ = nullptr;  // the control that had the focus when the form was left
  std::vector<Control> controls_;
  bool shown_ = false;
};

/// A list of texts with a check box each: a report-view list view with one column and no
/// header, so screen readers get each item's name and check state. The list keeps the texts
/// and check states itself and the list view asks for what it shows, so filling it costs
/// little per item. A press on a check box, or Space on the current item, toggles it; every
/// press counts, double clicks included.
class CheckList : public Component {
 public:
  CheckList() = default;

  /// Loads the common controls (the list holds them for as long as it lives) and builds the
  /// list on `parent` at the designed `bounds`. Raises std::runtime_error when the system
  /// cannot load them or refuses the control.
  void Create(Form& parent, Bounds bounds);
  /// The list view (null before Create). Raises nothing.
  HWND__* handle() const { return window_.get(); }

  /// Adds `text` unchecked after the last item; inside an UpdateScope the list view learns of
  /// it when the scope ends. Raises std::runtime_error when the list view refuses the new
  /// count, std::bad_alloc when memory runs out.
  void Append(const std::string& text);
  /// The number of items the list view shows. Raises nothing.
  int Count() const;
  /// The full text of item `index` (from 0) as it was appended, NUL bytes included; empty for
  /// an index out of range. Asks the list view nothing, so a walk over many items stays fast.
  /// Raises nothing but std::bad_alloc.
  std::string Text(int index) const;
  /// True only when item `index` is checked; false for an index out of range. Asks the list
  /// view nothing. Raises nothing.
  bool Checked(int index) const;

  /// Redrawing is off while one lives, and the list view learns the new item count once at
  /// its end, so many Appends stay fast. Raises nothing.
  class UpdateScope {
   public:
    explicit UpdateScope(CheckList& list);
    ~UpdateScope();
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    CheckList& list_;
  };

 private:
  friend class Form;
  friend struct CheckListProcedure;
  void FitColumn();
  bool PublishCount();
  void Toggle(int index);
  int Find(std::string_view wanted, int start, unsigned flags) const;
  std::intptr_t Notify(std::intptr_t lparam);

  struct Item {
    std::string text;
    bool checked = false;
  };
  ModuleHandle common_controls_;  // first, so the list view's code outlives the list view
  // A deque grows without moving what it holds: under Wine every fresh page of memory costs some
  // 10 us, and the copies a growing vector makes of 100 000 items would touch 10 MB of them.
  std::deque<Item> items_;
  int open_scopes_ = 0;
  WindowHandle window_;  // last, so the list view goes while the texts it asks for still exist
};

/// A push button that raises OnClick when pressed with the mouse or from the keyboard.
class Button : public Component {
 public:
  Button() = default;
  ~Button();

  /// Builds the button on `parent` at the designed `bounds`. Raises std::runtime_error when
  /// the system refuses the control.
  void Create(Form& parent, std::string_view caption, Bounds bounds);
  /// The button's window (null before Create). Raises nothing.
  HWND__* handle() const { return window_.get(); }

  Handler OnClick;

 private:
  WindowHandle window_;
};

/// A timer whose ticks arrive as WM_TIMER through the message loop and raise OnTimer.
class Timer : public Component {
 public:
  Timer() = default;

  /// Builds the hidden window that receives the ticks. Raises std::runtime_error when the
  /// system refuses it.
  void Create(Application& application);

  /// The interval last set, in milliseconds; 0 when stopped. Raises nothing.
  unsigned Interval() const { return interval_; }
  /// Records `milliseconds` (only after Create). The same value as before changes nothing, so a
  /// pending tick is neither cancelled nor postponed; 0 stops the timer; any other value restarts
  /// it. Raises std::runtime_error("Not enough timers available") when the system refuses the
  /// timer; the value stays recorded.
  void SetInterval(unsigned milliseconds);

  Handler OnTimer;

 private:
  friend struct TimerProcedure;
  void Tick();

  Application* application_ = nullptr;
  WindowHandle window_;
  unsigned interval_ = 0;
};

}  // namespace platform
