// The system colours on Linux, where the desktop has no table of its own: the values of Windows'
// standard scheme for the colours the program's form uses.
#include "forms_linux.h"

unsigned long ColorToRGB(TColor color) {
    if ((static_cast<unsigned>(color) & 0xFF000000u) == 0xFF000000u) {
        switch (color & 0xFF) {
            case 8:
                return 0x000000;  // window text
            case 15:
                return 0xF0F0F0;  // button face
            default:
                return 0xC0C0C0;
        }
    }
    const unsigned bgr = static_cast<unsigned>(color);
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}
