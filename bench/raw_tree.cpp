// The least a program can do to show the same frame: Xlib and GLX directly, one double-buffered
// window of the form's client size, the tree's vertices computed once before the window is shown
// (cosine and sine once per distinct angle), and on every expose the same GL calls FormPaint
// makes, stretched to the window's size as it is now. It closes on WM_DELETE_WINDOW. The
// start-up, repaint and memory benchmarks measure the program against it.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

#include "tree_reference.h"

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "raw_tree: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_VISUAL_TYPE,
                              GLX_TRUE_COLOR, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr;
    for (int i = 0; i < count && config == nullptr; ++i) {
        visual = glXGetVisualFromFBConfig(display, configs[i]);
        if (visual != nullptr && visual->depth == DefaultDepth(display, screen))
            config = configs[i];
        else if (visual != nullptr)
            XFree(visual);
    }
    if (config == nullptr) {
        std::fprintf(stderr, "raw_tree: no double-buffered GL visual\n");
        return 1;
    }
    int width = 614, height = 445;
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    windowAttributes.background_pixmap = None;
    windowAttributes.event_mask = ExposureMask | StructureNotifyMask;
    const Window window = XCreateWindow(display, root, 0, 0, width, height, 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap | CWBackPixmap | CWEventMask, &windowAttributes);
    XStoreName(display, window, "raw_tree");
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    glXMakeContextCurrent(display, window, window, context);

    const std::vector<float> vertices = tree_reference::TreeVertices<tree_reference::OncePerAngle>();
    XMapWindow(display, window);
    bool needsPaint = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
        if (event.type == Expose) needsPaint = true;
        if (event.type == ConfigureNotify && (event.xconfigure.width != width || event.xconfigure.height != height)) {
            width = event.xconfigure.width;
            height = event.xconfigure.height;
            needsPaint = true;
        }
        if (!needsPaint || XPending(display) > 0) continue;
        needsPaint = false;
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glLineWidth(1.0f);
        glColor3f(1.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < vertices.size(); i += 4) {
            glBegin(GL_LINE_STRIP);
            glVertex2f(vertices[i], vertices[i + 1]);
            glVertex2f(vertices[i + 2], vertices[i + 3]);
            glEnd();
        }
        glXSwapBuffers(display, window);
    }
    return 0;
}
