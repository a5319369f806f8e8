// The Win32 and WGL subset that this program is written against, provided on Linux over Xlib and
// GLX by wgl_glx.cpp. It names exactly the types and calls the program uses and nothing else; on
// Windows the real <windows.h> stands in its place.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef std::uint32_t DWORD;
typedef unsigned int UINT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI

// Handles are pointers to records that the Linux layer owns, as on Windows they are opaque.
typedef struct HWND__* HWND;
typedef struct HDC__* HDC;
typedef struct HGLRC__* HGLRC;

// The pixel format request, laid out byte for byte as the Win32 structure (40 bytes).
typedef struct tagPIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR must be 40 bytes");

// The character set a font setting names when it takes the system's own.
#define DEFAULT_CHARSET 1

#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020

// The window's device context; every call for the same window gives the same one.
HDC WINAPI GetDC(HWND hwnd);
// The number of the pixel format that best fits the request, or 0 when none can be had.
int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd);
// Fixes the device context's pixel format; a window's format is set once.
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd);
// Presents what was drawn: swaps a double-buffered format, flushes a single-buffered one.
BOOL WINAPI SwapBuffers(HDC hdc);

// A new OpenGL rendering context for the device context's pixel format, or null.
HGLRC WINAPI wglCreateContext(HDC hdc);
// Makes the context current on this thread for the device context; nulls release it.
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc);
