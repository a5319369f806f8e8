// The least a Windows program can do to show the same frame: Win32 and WGL directly, one window of
// the form's client size with its own DC and the pixel format an all-zero request gets (as the
// form asks for), the tree's vertices computed once before the window is shown, and on every
// WM_PAINT the same GL calls FormPaint makes, without an erase. It closes on WM_CLOSE. The Wine
// start-up and repaint benchmarks measure Project1.exe against it.
#include <windows.h>
#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "tree_reference.h"

namespace {

std::vector<float> Vertices;
HDC DrawingDc = nullptr;

// Draws the frame on the window's DC, stretched to its client area.
void Paint(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    glViewport(0, 0, client.right - client.left, client.bottom - client.top);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidth(1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < Vertices.size(); i += 4) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(Vertices[i], Vertices[i + 1]);
        glVertex2f(Vertices[i + 2], Vertices[i + 3]);
        glEnd();
    }
    SwapBuffers(DrawingDc);
}

// The window procedure: paint on WM_PAINT, leave the erase to the paint, end on close.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            Paint(window);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int main() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = L"raw_tree";
    if (RegisterClassExW(&windowClass) == 0) {
        std::fprintf(stderr, "raw_tree_win32: RegisterClassExW failed (error %lu)\n", GetLastError());
        return 1;
    }
    RECT outer = {0, 0, 614, 445};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowExW(0, L"raw_tree", L"raw_tree", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "raw_tree_win32: CreateWindowExW failed (error %lu)\n", GetLastError());
        return 1;
    }
    DrawingDc = GetDC(window);
    PIXELFORMATDESCRIPTOR request{};
    const int format = ChoosePixelFormat(DrawingDc, &request);
    HGLRC context = nullptr;
    if (format == 0 || !SetPixelFormat(DrawingDc, format, &request) || (context = wglCreateContext(DrawingDc)) == nullptr ||
        !wglMakeCurrent(DrawingDc, context)) {
        std::fprintf(stderr, "raw_tree_win32: the OpenGL set-up failed (error %lu)\n", GetLastError());
        return 1;
    }
    Vertices = tree_reference::TreeVertices<tree_reference::OncePerAngle>();
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
