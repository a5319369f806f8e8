// A GLX program that frees everything it makes: a window and a context on a visual of the default
// screen, the context made current and cleared, then released and destroyed, the window and its
// colormap too, and the display closed.
// NOTE: it draws nothing: Mesa 22's software driver loses a little when it draws, from a library it
// has unloaded by the end, which no suppression can name.
// What memcheck or LeakSanitizer still find lost when it ends is the GL library's own.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::fprintf(stderr, "glx_probe: XOpenDisplay failed\n"), 1;
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) return std::fprintf(stderr, "glx_probe: glXChooseVisual found no visual\n"), 1;
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set{};
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap, &set);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (context == nullptr || !glXMakeCurrent(display, window, context))
        return std::fprintf(stderr, "glx_probe: no current GLX context\n"), 1;
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFreeColormap(display, set.colormap);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
