#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>

#include "core/thread_annotations.h"
#include "platform/platform_error.h"
#include "platform/win32/win32_adapters.h"
#include "platform/win32/win32_util.h"

namespace korvel::platform::win32 {
namespace {

constexpr UINT kPostedCall = WM_APP + 10;
constexpr int kPrimaryId = 101;
constexpr int kSecondaryId = 102;
constexpr int kMarginX = 32;
constexpr int kMarginY = 28;
const wchar_t* kDialogClass = L"KorvelDialogWindow";

constexpr COLORREF rgb(unsigned hex) {
  return RGB((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}
const COLORREF kWhite = rgb(0xFFFFFF);
const COLORREF kEyebrow = rgb(0x00C2A8);
const COLORREF kHeadline = rgb(0x0B1929);
const COLORREF kBody = rgb(0x3d4f66);
const COLORREF kPrimaryFace = rgb(0x00735F);
const COLORREF kPrimaryPressed = rgb(0x005947);

HFONT make_font(int points, bool bold) {
  HDC screen = GetDC(nullptr);
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

// Size of `text` in `font`, wrapped at `wrap` pixels (0: one line).
SIZE measure(HWND hwnd, HFONT font, const std::wstring& text, int wrap) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, wrap > 0 ? wrap : 10000, 0};
  DrawTextW(dc, text.c_str(), -1, &r,
            DT_CALCRECT | DT_NOPREFIX | (wrap > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {r.right - r.left, r.bottom - r.top};
}

class Win32Dialog : public DialogWindow {
 public:
  explicit Win32Dialog(const DialogLayout& layout) : layout_(layout) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = window_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = kDialogClass;
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    fonts_[0] = make_font(9, true);
    fonts_[1] = make_font(14, true);
    fonts_[2] = make_font(10, false);
    fonts_[3] = make_font(10, true);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, layout.width, layout.height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - layout.width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - layout.height) / 2;
    hwnd_ = CreateWindowExW(0, kDialogClass, widen(layout.title).c_str(), style, x, y,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw PlatformError(last_error_text("creating the dialog window"));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (int i = 0; i < 3; ++i) {
      labels_[i] = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                   0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
      SendMessageW(labels_[i], WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[i]), FALSE);
    }
    primary_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 0, 0, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPrimaryId)), instance,
                               nullptr);
    secondary_ = CreateWindowExW(
        0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 0, 0, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSecondaryId)), instance, nullptr);
    show(layout.content);
  }

  ~Win32Dialog() override {
    if (hwnd_) DestroyWindow(hwnd_);
    for (HFONT f : fonts_) DeleteObject(f);
  }

  void show(const DialogContent& content) override {
    content_ = content;
    SetWindowTextW(labels_[0], widen(content.eyebrow).c_str());
    SetWindowTextW(labels_[1], widen(content.headline).c_str());
    SetWindowTextW(labels_[2], widen(content.body).c_str());
    SetWindowTextW(secondary_, widen(content.secondary).c_str());
    if (content.primary) {
      SetWindowTextW(primary_, widen(*content.primary).c_str());
      EnableWindow(primary_, TRUE);
    }
    ShowWindow(primary_, content.primary ? SW_SHOW : SW_HIDE);
    layout();
  }

  void post(std::function<void()> call) override {
    {
      core::MutexLock lock(mutex_);
      if (closed_) return;
      calls_.push_back(std::move(call));
    }
    PostMessageW(hwnd_, kPostedCall, 0, 0);
  }

  void close() override {
    {
      core::MutexLock lock(mutex_);
      closed_ = true;
      calls_.clear();
    }
    if (hwnd_) DestroyWindow(hwnd_);
  }

  void run() override {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  void layout() {
    const int wrap = layout_.width - 2 * kMarginX;
    int y = kMarginY;
    const std::wstring texts[3] = {widen(content_.eyebrow), widen(content_.headline),
                                   widen(content_.body)};
    const SIZE eyebrow = measure(hwnd_, fonts_[0], texts[0], 0);
    MoveWindow(labels_[0], kMarginX, y, wrap, eyebrow.cy, TRUE);
    y += eyebrow.cy + 8;
    const SIZE headline = measure(hwnd_, fonts_[1], texts[1], wrap);
    MoveWindow(labels_[1], kMarginX, y, wrap, headline.cy, TRUE);
    y += headline.cy + 12;
    const SIZE body = measure(hwnd_, fonts_[2], texts[2], wrap);
    MoveWindow(labels_[2], kMarginX, y, wrap, body.cy, TRUE);
    y += body.cy + 18 + 4;
    int x = kMarginX;
    if (content_.primary) {
      const SIZE p = measure(hwnd_, fonts_[3], widen(*content_.primary), 0);
      MoveWindow(primary_, x, y, p.cx + 40, p.cy + 16, TRUE);
      x += p.cx + 40 + 8;
    }
    const SIZE s = measure(hwnd_, fonts_[2], widen(content_.secondary), 0);
    MoveWindow(secondary_, x, y, s.cx + 24, s.cy + 16, TRUE);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }

  void draw_button(const DRAWITEMSTRUCT& item) {
    const bool primary = item.CtlID == kPrimaryId;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF face = primary ? (pressed ? kPrimaryPressed : kPrimaryFace) : kWhite;
    const COLORREF text = primary ? kWhite : (pressed ? kHeadline : kBody);
    HBRUSH brush = CreateSolidBrush(face);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, text);
    HGDIOBJ old = SelectObject(item.hDC, primary ? fonts_[3] : fonts_[2]);
    const std::wstring label = widen(primary ? content_.primary.value_or("") : content_.secondary);
    RECT r = item.rcItem;
    DrawTextW(item.hDC, label.c_str(), -1, &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, old);
  }

  void run_posted() {
    std::deque<std::function<void()>> calls;
    {
      core::MutexLock lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& call : calls) {
      {
        // A call that closed the window ends the batch: the rest would act on dead controls.
        core::MutexLock lock(mutex_);
        if (closed_) break;
      }
      try {
        call();
      } catch (...) {
        // A posted call reports its own failure; the window stays usable.
      }
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wparam);
        const HWND label = reinterpret_cast<HWND>(lparam);
        SetTextColor(dc, label == self->labels_[0]   ? kEyebrow
                         : label == self->labels_[1] ? kHeadline
                                                     : kBody);
        SetBkColor(dc, kWhite);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      case WM_DRAWITEM:
        self->draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      case WM_SETCURSOR: {
        const HWND over = reinterpret_cast<HWND>(wparam);
        if (over == self->primary_ || over == self->secondary_) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
        break;
      }
      case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED) {
          const int id = LOWORD(wparam);
          if (id == kPrimaryId && self->layout_.on_primary) self->layout_.on_primary();
          if (id == kSecondaryId && self->layout_.on_secondary) self->layout_.on_secondary();
          return 0;
        }
        break;
      case WM_CLOSE:
        // The close box does what the secondary button does.
        if (self->layout_.on_secondary) {
          self->layout_.on_secondary();
        } else {
          self->close();
        }
        return 0;
      case kPostedCall:
        self->run_posted();
        return 0;
      case WM_DESTROY: {
        core::MutexLock lock(self->mutex_);
        self->closed_ = true;
        self->hwnd_ = nullptr;
        PostQuitMessage(0);
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  DialogLayout layout_;
  DialogContent content_;
  std::atomic<HWND> hwnd_{nullptr};
  HWND labels_[3] = {};
  HWND primary_ = nullptr;
  HWND secondary_ = nullptr;
  HFONT fonts_[4] = {};
  // Shared by the threads that post and the dialog's own thread.
  core::Mutex mutex_;
  std::deque<std::function<void()>> calls_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

class Win32Dialogs : public DialogToolkit {
 public:
  std::shared_ptr<DialogWindow> create(const DialogLayout& layout) override {
    return std::make_shared<Win32Dialog>(layout);
  }
};

}  // namespace

std::unique_ptr<DialogToolkit> make_dialogs() { return std::make_unique<Win32Dialogs>(); }

}  // namespace korvel::platform::win32
