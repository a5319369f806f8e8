// The fake platform: the Win32/WGL subset and a window-system backend for the class library, with
// fixed handles and no window system. The Win32 calls are recorded; the backend only gives the
// form its handle and its size so that the application's code can run.
#include <cstdio>
#include <cstring>

#include "recording.h"
#include "CommandLine.h"
#include "ProcessStart.h"
#include "WindowSystem.h"

struct HWND__ {};
struct HDC__ {};
struct HGLRC__ {};

namespace {
HWND__ window;
HDC__ deviceContext;
HGLRC__ renderingContext;

std::vector<std::uint8_t> BytesOf(const PIXELFORMATDESCRIPTOR* descriptor) {
    if (descriptor == nullptr) return {};
    std::vector<std::uint8_t> bytes(sizeof(*descriptor));
    std::memcpy(bytes.data(), descriptor, bytes.size());
    return bytes;
}
}  // namespace

std::optional<TClientSize> FakeClientSize;

HWND FakeWindow() { return &window; }
HDC FakeDeviceContext() { return &deviceContext; }
HGLRC FakeRenderingContext() { return &renderingContext; }

HDC WINAPI GetDC(HWND hwnd) {
    Record({"GetDC", {Arg(hwnd)}});
    return &deviceContext;
}
int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    Record({"ChoosePixelFormat", {Arg(hdc)}, BytesOf(ppfd)});
    return FakePixelFormat;
}
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd) {
    Record({"SetPixelFormat", {Arg(hdc), Arg(format)}, BytesOf(ppfd)});
    return TRUE;
}
BOOL WINAPI SwapBuffers(HDC hdc) {
    Record({"SwapBuffers", {Arg(hdc)}});
    return TRUE;
}
HGLRC WINAPI wglCreateContext(HDC hdc) {
    Record({"wglCreateContext", {Arg(hdc)}});
    return &renderingContext;
}
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    Record({"wglMakeCurrent", {Arg(hdc), Arg(hglrc)}});
    return TRUE;
}

HGLRC WINAPI wglGetCurrentContext() { return &renderingContext; }
HDC WINAPI wglGetCurrentDC() { return &deviceContext; }

namespace {

struct FakeFormWindow final : TFormWindow {
    TClientSize stored;  // the form's stored client size at 96 dpi
};

// A window system with one fixed window and no message loop: the tests paint the form themselves.
class FakeWindowSystem final : public TWindowSystem {
public:
    TFormWindow* CreateFormWindow(TForm& form) override {
        auto* record = new FakeFormWindow();
        record->stored = ScaledClientSize(form.Settings(), 96);
        return record;
    }
    void DestroyFormWindow(TFormWindow* window) override { delete window; }
    HWND Handle(const TFormWindow*) const override { return &window; }
    TClientSize ClientSize(const TFormWindow* window) const override {
        return FakeClientSize ? *FakeClientSize : static_cast<const FakeFormWindow*>(window)->stored;
    }
    void Show(TFormWindow*) override {}
    void Hide(TFormWindow*) override {}
    void Run() override {}
};

}  // namespace

TWindowSystem* ConnectWindowSystem() { return new FakeWindowSystem(); }

// The test binary's arguments are GoogleTest's: the class library is given none.
std::vector<std::string> ProgramArguments() { return {}; }
std::string PlatformHelpText() { return {}; }
void PrepareAnswerStreams() {}
void WriteAnswer(const std::string& answer) { std::fputs(answer.c_str(), stdout); }
void PrepareProcess() {}
