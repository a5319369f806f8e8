// The WGL subset's rendering API in a web browser: a canvas's WebGL context behind the window's
// device context (wgl_linux.h's seam, which wgl.cpp forwards to), and what the OpenGL 1.1 layer
// (gl_webgl.cpp) must do at a swap.
#pragma once

#include <memory>
#include <string>

#include "wgl_linux.h"

// The device context of the canvas the CSS selector names: its one pixel format, or none, with
// the reason, when the browser gives no WebGL.
std::unique_ptr<HDC__> CreateWebGLDeviceContext(const std::string& canvasSelector);

// Draws what the OpenGL 1.1 layer holds of the frame; SwapBuffers calls it, as does every state
// change that must not apply to vertices given before it.
void FlushImmediateMode();
