#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include <atomic>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/console.h"
#include "platform/platform_error.h"
#include "platform/win32/win32_adapters.h"
#include "platform/win32/win32_util.h"

namespace korvel::platform::win32 {
namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;  // from the notification area
constexpr UINT kApplyMessage = WM_APP + 2;     // pending image/title/notification changes
constexpr UINT kStopMessage = WM_APP + 3;
constexpr UINT kIconId = 1;
const wchar_t* kWindowClass = L"KorvelTrayWindow";

// A 32-bit icon with per-pixel alpha from top-down RGBA rows.
HICON icon_from_rgba(const TrayImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  UniqueGdiObject colour(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                          DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!colour.get() || !bits) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  for (size_t i = 0; i < pixels; ++i) {
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  const int stride = ((image.width + 15) / 16) * 2;
  std::vector<std::uint8_t> zeros(static_cast<size_t>(stride) * image.height, 0);
  UniqueGdiObject mask(CreateBitmap(image.width, image.height, 1, 1, zeros.data()));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  info.hbmColor = static_cast<HBITMAP>(colour.get());
  return CreateIconIndirect(&info);
}

class Win32Tray : public TrayIcon {
 public:
  explicit Win32Tray(const TrayLayout& layout) : layout_(layout) {
    register_class();
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // A hidden top-level window (not message-only) so that it hears TaskbarCreated.
    hwnd_ = CreateWindowExW(0, kWindowClass, widen(layout.name).c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw PlatformError(last_error_text("creating the tray window"));
    icon_.reset(icon_from_rgba(layout.image));
    add_icon();
  }

  ~Win32Tray() override {
    if (hwnd_) {
      remove_icon();
      DestroyWindow(hwnd_);
    }
  }

  void set_image(const TrayImage& image) override {
    {
      core::MutexLock lock(mutex_);
      pending_image_ = image;
    }
    post(kApplyMessage);
  }

  void set_title(const std::string& title) override {
    {
      core::MutexLock lock(mutex_);
      pending_title_ = title;
    }
    post(kApplyMessage);
  }

  // The menu is built afresh at every opening, so there is nothing to rebuild here.
  void update_menu() override {}

  void notify(const std::string& title, const std::string& message) override {
    {
      core::MutexLock lock(mutex_);
      pending_notes_.emplace_back(title, message);
    }
    post(kApplyMessage);
  }

  void run() override {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void stop() override { post(kStopMessage); }

 private:
  static void register_class() {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = window_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kWindowClass;
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) return self->handle(hwnd, msg, wparam, lparam);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == taskbar_created_ && taskbar_created_ != 0) {
      add_icon();       // the shell started late or restarted
      apply_pending();  // notifications held while there was no icon
      return 0;
    }
    switch (msg) {
      case kCallbackMessage: {
        const UINT event = version4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
        if (event == WM_CONTEXTMENU || (!version4_ && event == WM_RBUTTONUP)) {
          POINT at;
          if (version4_) {
            at = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
          } else {
            GetCursorPos(&at);
          }
          show_menu(at);
        }
        return 0;
      }
      case kApplyMessage:
        apply_pending();
        return 0;
      case kStopMessage:
        remove_icon();
        DestroyWindow(hwnd_);
        return 0;
      case WM_DESTROY:
        hwnd_ = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
  }

  void post(UINT message) {
    if (hwnd_) PostMessageW(hwnd_, message, 0, 0);
  }

  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd_;
    data.uID = kIconId;
    return data;
  }

  void add_icon() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon_.get();
    copy_field(data.szTip, layout_.title);
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != 0;
    if (!added_) {
      console_line("tray: the notification area is not ready; the icon is added when it starts");
      return;
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != 0;
  }

  void remove_icon() {
    if (!added_) return;
    NOTIFYICONDATAW data = base_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
  }

  void apply_pending() {
    std::optional<TrayImage> image;
    std::optional<std::string> title;
    std::deque<std::pair<std::string, std::string>> notes;
    {
      core::MutexLock lock(mutex_);
      image.swap(pending_image_);
      title.swap(pending_title_);
      // Held until the icon is there: a notification sent before it would be lost.
      if (added_) notes.swap(pending_notes_);
    }
    if (image) {
      layout_.image = *image;
      icon_.reset(icon_from_rgba(*image));
    }
    if (title) layout_.title = *title;
    if (added_ && (image || title)) {
      NOTIFYICONDATAW data = base_data();
      data.uFlags = NIF_ICON | NIF_TIP | NIF_SHOWTIP;
      data.hIcon = icon_.get();
      copy_field(data.szTip, layout_.title);
      Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    for (const auto& [note_title, message] : notes) {
      NOTIFYICONDATAW data = base_data();
      data.uFlags = NIF_INFO;
      data.dwInfoFlags = NIIF_INFO;
      copy_field(data.szInfoTitle, note_title);
      copy_field(data.szInfo, message);
      Shell_NotifyIconW(NIM_MODIFY, &data);
    }
  }

  void show_menu(POINT at) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    std::vector<size_t> index_of_command;
    for (size_t i = 0; i < layout_.menu.size(); ++i) {
      const auto& item = layout_.menu[i];
      try {
        if (item.visible && !item.visible()) continue;
        index_of_command.push_back(i);
        // An item without an action only informs: greyed, it cannot be chosen.
        const UINT flags = MF_STRING | (item.action ? 0 : MF_GRAYED);
        AppendMenuW(menu, flags, index_of_command.size(), widen(item.label()).c_str());
      } catch (...) {
        // An item whose label or visibility cannot be computed is left out.
      }
    }
    // Without this the menu does not close when the user clicks elsewhere.
    SetForegroundWindow(hwnd_);
    const UINT command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x,
                                        at.y, 0, hwnd_, nullptr);
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (command == 0 || command > index_of_command.size()) return;
    const auto& item = layout_.menu[index_of_command[command - 1]];
    try {
      if (item.action) item.action();
    } catch (const std::exception& e) {
      console_line(std::string("tray: menu action failed: ") + e.what());
    }
  }

  TrayLayout layout_;
  std::atomic<HWND> hwnd_{nullptr};
  UniqueIcon icon_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  bool version4_ = false;
  core::Mutex mutex_;
  std::optional<TrayImage> pending_image_ GUARDED_BY(mutex_);
  std::optional<std::string> pending_title_ GUARDED_BY(mutex_);
  std::deque<std::pair<std::string, std::string>> pending_notes_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<TrayIcon> make_tray(const TrayLayout& layout) {
  return std::make_unique<Win32Tray>(layout);
}

}  // namespace korvel::platform::win32
