// The fake platform: the Win32/WGL subset and the class library's window backend, with fixed
// handles and no window system. The Win32 calls are recorded; the backend only keeps the form's
// bookkeeping (its handle, its size, its paint) so that the application's code can run.
#include <cstring>

#include "recording.h"

struct HWND__ {};
struct HDC__ {};
struct HGLRC__ {};

struct TFormWindow {
    HWND hwnd;
};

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

TForm::~TForm() { delete Window_; }

HWND TForm::Handle() {
    if (Window_ == nullptr) Window_ = new TFormWindow{&window};
    return Window_->hwnd;
}

int TForm::ClientWidth() const { return FakeClientSize ? FakeClientSize->Width : ScaledClientSize(Settings_, 96).Width; }

int TForm::ClientHeight() const {
    return FakeClientSize ? FakeClientSize->Height : ScaledClientSize(Settings_, 96).Height;
}

// There is no background to erase: a paint is the form's OnPaint.
void TForm::Paint() {
    if (OnPaint) OnPaint(this);
}

void TForm::Show() { Handle(); }

void TForm::Close() { Closed_ = true; }

void TApplication::Initialize() {}

// There is no message loop: the tests paint the form themselves.
void TApplication::Run() {}
