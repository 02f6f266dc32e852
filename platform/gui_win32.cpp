#include "platform/gui.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

constexpr char kApplicationWindowClass[] = "PelmoranApplication";
constexpr char kTimerWindowClass[] = "PelmoranTimer";
constexpr char kButtonProperty[] = "Pelmoran.Button";
constexpr char kCheckListProperty[] = "Pelmoran.CheckList";
constexpr UINT_PTR kTimerId = 1;
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which Enter and Esc send

HINSTANCE ThisModule() { return GetModuleHandleA(nullptr); }

[[noreturn]] void RaiseLastError(const char* what) {
  throw std::runtime_error(std::string(what) + " failed with system error " +
                           std::to_string(GetLastError()));
}

void RegisterClassOnce(const char* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(ThisModule(), name, &existing)) return;
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ThisModule();
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = name;
  if (RegisterClassExA(&window_class) == 0) RaiseLastError("RegisterClassExA");
}

std::string ModulePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The screen's device context for as long as it lives.
class ScreenContext {
 public:
  ScreenContext() : context_(GetDC(nullptr)) {}
  ~ScreenContext() { ReleaseDC(nullptr, context_); }
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;
  HDC get() const { return context_; }

 private:
  HDC context_;
};

int ScaleBy(int value, int numerator, int denominator) {
  return MulDiv(value, numerator, denominator);
}

// A function of a system library that Windows 7 may lack, looked up when it is needed rather
// than imported, so that the program still starts there. Null when the system has none.
template <typename Function>
Function SystemFunction(const char* library, const char* name) {
  const HMODULE module = GetModuleHandleA(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The LOAD_LIBRARY_SEARCH flags are understood wherever SetDefaultDllDirectories exists.
bool SystemSearchAvailable() {
  return SystemFunction<BOOL(WINAPI*)(DWORD)>("kernel32.dll", "SetDefaultDllDirectories") !=
         nullptr;
}

// A system library by its bare name: with the manifest's activation context that is still the
// common controls 6 for comctl32.dll, never a copy in the program's or the current folder.
HMODULE LoadSystemLibrary(const char* name) {
  if (SystemSearchAvailable()) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadLibraryA(name);
}

// The density of the monitor `window` is on; the system's where Windows knows only that one.
int DpiOf(HWND window) {
  const auto for_window = SystemFunction<UINT(WINAPI*)(HWND)>("user32.dll", "GetDpiForWindow");
  if (for_window != nullptr) {
    const UINT dpi = for_window(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  ScreenContext screen;
  return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

}  // namespace

std::string ApplicationTitle(std::string_view executable_path) {
  std::string title(executable_path.substr(FolderPart(executable_path).size()));
  title.resize(std::min(title.find('.'), title.size()));
  if (title.empty()) return title;
  // Only A to Z are folded, as everywhere in the program. CharNextA steps over whole
  // double-byte characters, whose second byte may well lie in the range of A to Z.
  char* const end = title.data() + title.size();
  for (char* at = CharNextA(title.data()); at < end;) {
    char* const next = CharNextA(at);
    if (next == at + 1 && *at >= 'A' && *at <= 'Z') *at = static_cast<char>(*at - 'A' + 'a');
    if (next == at) break;
    at = next;
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void RestrictLibrarySearchToSystem() {
  const auto set_directories =
      SystemFunction<BOOL(WINAPI*)(DWORD)>("kernel32.dll", "SetDefaultDllDirectories");
  if (set_directories != nullptr && set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it the current folder at least is taken out of the search.
  SetDllDirectoryA("");
}

void DestroyWindowHandle::operator()(HWND window) const { DestroyWindow(window); }

void DeleteFontHandle::operator()(HFONT font) const { DeleteObject(font); }

void FreeModuleHandle::operator()(HMODULE module) const { FreeLibrary(module); }

ComApartment::ComApartment()
    : joined_(
          SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComApartment::~ComApartment() {
  if (joined_) CoUninitialize();
}

// ---------------------------------------------------------------------------------------------
// Application

Application::Application() : title_(ApplicationTitle(ModulePath())) {}

void Application::Run(Form& main_form) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = SW_SHOWNORMAL;
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 &&
      (startup.wShowWindow == SW_SHOWMAXIMIZED || startup.wShowWindow == SW_SHOWMINNOACTIVE)) {
    show = startup.wShowWindow;
  }
  // The taskbar entry comes after the form, which is then the first window of the program
  // that anything looking for it meets. Minimised, the application's window hides the form.
  main_window_ = main_form.handle();
  main_form.Show(show == SW_SHOWMINNOACTIVE ? SW_SHOWNOACTIVATE : show);
  if (window_.get() != nullptr) {
    ShowWindow(window_.get(), show == SW_SHOWMINNOACTIVE ? SW_SHOWMINNOACTIVE : SW_SHOWNA);
  }

  MSG message;
  while (!terminated_) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!IsDialogMessageA(main_form.handle(), &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  main_window_ = nullptr;
}

struct ApplicationProcedure {
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      static_cast<Application*>(create->lpCreateParams)->window_ = WindowHandle(window);
    }
    auto* application = reinterpret_cast<Application*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    if (application == nullptr) return DefWindowProcA(window, message, wparam, lparam);
    return application->HandleMessage(message, wparam, lparam);
  }
};

HWND Application::Window() {
  if (window_.get() != nullptr) return window_.get();
  RegisterClassOnce(kApplicationWindowClass, &ApplicationProcedure::Procedure, nullptr);
  // Windows gives a taskbar entry only to a visible window: this one is visible once Run has
  // started, but of no size and just above the top edge of the main screen, so that it is never
  // seen, even where a window of no size is drawn as a dot. The style gives the entry its menu.
  // The window procedure takes ownership of the handle at WM_NCCREATE.
  const HWND window = CreateWindowExA(
      0, kApplicationWindowClass, title_.c_str(),
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
      GetSystemMetrics(SM_CXSCREEN) / 2, -1, 0, 0, nullptr, nullptr, ThisModule(), this);
  if (window == nullptr) RaiseLastError("CreateWindowExA(PelmoranApplication)");
  return window;
}

std::intptr_t Application::HandleMessage(unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
  const HWND window = window_.get();
  switch (message) {
    case WM_SETFOCUS:
      // Activated from its taskbar entry or by Alt+Tab: the main form takes over.
      if (ActivateMainForm()) return 0;
      break;
    case WM_SIZE:
      // Minimised, from the taskbar or by the form's own button, the program's windows go with
      // it, and come back when it is restored. Windows does this itself; not every system that
      // runs the program does.
      if (wparam == SIZE_MINIMIZED) {
        minimised_ = true;
        ShowOwnedPopups(window, FALSE);
      } else if (wparam == SIZE_RESTORED && minimised_) {
        minimised_ = false;
        ShowOwnedPopups(window, TRUE);
        const HWND active = GetActiveWindow();
        if (active == nullptr || active == window) ActivateMainForm();
      }
      break;
    case WM_CLOSE:
      // "Close window" on the taskbar entry ends the program as the form's own close does.
      Terminate();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A WM_QUIT posted here would end the next message box's own loop at once, so the request is
// only recorded and the main loop stops after the handler that made it has returned.
void Application::Terminate() { terminated_ = true; }

// The main form, and with it the control that had the focus; or the box it shows, while one
// is shown.
bool Application::ActivateMainForm() {
  const HWND main = BoxOwner();
  if (main == nullptr || !IsWindowVisible(main)) return false;
  if (IsWindowEnabled(main)) {
    SetFocus(main);
    return true;
  }
  const HWND box = GetWindow(main, GW_ENABLEDPOPUP);
  if (box == nullptr) return false;
  SetActiveWindow(box);
  return true;
}

// Once the loop runs, boxes belong to the main form: when one closes, the system gives the
// activation back to it, and with it the focus to its control. Before, there is no form to see.
HWND Application::BoxOwner() const {
  return main_window_ != nullptr && IsWindow(main_window_) ? main_window_ : nullptr;
}

void Application::ShowBox(const std::string& text, unsigned icon) const {
  MessageBoxA(BoxOwner(), text.c_str(), title_.c_str(), MB_OK | MB_TASKMODAL | icon);
}

void Application::ShowMessage(std::string_view text) const { ShowBox(std::string(text), 0); }

void Application::ShowError(std::string_view message) const {
  ShowBox(ErrorBoxText(message), MB_ICONERROR);
}

// The 32-bit runtime cannot unwind through the system's frames: every handler runs in here.
void Application::Guard(const std::function<void()>& handler) const noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error.what());
  } catch (...) {
    ShowError("Unexpected error");
  }
}

// ---------------------------------------------------------------------------------------------
// Form

struct FormProcedure {
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      static_cast<Form*>(create->lpCreateParams)->window_ = WindowHandle(window);
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcA(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return form->HandleMessage(message, wparam, lparam);
  }
};

Form::~Form() {
  // Destroy the window while the font and the rest of the form still exist.
  window_ = WindowHandle();
}

Form::Font Form::MakeFont(int dpi) const {
  FontHandle font(CreateFontA(ScaleBy(definition_.font_height, dpi, definition_.designed_dpi), 0, 0,
                              0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, definition_.font_name.c_str()));
  if (font.get() == nullptr) RaiseLastError("CreateFontA");
  ScreenContext screen;
  const HGDIOBJ previous = SelectObject(screen.get(), font.get());
  SIZE zero{};
  GetTextExtentPoint32A(screen.get(), "0", 1, &zero);
  SelectObject(screen.get(), previous);
  const int text_height =
      zero.cy > 0 ? static_cast<int>(zero.cy) : definition_.designed_text_height;
  return {std::move(font), text_height};
}

void Form::Create(const FormDefinition& definition) {
  RegisterClassOnce(kMainWindowClass, &FormProcedure::Procedure,
                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  definition_ = definition;

  const Bounds& outer = definition.bounds;
  // Owned by the application's window, which carries the taskbar entry instead of this one.
  // The window procedure takes ownership of the handle at WM_NCCREATE.
  if (CreateWindowExA(WS_EX_CONTROLPARENT, kMainWindowClass, definition.caption.c_str(),
                      WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, outer.left, outer.top, outer.width,
                      outer.height, application_.Window(), nullptr, ThisModule(),
                      this) == nullptr) {
    RaiseLastError("CreateWindowExA");
  }
  // The font is made for the monitor the window is on. The outer size grows with the text as
  // the controls will, so that the client area holds them with the margins they were laid out
  // with; at the designed density nothing changes.
  dpi_ = DpiOf(handle());
  Font font = MakeFont(dpi_);
  font_ = std::move(font.handle);
  text_height_ = font.text_height;
  const Bounds size = Scaled({0, 0, outer.width, outer.height});
  if (size.width != outer.width || size.height != outer.height) {
    SetWindowPos(handle(), nullptr, 0, 0, size.width, size.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (definition.icon_resource != 0) {
    const auto resource = MAKEINTRESOURCEA(definition.icon_resource);
    const auto load = [&](int width_metric, int height_metric) {
      return reinterpret_cast<LPARAM>(LoadImageA(ThisModule(), resource, IMAGE_ICON,
                                                 GetSystemMetrics(width_metric),
                                                 GetSystemMetrics(height_metric), LR_SHARED));
    };
    // The application's window shows them on the taskbar and in Alt+Tab.
    for (const HWND window : {handle(), application_.Window()}) {
      SendMessageA(window, WM_SETICON, ICON_BIG, load(SM_CXICON, SM_CYICON));
      SendMessageA(window, WM_SETICON, ICON_SMALL, load(SM_CXSMICON, SM_CYSMICON));
    }
  }
}

void Form::ChangeDpi(int dpi, const RECT& suggested) {
  // Built first: should the system refuse the font, the form keeps its old look whole.
  Font font = MakeFont(dpi);
  const FontHandle previous = std::exchange(font_, std::move(font.handle));
  dpi_ = dpi;
  text_height_ = font.text_height;
  SetWindowPos(handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  for (const Control& control : controls_) {
    const HWND child = GetDlgItem(handle(), control.id);
    if (child == nullptr) continue;  // a control that has gone before the form
    const Bounds at = Scaled(control.designed);
    SetWindowPos(child, nullptr, at.left, at.top, at.width, at.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  }
}  // the previous font goes once no control uses it

void Form::FireCreate(const Handler& on_create) {
  if (on_create) application_.Guard([&] { on_create(*this); });
}

Bounds Form::Scaled(Bounds designed) const {
  const int designed_height = definition_.designed_text_height;
  if (text_height_ == designed_height || designed_height <= 0) return designed;
  const auto scale = [&](int value) { return ScaleBy(value, text_height_, designed_height); };
  return {scale(designed.left), scale(designed.top), scale(designed.width), scale(designed.height)};
}

int Form::AddControl(Bounds designed) {
  const int id = kFirstControlId + static_cast<int>(controls_.size());
  controls_.push_back({id, designed});
  return id;
}

void Form::Show(int show_command) {
  if (!shown_) {
    shown_ = true;
    Centre();
  }
  ShowWindow(handle(), show_command);
}

void Form::Centre() {
  RECT outer{};
  GetWindowRect(handle(), &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  SetWindowPos(handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetBorderStyleNone() {
  LONG_PTR style = GetWindowLongPtrA(handle(), GWL_STYLE);
  style &= ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX);
  SetWindowLongPtrA(handle(), GWL_STYLE, style | WS_POPUP);
  LONG_PTR extended = GetWindowLongPtrA(handle(), GWL_EXSTYLE);
  extended &= ~static_cast<LONG_PTR>(WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME);
  SetWindowLongPtrA(handle(), GWL_EXSTYLE, extended);
  SetWindowPos(handle(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Form::SetWidth(int width) {
  RECT outer{};
  GetWindowRect(handle(), &outer);
  SetWindowPos(handle(), nullptr, 0, 0, width, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetHeight(int height) {
  RECT outer{};
  GetWindowRect(handle(), &outer);
  SetWindowPos(handle(), nullptr, 0, 0, outer.right - outer.left, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::Width() const {
  RECT outer{};
  GetWindowRect(handle(), &outer);
  return outer.right - outer.left;
}

int Form::Height() const {
  RECT outer{};
  GetWindowRect(handle(), &outer);
  return outer.bottom - outer.top;
}

std::intptr_t Form::HandleMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  const HWND window = handle();
  switch (message) {
    case WM_COMMAND: {
      const auto control = reinterpret_cast<HWND>(lparam);
      if (control == nullptr || HIWORD(wparam) != BN_CLICKED) break;
      auto* button = static_cast<Button*>(GetPropA(control, kButtonProperty));
      if (button == nullptr) break;
      application_.Guard([button] {
        if (button->OnClick) button->OnClick(*button);
      });
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      auto* list = static_cast<CheckList*>(GetPropA(header->hwndFrom, kCheckListProperty));
      if (list != nullptr) return list->Notify(lparam);
      break;
    }
    case WM_CLOSE:
      // The window stays until the program entry destroys it after the loop.
      application_.Terminate();
      return 0;
    case WM_SYSCOMMAND:
      // The application's window carries the taskbar entry, so it is the one that minimises;
      // the system hides this form with it and shows it again when it is restored.
      if ((wparam & 0xFFF0) == SC_MINIMIZE) {
        const HWND owner = GetWindow(window, GW_OWNER);
        if (owner != nullptr) {
          ShowWindow(owner, SW_MINIMIZE);
          return 0;
        }
      }
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another density: the system suggests the new outer rectangle.
      const RECT suggested = *reinterpret_cast<const RECT*>(lparam);
      application_.Guard([&] { ChangeDpi(HIWORD(wparam), suggested); });
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) focus_ = focus;
      }
      break;
    case WM_SETFOCUS: {
      // Like a dialog: the focus goes on to the control that had it, at first the first one.
      HWND target = focus_;
      if (target == nullptr || !IsWindow(target) || !IsChild(window, target)) {
        target = GetNextDlgTabItem(window, nullptr, FALSE);
      }
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// CheckList

namespace {

// Case-blind in the system's way, as the list view's own type-ahead search compares.
bool SameIgnoringCase(const char* left, const char* right, std::size_t length) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, left, static_cast<int>(length), right,
                        static_cast<int>(length)) == CSTR_EQUAL;
}

}  // namespace

// The list view's own procedure is kept in its GWLP_USERDATA. A plain subclass: under Wine a
// comctl32 SetWindowSubclass makes every message twenty times slower.
struct CheckListProcedure {
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_USERDATA));
    auto* list = static_cast<CheckList*>(GetPropA(window, kCheckListProperty));
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        if (list != nullptr) {
          LVHITTESTINFO hit{};
          hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
          const auto index = static_cast<int>(
              CallWindowProcA(original, window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
          if (index >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0) list->Toggle(index);
        }
        // The second press of a double click is a press like any other. Left to the list view
        // it would activate the item instead.
        return CallWindowProcA(original, window, WM_LBUTTONDOWN, wparam, lparam);
      }
      case WM_KEYDOWN:
        if (wparam == VK_SPACE && list != nullptr) {
          const auto focused = static_cast<int>(CallWindowProcA(
              original, window, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
          if (focused >= 0) list->Toggle(focused);
        }
        break;
      case WM_SIZE: {
        // Laid out anew for another density: the one column still spans the list.
        const LRESULT result = CallWindowProcA(original, window, message, wparam, lparam);
        if (list != nullptr) list->FitColumn();
        return result;
      }
      case WM_NCDESTROY:
        RemovePropA(window, kCheckListProperty);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        break;
      default:
        break;
    }
    return CallWindowProcA(original, window, message, wparam, lparam);
  }
};

void CheckList::Create(Form& parent, Bounds bounds) {
  // Loaded here rather than imported, so that a run without a list never loads them: under Wine
  // the load alone costs a start some 20 ms. The manifest's activation context makes this the
  // version 6 library, as the import was.
  common_controls_ = ModuleHandle(LoadSystemLibrary("comctl32.dll"));
  if (common_controls_.get() == nullptr) RaiseLastError("LoadLibraryExA(comctl32.dll)");
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init = reinterpret_cast<InitFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(common_controls_.get(), "InitCommonControlsEx")));
  // A refusal shows up as an error when the list view is created.
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  if (init != nullptr) init(&controls);

  const Bounds at = parent.Scaled(bounds);
  window_ = WindowHandle(
      CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER |
                          LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                      at.left, at.top, at.width, at.height, parent.handle(),
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.AddControl(bounds))),
                      ThisModule(), nullptr));
  if (window_.get() == nullptr) RaiseLastError("CreateWindowExA(SysListView32)");
  // The form hands the list view's questions to this object by this property.
  if (!SetPropA(handle(), kCheckListProperty, this)) RaiseLastError("SetPropA");
  SendMessageA(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(parent.font()), FALSE);
  SendMessageA(handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_LABELTIP,
               LVS_EX_CHECKBOXES | LVS_EX_LABELTIP);
  // Without it an owner-data list view answers LVM_GETITEMSTATE, for other programs and
  // screen readers too, with no check state at all instead of asking for it.
  SendMessageA(handle(), LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
  LVCOLUMNA column{};
  column.mask = LVCF_WIDTH;
  if (SendMessageA(handle(), LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)) == -1) {
    RaiseLastError("LVM_INSERTCOLUMNA");
  }
  FitColumn();
  SetWindowLongPtrA(handle(), GWLP_USERDATA, GetWindowLongPtrA(handle(), GWLP_WNDPROC));
  SetWindowLongPtrA(handle(), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(&CheckListProcedure::Procedure));
}

void CheckList::FitColumn() {
  RECT client{};
  GetClientRect(handle(), &client);
  SendMessageA(handle(), LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(client.right - client.left, 0));
}

bool CheckList::PublishCount() {
  return SendMessageA(handle(), LVM_SETITEMCOUNT, items_.size(),
                      LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL) != 0;
}

void CheckList::Append(const std::string& text) {
  items_.push_back({text, false});
  if (open_scopes_ == 0 && !PublishCount()) {
    items_.pop_back();
    throw std::runtime_error("The list refused an item");
  }
}

int CheckList::Count() const {
  return static_cast<int>(SendMessageA(handle(), LVM_GETITEMCOUNT, 0, 0));
}

std::string CheckList::Text(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return {};
  return items_[index].text;
}

bool CheckList::Checked(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < items_.size() && items_[index].checked;
}

void CheckList::Toggle(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
  items_[index].checked = !items_[index].checked;
  SendMessageA(handle(), LVM_REDRAWITEMS, index, index);
  // What the list view announces itself when it keeps the state: screen readers follow it.
  NotifyWinEvent(EVENT_OBJECT_STATECHANGE, handle(), OBJID_CLIENT, index + 1);
}

int CheckList::Find(std::string_view wanted, int start, unsigned flags) const {
  const int count = static_cast<int>(items_.size());
  const bool prefix = (flags & LVFI_PARTIAL) != 0;
  const auto matches = [&](int index) {
    const std::string& text = items_[index].text;
    if (prefix ? text.size() < wanted.size() : text.size() != wanted.size()) return false;
    return SameIgnoringCase(text.data(), wanted.data(), wanted.size());
  };
  start = std::clamp(start, 0, count);
  for (int index = start; index < count; ++index) {
    if (matches(index)) return index;
  }
  if ((flags & LVFI_WRAP) != 0) {
    for (int index = 0; index < start; ++index) {
      if (matches(index)) return index;
    }
  }
  return -1;
}

std::intptr_t CheckList::Notify(std::intptr_t lparam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lparam);
  switch (header->code) {
    case LVN_GETDISPINFOA: {
      LVITEMA& item = reinterpret_cast<NMLVDISPINFOA*>(lparam)->item;
      if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= items_.size()) return 0;
      const Item& shown = items_[item.iItem];
      if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        const std::size_t length =
            std::min(shown.text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
        std::memcpy(item.pszText, shown.text.data(), length);
        item.pszText[length] = '\0';
      }
      if ((item.mask & LVIF_STATE) != 0) {
        item.state =
            (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(shown.checked ? 2 : 1);
      }
      return 0;
    }
    case LVN_ODFINDITEMA: {
      const auto* find = reinterpret_cast<const NMLVFINDITEMA*>(lparam);
      if ((find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find->lvfi.psz == nullptr) {
        return -1;
      }
      return Find(find->lvfi.psz, find->iStart, find->lvfi.flags);
    }
    case LVN_ODFINDITEMW: {
      // Wine's list view asks for its type-ahead search in UTF-16 whatever the parent takes.
      const auto* find = reinterpret_cast<const NMLVFINDITEMW*>(lparam);
      if ((find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find->lvfi.psz == nullptr) {
        return -1;
      }
      char wanted[2 * MAX_PATH];
      const int length = WideCharToMultiByte(CP_ACP, 0, find->lvfi.psz, -1, wanted, sizeof wanted,
                                             nullptr, nullptr);
      if (length <= 0) return -1;
      return Find(std::string_view(wanted, length - 1), find->iStart, find->lvfi.flags);
    }
    default:
      return 0;
  }
}

CheckList::UpdateScope::UpdateScope(CheckList& list) : list_(list) {
  ++list_.open_scopes_;
  SendMessageA(list_.handle(), WM_SETREDRAW, FALSE, 0);
}

CheckList::UpdateScope::~UpdateScope() {
  // A count the list view refuses cannot be raised from here: the items it does not show go.
  if (--list_.open_scopes_ == 0 && !list_.PublishCount()) {
    list_.items_.resize(static_cast<std::size_t>(std::max(0, list_.Count())));
  }
  SendMessageA(list_.handle(), WM_SETREDRAW, TRUE, 0);
  list_.FitColumn();
  InvalidateRect(list_.handle(), nullptr, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Button

void Button::Create(Form& parent, std::string_view caption, Bounds bounds) {
  const Bounds at = parent.Scaled(bounds);
  const std::string text(caption);
  window_ = WindowHandle(CreateWindowExA(
      0, WC_BUTTONA, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, at.left,
      at.top, at.width, at.height, parent.handle(),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.AddControl(bounds))), ThisModule(),
      nullptr));
  if (window_.get() == nullptr) RaiseLastError("CreateWindowExA(Button)");
  SendMessageA(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(parent.font()), FALSE);
  // The form finds the button behind a BN_CLICKED by this property.
  if (!SetPropA(handle(), kButtonProperty, this)) RaiseLastError("SetPropA");
}

Button::~Button() {
  if (handle() != nullptr) RemovePropA(handle(), kButtonProperty);
}

// ---------------------------------------------------------------------------------------------
// Timer

struct TimerProcedure {
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* timer = reinterpret_cast<Timer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (timer != nullptr && message == WM_TIMER && wparam == kTimerId) {
      timer->Tick();
      return 0;
    }
    if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return DefWindowProcA(window, message, wparam, lparam);
  }
};

void Timer::Create(Application& application) {
  application_ = &application;
  RegisterClassOnce(kTimerWindowClass, &TimerProcedure::Procedure, nullptr);
  // A message-only window: it receives the ticks and is never seen.
  window_ = WindowHandle(CreateWindowExA(0, kTimerWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, ThisModule(), this));
  if (window_.get() == nullptr) RaiseLastError("CreateWindowExA(PelmoranTimer)");
}

void Timer::SetInterval(unsigned milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  KillTimer(window_.get(), kTimerId);
  if (milliseconds != 0 && SetTimer(window_.get(), kTimerId, milliseconds, nullptr) == 0) {
    throw std::runtime_error("Not enough timers available");
  }
}

void Timer::Tick() {
  application_->Guard([this] {
    if (OnTimer) OnTimer(*this);
  });
}

}  // namespace platform
