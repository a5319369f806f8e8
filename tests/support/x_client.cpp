// The test's own X client: finding windows, their properties and pixels, and requests on them.
#include "x_client.h"

#include <poll.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks again at a state that raises no event of its own.
constexpr Milliseconds kPollInterval{10};

// Ignores X errors on the test's own connection (a window may vanish while it is looked at).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Opens the connection that the other methods use for their queries and requests. They pass
// display_ on without testing it, so they need a display that did open; only the destructor allows
// for null.
XClient::XClient(const std::string& display) {
    // Set before the first request and valid for the whole process. The default handler would exit
    // on an error such as a window that vanished between two queries.
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    root_ = DefaultRootWindow(display_);
    // Makes the server report changes among the root's children, which is what ends the poll in
    // FindWindowByName early.
    XSelectInput(display_, root_, SubstructureNotifyMask);
}

XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

// False asks the server to create a name it does not know yet, so a property that no program has
// set can still be asked for.
Atom XClient::InternAtom(const char* name) { return XInternAtom(display_, name, False); }

std::optional<std::string> XClient::StringProperty(Window window, const char* property, const char* type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wanted = type ? InternAtom(type) : AnyPropertyType;
    // A missing property is reported as success with type None, so the type has to be checked as
    // well. The limit of 1 << 20 counts 32-bit units, which is 4 MiB.
    if (XGetWindowProperty(display_, window, InternAtom(property), 0, 1 << 20, False, wanted, &actualType, &format,
                           &count, &after, &data) != Success ||
        actualType == None || format != 8) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::string value(reinterpret_cast<char*>(data), count);
    XFree(data);
    return value;
}

std::vector<long> XClient::CardinalProperty(Window window, const char* property) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, InternAtom(property), 0, 1 << 20, False, AnyPropertyType, &actualType,
                           &format, &count, &after, &data) == Success &&
        format == 32 && data != nullptr) {
        // NOTE: Xlib hands 32-bit properties back as longs.
        const long* longs = reinterpret_cast<const long*>(data);
        // `count` is the number of items, not bytes. Where long has 64 bits each item takes eight
        // bytes here, so reading the data as 32-bit integers would give wrong values.
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

std::vector<Atom> XClient::AtomProperty(Window window, const char* property) {
    std::vector<Atom> atoms;
    for (long value : CardinalProperty(window, property)) atoms.push_back(static_cast<Atom>(value));
    return atoms;
}

// Scans the root's direct children for an exact title. With `viewable` set, a window that matches
// but is not shown yet is passed over and looked at again in the next round. At least one scan
// takes place, and 0 means timeout.
Window XClient::FindWindowByName(const std::string& name, Milliseconds timeout, bool viewable) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (Window child : Children(root_)) {
            auto title = StringProperty(child, "_NET_WM_NAME");
            if (!title) title = StringProperty(child, "WM_NAME");
            // An optional without a value never equals a string, so a window without a title
            // cannot match, not even an empty `name`.
            if (title == name && (!viewable || Geometry(child).viewable)) return child;
        }
        if (Clock::now() >= deadline) return 0;
        // Wake on the next window created or mapped, or look again shortly.
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        // Waits 20 ms at most, because a title that is set late raises no event under the selected
        // mask.
        poll(&p, 1, static_cast<int>(kPollInterval.count()) * 2);
        // Empties the queue, since unread events would keep the socket readable and turn the wait
        // into a busy loop.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
}

// Copies the list so that Xlib's buffer can be freed here. A failed query and a window without
// children both give an empty vector. The order is the server's stacking order, bottom first.
std::vector<Window> XClient::Children(Window window) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

WindowGeometry XClient::Geometry(Window window) {
    WindowGeometry geometry;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return geometry;
    Window child = 0;
    // The attributes hold a position relative to the parent, so the origin is translated to the
    // root to get screen coordinates.
    XTranslateCoordinates(display_, window, root_, 0, 0, &geometry.x, &geometry.y, &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    // IsViewable also requires all ancestors to be mapped. A window that is mapped inside an
    // unmapped parent does not count.
    geometry.viewable = attributes.map_state == IsViewable;
    return geometry;
}

bool XClient::WaitViewable(Window window, Milliseconds timeout) {
    return WaitUntil([&] { return Geometry(window).viewable; }, timeout);
}

bool XClient::WaitUnviewable(Window window, Milliseconds timeout) {
    return WaitUntil([&] { return !Geometry(window).viewable; }, timeout);
}

bool XClient::WaitSize(Window window, int width, int height, Milliseconds timeout) {
    return WaitUntil(
        [&] {
            const WindowGeometry g = Geometry(window);
            return g.width == width && g.height == height;
        },
        timeout);
}

// The image has no pixels when the window cannot be read. The viewable test comes first because
// XGetImage fails on a window that is not shown.
Image XClient::Capture(Window window) {
    Image image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return image;
    XImage* x = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = x->width;
    image.height = x->height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // Copying rows is valid only if the bytes in the image already form the host's 32-bit integers
    // with red, green and blue in the expected places. Otherwise the general branch reads pixel by
    // pixel.
    if (std::endian::native == std::endian::little && x->bits_per_pixel == 32 && x->byte_order == LSBFirst && x->red_mask == 0xFF0000 && x->green_mask == 0xFF00 &&
        x->blue_mask == 0xFF) {
        // The usual 24-bit TrueColor image: each row's pixels are already 0x__RRGGBB.
        for (int y = 0; y < image.height; ++y) {
            // Rows are found through bytes_per_line, since the image may pad them, while the
            // output rows are packed.
            const char* row = x->data + static_cast<size_t>(y) * x->bytes_per_line;
            std::uint32_t* out = image.pixels.data() + static_cast<size_t>(y) * image.width;
            std::memcpy(out, row, static_cast<size_t>(image.width) * sizeof(std::uint32_t));
            // Clears the unused top byte, whose contents are not defined. Left in, it would break
            // comparisons with exact colours and between two captures.
            for (int col = 0; col < image.width; ++col) out[col] &= 0xFFFFFF;
        }
    } else {
        // Any other visual, each channel scaled to 8 bits.
        struct Channel {
            unsigned long mask;
            int shift = 0;
            // Stays 1 for an empty mask, so `max` is never zero as a divisor.
            unsigned long max = 1;
        };
        auto channelOf = [](unsigned long mask) {
            Channel c{mask};
            while (mask != 0 && !((mask >> c.shift) & 1)) ++c.shift;
            if (mask != 0) c.max = mask >> c.shift;
            return c;
        };
        // Worked out once per image, so the search for the lowest mask bit is not repeated for
        // each pixel.
        const Channel red = channelOf(x->red_mask), green = channelOf(x->green_mask), blue = channelOf(x->blue_mask);
        auto value = [](unsigned long pixel, const Channel& c) -> std::uint32_t {
            if (c.mask == 0) return 0;
            // For a 6-bit green with mask 0x7E0 the shift is 5 and max is 63: 63 becomes 255 and
            // 32 becomes 129.
            return static_cast<std::uint32_t>(((pixel & c.mask) >> c.shift) * 255 / c.max);
        };
        for (int y = 0; y < image.height; ++y)
            for (int col = 0; col < image.width; ++col) {
                const unsigned long p = XGetPixel(x, col, y);
                image.pixels[static_cast<size_t>(y) * image.width + col] =
                    (value(p, red) << 16) | (value(p, green) << 8) | value(p, blue);
            }
    }
    XDestroyImage(x);
    return image;
}

// Returns once two captures taken about 10 ms apart are equal and `condition` accepts the frame;
// the condition is not run on empty or changing frames. On timeout the last capture is returned
// unchecked, so the caller has to test it.
Image XClient::WaitStableFrame(Window window, const std::function<bool(const Image&)>& condition,
                               Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Image previous = Capture(window);
    for (;;) {
        std::this_thread::sleep_for(kPollInterval);
        Image current = Capture(window);
        if (!current.pixels.empty() && current == previous && condition(current)) return current;
        if (Clock::now() >= deadline) return current;
        previous = std::move(current);
    }
}

void XClient::SendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = InternAtom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(InternAtom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

// Only sends the request. WaitSize tells when the window has the new size.
void XClient::Resize(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void XClient::MarkNormalState(Window window) {
    const Atom wmState = InternAtom("WM_STATE");
    const long state[2] = {NormalState, None};  // the state, and no icon window
    XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    XSync(display_, False);
}

void XClient::Fill(Window window, std::uint32_t rgb) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return;
    auto channel = [](unsigned long value8, unsigned long mask) {
        if (mask == 0) return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // Adding 127 rounds to the nearest level: 200 in a 5-bit channel gives (6200 + 127) / 255
        // = 24, then moved to the mask's position.
        return ((value8 * (mask >> shift) + 127) / 255) << shift;
    };
    const Visual* visual = attributes.visual;
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XSetForeground(display_, gc,
                   channel((rgb >> 16) & 0xFF, visual->red_mask) | channel((rgb >> 8) & 0xFF, visual->green_mask) |
                       channel(rgb & 0xFF, visual->blue_mask));
    XFillRectangle(display_, window, gc, 0, 0, static_cast<unsigned>(attributes.width),
                   static_cast<unsigned>(attributes.height));
    XFreeGC(display_, gc);
    // A round trip, unlike the flush in Resize: the server has finished the fill when this
    // returns.
    XSync(display_, False);
}

void XClient::Unmap(Window window) {
    XUnmapWindow(display_, window);
    XFlush(display_);
}

void XClient::Map(Window window) {
    XMapWindow(display_, window);
    XFlush(display_);
}

// Returns after the server has processed all earlier requests of this connection. False keeps the
// queued events.
void XClient::Sync() { XSync(display_, False); }

}  // namespace harness
