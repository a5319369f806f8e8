// Writes on stderr the largest viewport OpenGL draws on $DISPLAY's screen ("16384 16384"), read
// through a GL context of its own on a small window; exit status 1 when there is no GL to ask.
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    XVisualInfo* visual = configs != nullptr && count > 0 ? glXGetVisualFromFBConfig(display, configs[0]) : nullptr;
    if (visual == nullptr) return 1;
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, visual->depth,
                                        InputOutput, visual->visual, CWColormap, &windowAttributes);
    const GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    if (context == nullptr || !glXMakeContextCurrent(display, window, window, context)) return 1;
    GLint dimensions[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
    std::fprintf(stderr, "%d %d\n", dimensions[0], dimensions[1]);
    return 0;
}
