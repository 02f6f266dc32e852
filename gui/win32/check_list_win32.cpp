// The check list over an owner-data list view: the list keeps the texts and check states and
// the list view asks for what it shows, so that 100 000 names fill it at once. It answers
// presses, Space and type-to-find itself, and tells screen readers each item's state.

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/error_win32.h"
#include "platform/system_library_win32.h"
#include "gui/win32/gui_private.h"

namespace gui {
namespace {

constexpr char kCheckListProperty[] = "Pelmoran.CheckList";

// Case-blind in the system's way, as the list view's own type-ahead search compares.
bool SameIgnoringCase(const char* left, const char* right, std::size_t length) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, left, static_cast<int>(length), right,
                        static_cast<int>(length)) == CSTR_EQUAL;
}

// A system metric at `dpi`. Where Windows cannot tell for another density (before 10), the
// metric at the system's density, scaled: there no other density reaches the window anyway.
int MetricAt(int metric, int dpi) {
  const auto for_dpi =
      platform::SystemFunction<int(WINAPI*)(int, UINT)>("user32.dll", "GetSystemMetricsForDpi");
  if (for_dpi != nullptr) {
    const int value = for_dpi(metric, static_cast<UINT>(dpi));
    if (value > 0) return value;
  }
  const win32::ScreenContext screen;
  return MulDiv(GetSystemMetrics(metric), dpi, GetDeviceCaps(screen.get(), LOGPIXELSX));
}

using DestroyImageList = BOOL(WINAPI*)(HIMAGELIST);

// Owns an image list of the common controls: destroys it when it goes.
class ImageList {
 public:
  ImageList(HIMAGELIST list, DestroyImageList destroy) : list_(list), destroy_(destroy) {}
  ~ImageList() {
    if (list_ != nullptr) destroy_(list_);
  }
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  HIMAGELIST get() const { return list_; }
  HIMAGELIST Release() { return std::exchange(list_, nullptr); }

 private:
  HIMAGELIST list_;
  DestroyImageList destroy_;
};

// A bitmap in the screen's format, selected into a context of its own to draw on.
class Canvas {
 public:
  Canvas(int width, int height) : context_(CreateCompatibleDC(nullptr)) {
    const win32::ScreenContext screen;
    bitmap_ = CreateCompatibleBitmap(screen.get(), width, height);
    if (context_ != nullptr && bitmap_ != nullptr) previous_ = SelectObject(context_, bitmap_);
  }
  ~Canvas() {
    Finish();
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (context_ != nullptr) DeleteDC(context_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  /// The context to draw with; null when the system refused the canvas.
  HDC context() const { return previous_ != nullptr ? context_ : nullptr; }
  /// Ends the drawing: the bitmap, no longer selected, for an image list to copy.
  HBITMAP Finish() {
    if (previous_ != nullptr) SelectObject(context_, std::exchange(previous_, nullptr));
    return bitmap_;
  }

 private:
  HDC context_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// One check box, ticked or not, in `box`: in the theme's look where a theme is on, else in the
// classic one. The theme's functions come with the version 6 common controls, which load it.
void DrawCheckBox(HWND list, HDC context, RECT box, bool ticked, int dpi) {
  const auto open_for_dpi = platform::SystemFunction<HTHEME(WINAPI*)(HWND, LPCWSTR, UINT)>(
      "uxtheme.dll", "OpenThemeDataForDpi");
  const auto open =
      platform::SystemFunction<HTHEME(WINAPI*)(HWND, LPCWSTR)>("uxtheme.dll", "OpenThemeData");
  const auto draw =
      platform::SystemFunction<HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, const RECT*)>(
          "uxtheme.dll", "DrawThemeBackground");
  const auto close =
      platform::SystemFunction<HRESULT(WINAPI*)(HTHEME)>("uxtheme.dll", "CloseThemeData");
  HTHEME theme = nullptr;
  if (draw != nullptr && close != nullptr) {
    if (open_for_dpi != nullptr) {
      theme = open_for_dpi(list, L"BUTTON", static_cast<UINT>(dpi));
    } else if (open != nullptr) {
      theme = open(list, L"BUTTON");
    }
  }
  if (theme != nullptr) {
    const HRESULT drawn = draw(theme, context, BP_CHECKBOX,
                               ticked ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL, &box, nullptr);
    close(theme);
    if (SUCCEEDED(drawn)) return;
  }
  DrawFrameControl(context, &box, DFC_BUTTON,
                   DFCS_BUTTONCHECK | DFCS_FLAT | (ticked ? DFCS_CHECKED : 0u));
}

// Whether a press falls on the check box of the item `index` it hit: anywhere left of the
// item's label. Wine's list view finds a state image larger than 16 pixels in its top 16 rows
// only, which at 200 % leaves half of each box dead.
bool OnCheckBox(WNDPROC original, HWND window, int index, const LVHITTESTINFO& hit) {
  if ((hit.flags & LVHT_ONITEMSTATEICON) != 0) return true;
  RECT label{};
  label.left = LVIR_LABEL;
  return CallWindowProcA(original, window, LVM_GETITEMRECT, index,
                         reinterpret_cast<LPARAM>(&label)) != 0 &&
         hit.pt.x < label.left;
}

// The list view's own procedure is kept in its GWLP_USERDATA. A plain subclass: under Wine a
// comctl32 SetWindowSubclass makes every message twenty times slower.
LRESULT CALLBACK CheckListProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_USERDATA));
  CheckList::Impl* list = CheckListOf(window);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (list != nullptr) {
        LVHITTESTINFO hit{};
        hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        const auto index = static_cast<int>(
            CallWindowProcA(original, window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (index >= 0 && OnCheckBox(original, window, index, hit)) list->Toggle(index);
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
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED: {
      // The check boxes follow the new colours or theme, as the rest of the list does.
      const LRESULT result = CallWindowProcA(original, window, message, wparam, lparam);
      if (list != nullptr) list->DrawCheckBoxes(list->check_box_dpi);
      return result;
    }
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

}  // namespace

CheckList::Impl* CheckListOf(HWND window) {
  return static_cast<CheckList::Impl*>(GetPropA(window, kCheckListProperty));
}

CheckList::CheckList()
    : items_(std::make_unique<Items>()), impl_(std::make_unique<Impl>(items_->items)) {}

CheckList::~CheckList() = default;

void CheckList::Create(Form& parent, Bounds bounds) {
  Impl& self = *impl_;
  // Loaded here rather than imported, so that a run without a list never loads them: under Wine
  // the load alone costs a start some 20 ms. The manifest's activation context makes this the
  // version 6 library, as the import was.
  self.common_controls = win32::ModuleHandle(platform::LoadSystemLibrary("comctl32.dll"));
  if (self.common_controls.get() == nullptr)
    platform::RaiseLastError("LoadLibraryExA(comctl32.dll)");
  const auto init = platform::ModuleFunction<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>(
      self.common_controls.get(), "InitCommonControlsEx");
  // A refusal shows up as an error when the list view is created.
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  if (init != nullptr) init(&controls);

  self.window = win32::WindowHandle(
      win32::CreateControl(parent, WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER |
                               LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                           bounds));
  const HWND window = self.window.get();
  if (window == nullptr) platform::RaiseLastError("CreateWindowExA(SysListView32)");
  // The form hands the list view's questions to this object by this property.
  if (!SetPropA(window, kCheckListProperty, &self)) platform::RaiseLastError("SetPropA");
  SendMessageA(window, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_LABELTIP,
               LVS_EX_CHECKBOXES | LVS_EX_LABELTIP);
  // The list view draws its check boxes once, at the system's density.
  self.DrawCheckBoxes(ImplOf(parent).dpi);
  // Without it an owner-data list view answers LVM_GETITEMSTATE, for other programs and
  // screen readers too, with no check state at all instead of asking for it.
  SendMessageA(window, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
  LVCOLUMNA column{};
  column.mask = LVCF_WIDTH;
  if (SendMessageA(window, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)) == -1) {
    platform::RaiseLastError("LVM_INSERTCOLUMNA");
  }
  self.FitColumn();
  SetWindowLongPtrA(window, GWLP_USERDATA, GetWindowLongPtrA(window, GWLP_WNDPROC));
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CheckListProcedure));
}

// The images the list view shows for state 1 (unticked) and 2 (ticked), which screen readers
// read as the check state: small-icon sized as the list view's own, the box inside at the size
// the system gives a check box at that density.
void CheckList::Impl::DrawCheckBoxes(int dpi) {
  check_box_dpi = dpi;
  const HMODULE module = common_controls.get();
  const auto create = platform::ModuleFunction<HIMAGELIST(WINAPI*)(int, int, UINT, int, int)>(
      module, "ImageList_Create");
  const auto add = platform::ModuleFunction<int(WINAPI*)(HIMAGELIST, HBITMAP, COLORREF)>(
      module, "ImageList_AddMasked");
  const auto destroy = platform::ModuleFunction<DestroyImageList>(module, "ImageList_Destroy");
  if (create == nullptr || add == nullptr || destroy == nullptr) return;
  const int side = MetricAt(SM_CXSMICON, dpi);
  const int box = std::min(side, MetricAt(SM_CXMENUCHECK, dpi));
  ImageList made(create(side, side, ILC_COLOR32 | ILC_MASK, 2, 0), destroy);
  if (made.get() == nullptr) return;
  {
    Canvas canvas(2 * side, side);
    if (canvas.context() == nullptr) return;
    const RECT all{0, 0, 2 * side, side};
    FillRect(canvas.context(), &all, GetSysColorBrush(COLOR_WINDOW));
    const int left = (side - box) / 2;
    const int top = (side - box) / 2;
    DrawCheckBox(window.get(), canvas.context(), {left, top, left + box, top + box}, false, dpi);
    DrawCheckBox(window.get(), canvas.context(), {side + left, top, side + left + box, top + box},
                 true, dpi);
    if (add(made.get(), canvas.Finish(), GetSysColor(COLOR_WINDOW)) != 0) return;
  }
  // The list view destroys the list it holds when it goes; the one it gives back is ours.
  const ImageList replaced(
      reinterpret_cast<HIMAGELIST>(SendMessageA(window.get(), LVM_SETIMAGELIST, LVSIL_STATE,
                                                reinterpret_cast<LPARAM>(made.get()))),
      destroy);
  made.Release();
}

void CheckList::Impl::FitColumn() {
  RECT client{};
  GetClientRect(window.get(), &client);
  SendMessageA(window.get(), LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(client.right - client.left, 0));
}

bool CheckList::Impl::PublishCount() {
  return SendMessageA(window.get(), LVM_SETITEMCOUNT, items.size(),
                      LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL) != 0;
}

void CheckList::Append(const std::string& text) {
  impl_->items.push_back({items_->texts.Keep(text), false});
  if (impl_->open_scopes == 0 && !impl_->PublishCount()) {
    impl_->items.pop_back();
    throw std::runtime_error("The list refused an item");
  }
}

int CheckList::Count() const {
  return static_cast<int>(SendMessageA(impl_->window.get(), LVM_GETITEMCOUNT, 0, 0));
}

void CheckList::Impl::Toggle(int index) {
  if (!items.Toggle(index)) return;
  SendMessageA(window.get(), LVM_REDRAWITEMS, index, index);
  // What the list view announces itself when it keeps the state: screen readers follow it.
  NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window.get(), OBJID_CLIENT, index + 1);
}

int CheckList::Impl::Find(std::string_view wanted, int start, unsigned flags) const {
  const int count = static_cast<int>(items.size());
  const bool prefix = (flags & LVFI_PARTIAL) != 0;
  const auto matches = [&](int index) {
    const std::string_view text = items[index].text;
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

LRESULT CheckList::Impl::Notify(NMHDR& header) {
  switch (header.code) {
    case LVN_GETDISPINFOA: {
      LVITEMA& item = reinterpret_cast<NMLVDISPINFOA&>(header).item;
      if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= items.size()) return 0;
      const CheckListItem& shown = items[item.iItem];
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
      const auto& find = reinterpret_cast<const NMLVFINDITEMA&>(header);
      if ((find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find.lvfi.psz == nullptr) {
        return -1;
      }
      return Find(find.lvfi.psz, find.iStart, find.lvfi.flags);
    }
    case LVN_ODFINDITEMW: {
      // Wine's list view asks for its type-ahead search in UTF-16 whatever the parent takes.
      const auto& find = reinterpret_cast<const NMLVFINDITEMW&>(header);
      if ((find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find.lvfi.psz == nullptr) {
        return -1;
      }
      char wanted[2 * MAX_PATH];
      const int length = WideCharToMultiByte(CP_ACP, 0, find.lvfi.psz, -1, wanted, sizeof wanted,
                                             nullptr, nullptr);
      if (length <= 0) return -1;
      return Find(std::string_view(wanted, length - 1), find.iStart, find.lvfi.flags);
    }
    default:
      return 0;
  }
}

CheckList::UpdateScope::UpdateScope(CheckList& list) : list_(list) {
  ++list_.impl_->open_scopes;
  SendMessageA(list_.impl_->window.get(), WM_SETREDRAW, FALSE, 0);
}

CheckList::UpdateScope::~UpdateScope() {
  Impl& list = *list_.impl_;
  // A count the list view refuses cannot be raised from here: the items it does not show go.
  if (--list.open_scopes == 0 && !list.PublishCount()) {
    list.items.resize(static_cast<std::size_t>(std::max(0, list_.Count())));
  }
  SendMessageA(list.window.get(), WM_SETREDRAW, TRUE, 0);
  list.FitColumn();
  InvalidateRect(list.window.get(), nullptr, TRUE);
}

}  // namespace gui
