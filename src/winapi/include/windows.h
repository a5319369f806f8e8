// The Win32 and WGL subset that this program and its class library are written against, provided
// on Linux by wgl.cpp over the window's rendering API (GLX on X11, EGL on Wayland). It names the
// types and calls the application and the class library use; on Windows the real <windows.h>
// stands in its place. Where ours differs from the system's, the comment at the call says so.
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

// NOTE: the system's MulDiv: a * b / c rounded to the nearest integer, halves away from zero; -1
// when c is 0.
int MulDiv(int a, int b, int c);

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

// The window's device context; every call for the same window gives the same one.
HDC WINAPI GetDC(HWND hwnd);
// NOTE: unlike the system's, it does not read the request: it gives the number of the one format
// the window can have (on X11 the visual is fixed when the window is made), the format an all-zero
// request gets; 0 when there is none.
int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd);
// Fixes the device context's pixel format; a window's format is set once. The descriptor is not read.
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd);
// Presents what was drawn: swaps a double-buffered format, flushes a single-buffered one.
BOOL WINAPI SwapBuffers(HDC hdc);

// A new OpenGL rendering context for the device context's pixel format, or null.
HGLRC WINAPI wglCreateContext(HDC hdc);
// Makes the context current on this thread for the device context; nulls release it.
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc);
// The context current on this thread and the device context it is current on, or null.
HGLRC WINAPI wglGetCurrentContext();
HDC WINAPI wglGetCurrentDC();
