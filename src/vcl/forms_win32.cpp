// The class library on Win32: the form's window class (its own DC, the icon MAINICON), the window
// with its UTF-16 caption and a client area scaled to the screen's dpi, the erase to the form's
// colour before each paint, and the message loop. The process is declared dpi-aware in its
// manifest, so the scaling here is the only one. A window that cannot be made ends the program
// with one line on stderr, or a message box when there is no stderr; an OpenGL set-up that the
// form's OnCreate could not complete is told in one line on stderr and the program goes on
// without drawing. It implements only the sizeable border with system menu, minimize and maximize
// boxes and the system's default position, which is what the program's one form asks for, and it
// handles no input: the program takes none.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vcl/CommandLine.h"
#include "vcl/FatalError.h"
#include "vcl/Forms.h"

struct TFormWindow {
    HWND hwnd = nullptr;
    HBRUSH background = nullptr;  // the form's colour, for WM_ERASEBKGND
};

namespace {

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

// Says which call failed, with the system's error code, and ends the process: on stderr, or in a
// message box when the process has no standard error.
[[noreturn]] void Fail(const char* call) {
    const DWORD error = GetLastError();
    ReportFatalError("Project1: " + std::string(call) + " failed (error " + std::to_string(error) + ")");
    std::exit(1);
}

// The window procedure of every form: erase, paint and close go to the form whose window it is.
LRESULT CALLBACK FormWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* created = static_cast<TForm*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        // NOTE: messages come before CreateWindowExW returns; the record knows its window from here.
        created->Window()->hwnd = hwnd;
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr || form->Window() == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, form->Window()->background);
            return 1;
        }
        case WM_PAINT:
            form->Paint();
            return 0;
        case WM_CLOSE:
            form->Close();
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
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = nullptr;  // the erase is WM_ERASEBKGND's, in the form's colour
    windowClass.lpszClassName = className.c_str();
    if (RegisterClassExW(&windowClass) == 0) Fail("RegisterClassExW");
}

// The system's text for an error code, without the line break it ends with; empty when it has none.
std::string ErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

// Says in one line on stderr which step of the OpenGL set-up did not take on the form's window:
// no pixel format on its DC, or no current rendering context. The program goes on either way.
void ReportOpenGlSetUp(TForm* form, DWORD lastError) {
    if (form->Window() == nullptr) return;  // OnCreate made no window, so it set nothing up on one
    // NOTE: the class is CS_OWNDC, so this is the very DC that OnCreate gave its pixel format.
    HDC dc = GetDC(form->Window()->hwnd);
    std::string line;
    if (GetPixelFormat(dc) == 0) {
        // With no pixel format on offer at all, ChoosePixelFormat can only have returned 0.
        if (DescribePixelFormat(dc, 1, 0, nullptr) == 0)
            line = "ChoosePixelFormat failed: the display offers no OpenGL pixel format";
        else
            line = "SetPixelFormat failed: the window's DC has no pixel format";
    } else if (wglGetCurrentContext() == nullptr) {
        line = "wglCreateContext or wglMakeCurrent failed: no rendering context is current";
    }
    ReleaseDC(form->Window()->hwnd, dc);
    if (line.empty()) return;
    const std::string text = ErrorText(lastError);
    if (lastError != 0)
        line += " (last error " + std::to_string(lastError) + (text.empty() ? "" : ": " + text) + ")";
    line = "Project1: " + line + "\n";
    // NOTE: a GUI-subsystem program still has the standard error it was started with (under Wine
    // the Unix one); unbuffered or not, the line is out before the window shows.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

// Destroys the window and the form's brush.
TForm::~TForm() {
    if (Window_ == nullptr) return;
    if (IsWindow(Window_->hwnd)) DestroyWindow(Window_->hwnd);
    DeleteObject(Window_->background);
    delete Window_;
}

// The window, created hidden the first time it is asked for.
HWND TForm::Handle() {
    if (Window_ != nullptr) return Window_->hwnd;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring className = L"T" + Widen(Settings_.Name);
    RegisterFormClass(instance, className);

    const TClientSize size = ScaledClientSize(Settings_, ScreenPixelsPerInch());
    RECT outer = {0, 0, size.Width, size.Height};
    // NOTE: for a system dpi-aware process the frame metrics are already those of the same dpi.
    AdjustWindowRectEx(&outer, FormStyle, FALSE, FormExStyle);

    Window_ = new TFormWindow{nullptr, CreateSolidBrush(ColorToRGB(Settings_.Color))};
    // Created without WS_VISIBLE: Show makes it visible.
    Window_->hwnd = CreateWindowExW(FormExStyle, className.c_str(), Widen(Settings_.Caption).c_str(), FormStyle,
                                    CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                                    nullptr, nullptr, instance, this);
    if (Window_->hwnd == nullptr) Fail("CreateWindowExW");
    return Window_->hwnd;
}

// The client area's width now; before the window exists, the stored width at 96 dpi.
int TForm::ClientWidth() const {
    if (Window_ == nullptr) return ScaledClientSize(Settings_, 96).Width;
    RECT client;
    GetClientRect(Window_->hwnd, &client);
    return client.right - client.left;
}

// The client area's height now; before the window exists, the stored height at 96 dpi.
int TForm::ClientHeight() const {
    if (Window_ == nullptr) return ScaledClientSize(Settings_, 96).Height;
    RECT client;
    GetClientRect(Window_->hwnd, &client);
    return client.bottom - client.top;
}

// Paints the invalid part of the window: the erase, then OnPaint.
void TForm::Paint() {
    // NOTE: BeginPaint sends WM_ERASEBKGND for a region invalidated with erase, which the window
    // procedure fills with the form's colour; OnPaint then draws over it.
    PAINTSTRUCT paint;
    BeginPaint(Window_->hwnd, &paint);
    if (OnPaint) OnPaint(this);
    EndPaint(Window_->hwnd, &paint);
}

// Shows the window and paints it at once.
void TForm::Show() {
    HWND hwnd = Handle();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
}

// Hides the form; closing the main form ends the message loop.
void TForm::Close() {
    Closed_ = true;
    if (Window_ != nullptr) ShowWindow(Window_->hwnd, SW_HIDE);
    if (Application->MainForm == this) PostQuitMessage(0);
}

// Reads the command line; there is no connection to make, on Windows the desktop is always there.
void TApplication::Initialize() { HandleCommandLine(); }

// Reports an OpenGL set-up that did not take, shows the main form and dispatches messages until it
// closes.
void TApplication::Run() {
    if (MainForm == nullptr) return;
    // Taken first: the error of the last call that failed in OnCreate, if one did.
    const DWORD lastError = GetLastError();
    ReportOpenGlSetUp(MainForm, lastError);
    MainForm->Show();
    MSG message;
    while (!MainForm->Closed()) {
        const BOOL received = GetMessageW(&message, nullptr, 0, 0);
        if (received == 0 || received == -1) break;  // WM_QUIT, or no queue to read
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
