// A probe that moves the Windows program's window to another dpi as Windows does when the window
// crosses to a monitor of another scale, run under the program's own wineserver: it finds the
// window by its caption, first sizes its client area when given --client WxH (as a user drags
// its border), then for each dpi given, in turn, sends it WM_GETDPISCALEDSIZE and WM_DPICHANGED,
// and prints on stderr, one line each, for each dpi:
//   asked W H            the window size the program answered to WM_GETDPISCALEDSIZE
//   frame at dpi W H     the frame the system gives the window's style at that dpi
//   suggested L T R B    the rectangle sent with WM_DPICHANGED: the client the program asked for
//                        inside the window's present frame
//   window L T R B       the window's rectangle once the program has handled WM_DPICHANGED
// Exit status 0 when every step went through.
// NOTE: both messages carry a pointer into the receiver's memory; the probe puts the data at one
// address in both processes, so that it reaches the program whether or not the system copies it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Memory at the same address in the probe and in the program, written in both.
class SharedAddress {
public:
    explicit SharedAddress(HANDLE process) : process_(process) {
        // NOTE: the two processes lay out their low memory alike, so the search starts high up.
        for (std::uintptr_t candidate = 0x3F000000000; candidate < 0x3F000000000 + 256 * 0x10000 && local_ == nullptr;
             candidate += 0x10000) {
            void* wanted = reinterpret_cast<void*>(candidate);
            if (VirtualAlloc(wanted, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != wanted) continue;
            if (VirtualAllocEx(process, wanted, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == wanted)
                local_ = wanted;
            else
                VirtualFree(wanted, 0, MEM_RELEASE);
        }
    }
    ~SharedAddress() {
        if (local_ != nullptr) VirtualFreeEx(process_, local_, 0, MEM_RELEASE);
    }
    void* address() const { return local_; }
    bool Write(const void* data, SIZE_T size) {
        std::memcpy(local_, data, size);
        SIZE_T written = 0;
        return WriteProcessMemory(process_, local_, data, size, &written) && written == size;
    }
    bool Read(void* data, SIZE_T size) {
        SIZE_T read = 0;
        return ReadProcessMemory(process_, local_, data, size, &read) && read == size;
    }

private:
    HANDLE process_;
    void* local_ = nullptr;
};

int Fail(const char* what) {
    std::fprintf(stderr, "dpi_change_probe: %s failed: error %lu\n", what, GetLastError());
    return 1;
}

// Sizes the window so that its client area is width x height, in its present frame.
bool SizeClient(HWND window, int width, int height) {
    RECT outer, client;
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return false;
    const int frameWidth = (outer.right - outer.left) - client.right, frameHeight = (outer.bottom - outer.top) - client.bottom;
    return SetWindowPos(window, nullptr, 0, 0, width + frameWidth, height + frameHeight,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1, clientWidth = 0, clientHeight = 0;
    if (argc > 2 && std::strcmp(argv[1], "--client") == 0) {
        if (std::sscanf(argv[2], "%dx%d", &clientWidth, &clientHeight) != 2) first = argc;
        first += 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: dpi_change_probe [--client WxH] DPI [DPI ...]\n");
        return 2;
    }
    // "Дерево Пифагора"
    const wchar_t caption[] = L"\u0414\u0435\u0440\u0435\u0432\u043e \u041f\u0438\u0444\u0430\u0433\u043e\u0440\u0430";
    HWND window = nullptr;
    for (int attempt = 0; attempt < 100 && window == nullptr; ++attempt) {
        window = FindWindowW(nullptr, caption);
        if (window == nullptr) Sleep(100);
    }
    if (window == nullptr) return Fail("FindWindowW (the program's caption)");
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr) return Fail("OpenProcess");
    SharedAddress shared(process);
    if (shared.address() == nullptr) return Fail("VirtualAllocEx at the probe's own address");

    if (clientWidth > 0 && !SizeClient(window, clientWidth, clientHeight)) return Fail("SetWindowPos (--client)");
    for (int step = first; step < argc; ++step) {
        const int dpi = std::atoi(argv[step]);
        RECT outer, client;
        if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return Fail("GetWindowRect");
        SIZE size = {outer.right - outer.left, outer.bottom - outer.top};
        if (!shared.Write(&size, sizeof size)) return Fail("WriteProcessMemory");
        const LRESULT answered = SendMessageW(window, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(dpi),
                                              reinterpret_cast<LPARAM>(shared.address()));
        if (!answered) return Fail("WM_GETDPISCALEDSIZE (the program kept the system's size)");
        if (!shared.Read(&size, sizeof size)) return Fail("ReadProcessMemory");
        std::fprintf(stderr, "asked %ld %ld\n", size.cx, size.cy);

        RECT frameAtDpi = {0, 0, 0, 0};
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
        if (!AdjustWindowRectExForDpi(&frameAtDpi, style, FALSE, exStyle, static_cast<UINT>(dpi)))
            return Fail("AdjustWindowRectExForDpi");
        const LONG frameWidth = frameAtDpi.right - frameAtDpi.left, frameHeight = frameAtDpi.bottom - frameAtDpi.top;
        std::fprintf(stderr, "frame at dpi %ld %ld\n", frameWidth, frameHeight);

        // The client the program asked for, in the frame the window has now: under a system that
        // draws every frame at one dpi, that is the rectangle that gives the window that client.
        const LONG presentFrameWidth = (outer.right - outer.left) - client.right;
        const LONG presentFrameHeight = (outer.bottom - outer.top) - client.bottom;
        const RECT suggested = {outer.left + 16, outer.top + 8, outer.left + 16 + size.cx - frameWidth + presentFrameWidth,
                                outer.top + 8 + size.cy - frameHeight + presentFrameHeight};
        std::fprintf(stderr, "suggested %ld %ld %ld %ld\n", suggested.left, suggested.top, suggested.right, suggested.bottom);
        if (!shared.Write(&suggested, sizeof suggested)) return Fail("WriteProcessMemory");
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(shared.address()));
        if (!GetWindowRect(window, &outer)) return Fail("GetWindowRect");
        std::fprintf(stderr, "window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
    }
    CloseHandle(process);
    return 0;
}
