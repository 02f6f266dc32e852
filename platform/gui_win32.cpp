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

}  // namespace

std::string ApplicationTitle(std::string_view executable_path) {
  std::string title(executable_path.substr(FolderPart(executable_path).size()));
  title.resize(std::min(title.find('.'), title.size()));
  if (title.empty()) return title;
  // CharNextA steps over a whole double-byte first character.
  char* rest = CharNextA(title.data());
  CharLowerBuffA(rest, static_cast<DWORD>(title.data() + title.size() - rest));
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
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
  main_form.Show(show);

  MSG message;
  while (!terminated_) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!IsDialogMessageA(main_form.handle(), &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

// A WM_QUIT posted here would end the next message box's own loop at once, so the request is
// only recorded and the main loop stops after the handler that made it has returned.
void Application::Terminate() { terminated_ = true; }

void Application::ShowMessage(std::string_view text) const {
  const std::string body(text);
  MessageBoxA(nullptr, body.c_str(), title_.c_str(), MB_OK | MB_TASKMODAL);
}

void Application::ShowError(std::string_view message) const {
  const std::string body = ErrorBoxText(message);
  MessageBoxA(nullptr, body.c_str(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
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

void Form::Create(const FormDefinition& definition) {
  RegisterClassOnce(kMainWindowClass, &FormProcedure::Procedure,
                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

  ScreenContext screen;
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  font_ = FontHandle(CreateFontA(ScaleBy(definition.font_height, dpi, definition.designed_dpi), 0,
                                 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, definition.font_name.c_str()));
  if (font_.get() == nullptr) RaiseLastError("CreateFontA");
  const HGDIOBJ previous = SelectObject(screen.get(), font_.get());
  SIZE zero{};
  GetTextExtentPoint32A(screen.get(), "0", 1, &zero);
  SelectObject(screen.get(), previous);
  designed_text_height_ = definition.designed_text_height;
  text_height_ = zero.cy > 0 ? static_cast<int>(zero.cy) : designed_text_height_;

  const Bounds& outer = definition.bounds;
  // The window procedure takes ownership of the handle at WM_NCCREATE.
  if (CreateWindowExA(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kMainWindowClass,
                      definition.caption.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, outer.left,
                      outer.top, outer.width, outer.height, nullptr, nullptr, ThisModule(),
                      this) == nullptr) {
    RaiseLastError("CreateWindowExA");
  }
  if (definition.icon_resource != 0) {
    const auto resource = MAKEINTRESOURCEA(definition.icon_resource);
    const auto load = [&](int width_metric, int height_metric) {
      return reinterpret_cast<LPARAM>(LoadImageA(ThisModule(), resource, IMAGE_ICON,
                                                 GetSystemMetrics(width_metric),
                                                 GetSystemMetrics(height_metric), LR_SHARED));
    };
    SendMessageA(handle(), WM_SETICON, ICON_BIG, load(SM_CXICON, SM_CYICON));
    SendMessageA(handle(), WM_SETICON, ICON_SMALL, load(SM_CXSMICON, SM_CYSMICON));
  }
}

void Form::FireCreate(const Handler& on_create) {
  if (on_create) application_.Guard([&] { on_create(*this); });
}

Bounds Form::Scaled(Bounds designed) const {
  if (text_height_ == designed_text_height_) return designed;
  const auto scale = [&](int value) { return ScaleBy(value, text_height_, designed_text_height_); };
  return {scale(designed.left), scale(designed.top), scale(designed.width), scale(designed.height)};
}

int Form::NextControlId() { return kFirstControlId + controls_++; }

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
  common_controls_ = ModuleHandle(LoadLibraryA("comctl32.dll"));
  if (common_controls_.get() == nullptr) RaiseLastError("LoadLibraryA(comctl32.dll)");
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
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.NextControlId())),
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
  std::vector<char> buffer(256);
  for (;;) {
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const auto length = static_cast<std::size_t>(
        SendMessageA(handle(), LVM_GETITEMTEXTA, index, reinterpret_cast<LPARAM>(&item)));
    // A text that filled the buffer may have been cut: ask again with more room.
    if (length + 1 < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

bool CheckList::Checked(int index) const {
  const auto state = SendMessageA(handle(), LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK);
  return (static_cast<UINT>(state) & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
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
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.NextControlId())), ThisModule(),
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
