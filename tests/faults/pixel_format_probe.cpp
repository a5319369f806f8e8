// A probe for SetPixelFormat on the Linux window: it makes a form's window through the class
// library on the display in $DISPLAY, asks for the format an all-zero request gets, and offers the
// window other formats before and after that one. X fixes a window's visual when the window is
// made, so every other format must be refused, each in its own line on stderr. Exit status 0 when
// every call answered as it should, the number of the first that did not otherwise.
#include "vcl/Forms.h"

int main() {
    Application->Initialize();
    TFormSettings settings;
    settings.Caption = "pixel format probe";
    settings.ClientWidth = 64;
    settings.ClientHeight = 48;
    TForm form(nullptr, settings);
    const HDC dc = GetDC(form.Handle());
    PIXELFORMATDESCRIPTOR request{};
    const int chosen = ChoosePixelFormat(dc, &request);
    if (chosen <= 0) return 2;
    // NOTE: the server's list has formats on either side of the chosen one or not; the subset
    // must refuse them either way.
    for (const int other : {chosen + 1, chosen - 1})
        if (other > 0 && SetPixelFormat(dc, other, &request)) return 3;
    if (!SetPixelFormat(dc, chosen, &request)) return 4;
    if (SetPixelFormat(dc, chosen + 1, &request)) return 5;
    return 0;
}
