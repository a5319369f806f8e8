// The class library on Win32: the form's window class (its own DC, the icon MAINICON), the window
// with its UTF-16 caption and a client area scaled to the screen's dpi, the erase policy, and the
// message loop's primitive (GetMessage and DispatchMessage; the loop is the class library's,
// TWaitingWindowSystem). The process is declared per-monitor dpi-aware (v2) in its manifest, so the scaling
// here is the only one: the form opens scaled to the screen's dpi and follows the dpi of the
// monitor it is on.
//
// Implemented:
//   - a sizeable overlapped window (system menu, minimize and maximize boxes) at the system's
//     default position, the client size scaled to LOGPIXELSY, the caption in UTF-16, MAINICON;
//   - WM_GETDPISCALEDSIZE answers the window size for the new dpi by the form's text-height rule,
//     WM_DPICHANGED takes the suggested rectangle and repaints the whole tree at the new size;
//   - the class's large and small icons from MAINICON, each at the system's size for it;
//   - WM_ERASEBKGND fills the form's colour except where OpenGL draws (ErasesBeforePaint);
//   - WM_PAINT runs OnPaint between BeginPaint and EndPaint; WM_CLOSE closes the form;
//   - a window that cannot be made ends the program with one line, through the reporter
//     (Report.h): on stderr, or in a message box when the process has no standard error (the
//     OpenGL set-up's calls are told at the call, wgl_calls_win32.cpp);
//   - teardown of the window and the form's brush.
// Not implemented: border styles other than sizeable, a stored position, window states other than
// normal, a first size for a monitor other than the one whose dpi the screen reports at start,
// input of any kind (the program takes none).
#include <windows.h>

#include <string>

#include "Report.h"
#include "SystemError.h"
#include "vcl/Forms.h"
#include "WindowSystem.h"

namespace {

// A form's window and the brush of its colour.
struct Win32FormWindow final : TFormWindow {
    TForm* form = nullptr;
    HWND hwnd = nullptr;
    HBRUSH background = nullptr;  // the form's colour, for WM_ERASEBKGND
    int pixelsPerInch = 96;       // the dpi the window is laid out for now
};

const DWORD FormStyle = WS_OVERLAPPEDWINDOW;
const DWORD FormExStyle = 0;

// The UTF-16 form of a UTF-8 string.
std::wstring Widen(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);  // without the terminating zero
    return wide;
}

// The COLORREF of a colour, with the system colours resolved to this desktop's.
COLORREF ColorToRGB(TColor color) {
    if ((static_cast<unsigned>(color) & 0xFF000000u) == 0xFF000000u) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

// The screen's dots per inch, as the system gives it to a dpi-aware process.
int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The client size for a move from one dpi to another: the form's own size at the new dpi while the
// window keeps its form's size at the old one, otherwise the present size scaled by the ratio of
// the text heights, as the form's font scales.
TClientSize RescaledClientSize(const TFormSettings& settings, TClientSize present, int fromDpi, int toDpi) {
    const TClientSize formSize = ScaledClientSize(settings, fromDpi);
    if (present.Width == formSize.Width && present.Height == formSize.Height) return ScaledClientSize(settings, toDpi);
    const int fromTextHeight = MulDiv(settings.TextHeight, fromDpi, settings.PixelsPerInch);
    const int toTextHeight = MulDiv(settings.TextHeight, toDpi, settings.PixelsPerInch);
    if (fromTextHeight <= 0 || toTextHeight <= 0) return present;
    return {MulDiv(present.Width, toTextHeight, fromTextHeight), MulDiv(present.Height, toTextHeight, fromTextHeight)};
}

// Tells which call failed, with the system's error code, and ends the process.
// NOTE: the callers clear the last error before the call, so that the code is the call's own.
[[noreturn]] void Fail(const char* call) {
    const DWORD error = GetLastError();
    ReportFatal(std::string(call) + " failed: the system refused it (" + SystemErrorDetail(error) + ")");
}

// The window procedure of every form: erase, paint and close go to the form whose window it is.
LRESULT CALLBACK FormWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* created = static_cast<Win32FormWindow*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        // NOTE: messages come before CreateWindowExW returns; the record knows its window from here.
        created->hwnd = hwnd;
    }
    auto* record = reinterpret_cast<Win32FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (record == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_ERASEBKGND: {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            if (ErasesBeforePaint(dc)) {
                RECT client;
                GetClientRect(hwnd, &client);
                FillRect(dc, &client, record->background);
            }
            return 1;
        }
        case WM_PAINT: {
            // NOTE: BeginPaint sends WM_ERASEBKGND for a region invalidated with erase.
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            PaintForm(*record->form);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_GETDPISCALEDSIZE: {
            // NOTE: sent before WM_DPICHANGED; the size is the whole window's, frame included, and
            // the frame is the one the system draws at the new dpi.
            const int newDpi = static_cast<int>(wParam);
            if (newDpi <= 0) return FALSE;
            RECT client;
            GetClientRect(hwnd, &client);
            const TClientSize size = RescaledClientSize(FormSettings(*record->form), {client.right, client.bottom},
                                                        record->pixelsPerInch, newDpi);
            RECT outer = {0, 0, size.Width, size.Height};
            if (!AdjustWindowRectExForDpi(&outer, FormStyle, FALSE, FormExStyle, static_cast<UINT>(newDpi))) return FALSE;
            auto* windowSize = reinterpret_cast<SIZE*>(lParam);
            windowSize->cx = outer.right - outer.left;
            windowSize->cy = outer.bottom - outer.top;
            return TRUE;
        }
        case WM_DPICHANGED: {
            // NOTE: the suggested rectangle keeps the window on the monitor that caused the change
            // (and has the size WM_GETDPISCALEDSIZE answered); Windows' guidance is to take it.
            record->pixelsPerInch = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_CLOSE:
            FormCloseRequested(*record->form);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Registers the window class of a form once: its own DC for OpenGL, repainted whole on a resize.
void RegisterFormClass(HINSTANCE instance, const std::wstring& className) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, className.c_str(), &existing)) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // NOTE: CS_OWNDC gives the window one DC for its whole life, so the DC that FormCreate takes
    // and gives its pixel format and GL context stays the one every paint draws on.
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = FormWindowProc;
    windowClass.hInstance = instance;
    // NOTE: LoadImageW picks from MAINICON's images the one of the size asked for; the small icon
    // (title bar, taskbar) would otherwise be the large one shrunk.
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = nullptr;  // the erase is WM_ERASEBKGND's, in the form's colour
    windowClass.lpszClassName = className.c_str();
    SetLastError(0);
    if (RegisterClassExW(&windowClass) == 0) Fail("RegisterClassExW");
}

class Win32WindowSystem final : public TWaitingWindowSystem {
public:
    // The window, created hidden, of the form's own class.
    TFormWindow* CreateFormWindow(TForm& form) override {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        const TFormSettings& settings = FormSettings(form);
        const std::wstring className = L"T" + Widen(settings.Name);
        RegisterFormClass(instance, className);

        const int pixelsPerInch = ScreenPixelsPerInch();
        const TClientSize size = ScaledClientSize(settings, pixelsPerInch);
        RECT outer = {0, 0, size.Width, size.Height};
        // NOTE: the screen's frame metrics are already those of the same dpi.
        AdjustWindowRectEx(&outer, FormStyle, FALSE, FormExStyle);

        auto* record = new Win32FormWindow();
        record->form = &form;
        record->pixelsPerInch = pixelsPerInch;
        record->background = CreateSolidBrush(ColorToRGB(settings.Color));
        // Created without WS_VISIBLE: Show makes it visible.
        SetLastError(0);
        const HWND hwnd = CreateWindowExW(FormExStyle, className.c_str(), Widen(settings.Caption).c_str(),
                                          FormStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                          outer.bottom - outer.top, nullptr, nullptr, instance, record);
        if (hwnd == nullptr) Fail("CreateWindowExW");
        return record;
    }

    // Destroys the window and the form's brush.
    void DestroyFormWindow(TFormWindow* window) override {
        auto* record = static_cast<Win32FormWindow*>(window);
        if (IsWindow(record->hwnd)) ::DestroyWindow(record->hwnd);
        DeleteObject(record->background);
        delete record;
    }

    HWND Handle(const TFormWindow* window) const override { return static_cast<const Win32FormWindow*>(window)->hwnd; }

    // The client area's size now.
    TClientSize ClientSize(const TFormWindow* window) const override {
        RECT client;
        GetClientRect(static_cast<const Win32FormWindow*>(window)->hwnd, &client);
        return {client.right - client.left, client.bottom - client.top};
    }

    // Shows the window and paints it at once.
    void Show(TFormWindow* window) override {
        const HWND hwnd = static_cast<Win32FormWindow*>(window)->hwnd;
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
    }

    // Hides the form; hiding the main form ends the message loop.
    void Hide(TFormWindow* window) override {
        auto* record = static_cast<Win32FormWindow*>(window);
        ShowWindow(record->hwnd, SW_HIDE);
        if (IsMainForm(*record->form)) PostQuitMessage(0);
    }

    // Waits for the next message and dispatches it to its window's procedure, which erases and
    // paints (WM_PAINT) and closes (WM_CLOSE) there.
    bool DispatchEvents() override {
        MSG message;
        const BOOL received = GetMessageW(&message, nullptr, 0, 0);
        if (received == 0 || received == -1) return false;  // WM_QUIT, or no queue to read
        TranslateMessage(&message);
        DispatchMessageW(&message);
        return true;
    }

    // NOTE: one message is taken at a time; the system folds a window's invalid regions into one
    // WM_PAINT, which it sends only when no other message is waiting.
    bool EventsWaiting() override { return false; }

    // The window procedure paints at WM_PAINT: no window is left for the loop to paint.
    bool NeedsPaint(const TFormWindow*) const override { return false; }
    void PaintWindow(TFormWindow*) override {}

    // GDI's calls go to the window system as they are made.
    void Flush() override {}
};

}  // namespace

// On Windows the desktop is always there: nothing to connect.
TWindowSystem* ConnectWindowSystem() { return new Win32WindowSystem(); }
