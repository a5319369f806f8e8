// MAINICON, the application icon: 32 x 32 cells in the 16 standard colours, a small red tree
// on black. One character a cell, the hex digit of its palette index; rows run top to bottom.
// The icon's images at other sizes show the same cells, nearest neighbour.
#pragma once

#include <cstdint>

// The 16 standard colours as 0xRRGGBB, in palette order.
inline constexpr std::uint32_t MainIconPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

inline constexpr int MainIconSize = 32;

inline constexpr const char* MainIconRows[MainIconSize] = {
    "00000000000000000000000000000000",
    "00000000000000000000000000000000",
    "00000000000000000000000000000000",
    "00000000000000000000000000000000",
    "00000000101100000000000000000000",
    "00000001110111100000000000000000",
    "00000001119111110000000000000000",
    "00000011999119110900000000000000",
    "00000000009999110910000000000000",
    "00000001000919110910000000000000",
    "00001111111991199911000000000000",
    "00011119111199999910000000000000",
    "00011999199199911910000000000000",
    "00000019991191991900000000000000",
    "00001111999099999900000000000000",
    "00111191999911011910000000000000",
    "00119991991191911191000000000000",
    "00110199101199919991000000000000",
    "00011199000001999999000000000000",
    "00011990001110191999100000000000",
    "00011190001119199999900000001000",
    "00001110011999199119990000001000",
    "00000111000119911999199900991100",
    "00000000001119910119991199911000",
    "00000000001199001119919991911000",
    "00000000000119001199111911110000",
    "00000000000111101119011911110000",
    "00000000000011110111100111000000",
    "00000000000000000011110000000000",
    "00000000000000000000000000000000",
    "00000000000000000000000000000000",
    "00000000000000000000000000000000",
};

// The palette index of the pixel at column x, row y (0, 0 at the top left).
constexpr int MainIconIndex(int x, int y) {
    const char c = MainIconRows[y][x];
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// The sizes of MAINICON's images, in the order of the icon file; 32 is the cells one to one.
inline constexpr int MainIconSizes[] = {32, 16, 24, 48, 256};

// The palette index of the pixel at column x, row y of the image of a size: the cell under it.
constexpr int MainIconIndexAt(int size, int x, int y) {
    return MainIconIndex(x * MainIconSize / size, y * MainIconSize / size);
}
