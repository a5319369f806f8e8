// A probe for the Windows program's window class, run under the program's own wineserver: it
// finds the program's window by its caption and prints the class style GetClassLongPtrW gives,
// as "class style 0x...", on stderr. Exit status 0 when it found the window.
#include <windows.h>

#include <cstdio>

int main() {
    // "Дерево Пифагора"
    const wchar_t caption[] = L"\u0414\u0435\u0440\u0435\u0432\u043e \u041f\u0438\u0444\u0430\u0433\u043e\u0440\u0430";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const HWND window = FindWindowW(nullptr, caption);
        if (window != nullptr) {
            SetLastError(0);
            const ULONG_PTR style = GetClassLongPtrW(window, GCL_STYLE);
            if (style == 0 && GetLastError() != 0) {
                std::fprintf(stderr, "class_style_probe: GetClassLongPtrW failed: error %lu\n", GetLastError());
                return 1;
            }
            std::fprintf(stderr, "class style 0x%llx\n", static_cast<unsigned long long>(style));
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "class_style_probe: FindWindowW found no window with the program's caption: error %lu\n",
                 GetLastError());
    return 1;
}
