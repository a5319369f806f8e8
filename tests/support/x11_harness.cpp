// The private X server, child processes, the test's X client and the reference picture.
#include "x11_harness.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a program on a private X display and judges what it draws. An Xvfb child reports its
// display number, another child runs the program with an adjusted environment and its stderr in a
// temporary file, and an Xlib connection finds windows by title, drives them and reads their
// pixels as 0xRRGGBB. Frames are then checked against line segments computed here and rasterized
// at the frame's own size, with one pixel of tolerance. A mismatch is saved as a PNG and described
// in a string. The server must have reported its display before a client can connect, and waits
// for windows and frames end at a timeout.
extern char** environ;

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks again at a state that raises no event of its own.
constexpr Milliseconds kPollInterval{10};

// The pointers refer into `strings`, which must outlive the result and stay unchanged until exec
// has used them. The closing null marks the end of the list for the exec calls.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Folds a wait status into one number the way shells do: a normal exit keeps its code, death by a
// signal gives 128 plus its number, so SIGKILL (9) becomes 137.
int ExitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Ignores X errors on the test's own connection (a window may vanish while it is looked at).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// ---- XvfbServer ----

XvfbServer::XvfbServer(std::vector<std::string> extraArguments, std::string screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // The write end of the pipe stays open across exec. Given its number through -displayfd,
        // Xvfb picks a free display itself and reports it there, so servers running side by side
        // need no agreed number. With -noreset the server keeps its state when its last client
        // disconnects.
        std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten",
                                         "tcp", "-screen", "0", screen};
        argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
        auto cargv = CStrings(argv);
        execvp("Xvfb", cargv.data());
        // _exit skips the exit handlers and stdio buffers that fork copied from the test process.
        // It is reached only when exec failed.
        _exit(127);
    }
    // While the parent held its own write end, read could not report end of file, and a server
    // that died early would cost the full 20 seconds.
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count());
        // Clamped at zero because a negative timeout would make poll wait without limit.
        if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        // The number may arrive in pieces, so they are joined until the newline shows that it is
        // complete.
        number.append(buffer, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    // The text "99\n" ends up as ":99". If nothing was read, display_ is not assigned.
    if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() { Stop(); }

// Asks the server to end with SIGTERM and turns to SIGKILL after five seconds. Setting pid_ to -1
// makes a second call, such as the destructor's, do nothing, so a process that later gets the same
// id is not signalled.
void XvfbServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // With WNOHANG, 0 means that the child still runs. Any other result ends the loop: the child
    // has been reaped or cannot be waited for.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block. It reaps the child, which would
            // otherwise stay behind as a zombie.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    pid_ = -1;
}

// ---- ChildProcess ----

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::vector<std::pair<std::string, std::string>> environment) {
    char path[] = "/tmp/project1-stderr-XXXXXX";
    // mkstemp replaces the X characters inside `path` itself, so the name can be copied to
    // stderrPath_ only after this call.
    const int stderrFd = mkstemp(path);
    stderrPath_ = path;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        // An inherited variable that the caller also names is left out, so the new environment
        // does not hold the same name twice.
        for (const auto& [key, value] : environment) overridden = overridden || key == name;
        if (!overridden) env.push_back(entry);
    }
    // An override with an empty value removes the variable: {"LANG", ""} drops the inherited LANG
    // above and adds nothing here.
    for (const auto& [key, value] : environment)
        if (!value.empty() || key.empty()) env.push_back(key + "=" + value);
    pid_ = fork();
    if (pid_ == 0) {
        // The child leads a process group of its own, so the destructor can kill it together with
        // the processes it started, without touching the test's group.
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(stderrFd, STDERR_FILENO);
        auto cargv = CStrings(argv);
        auto cenv = CStrings(env);
        // execve takes the name as a path and returns only on failure. A name without a slash is
        // then looked up by execvpe, which searches the PATH of the calling process, not the one
        // in `cenv`.
        execve(cargv[0], cargv.data(), cenv.data());
        if (std::strchr(cargv[0], '/') == nullptr) execvpe(cargv[0], cargv.data(), cenv.data());
        // Descriptor 2 is the temporary file by now, so this message reaches the test through
        // Stderr(), next to exit status 127.
        std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
        _exit(127);
    }
    // The child has its own copy of the descriptor. The parent reads the file by its path instead.
    if (stderrFd >= 0) close(stderrFd);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        // The first kill reaches the whole group. The second covers a child that has not yet run
        // setpgid, when no group with this id exists.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

// A child can be reaped only once, so its status is kept in status_ and later calls return it at
// once. The deadline is tested after waitpid, which means that a timeout of zero still looks once.
// A timeout gives nullopt.
std::optional<int> ChildProcess::WaitExit(Milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = ExitStatusOf(status);
            return status_;
        }
        if (r < 0 || Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(Milliseconds(2));
    }
}

// This may reap the child: if it has just ended, WaitExit records the status, and Signal and the
// destructor then leave the process id alone.
bool ChildProcess::Running() { return !WaitExit(Milliseconds(0)).has_value(); }

// Reads the file afresh on each call, so it can be used while the child still runs and then gives
// what has been written so far.
std::string ChildProcess::Stderr() const {
    std::ifstream in(stderrPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ChildProcess::Signal(int signal) {
    // Once status_ is set the id has been reaped and may belong to another process. Only the child
    // itself gets the signal, not its group.
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

// Gives the state letter from /proc, or 0 if the entry cannot be read. The command name stands in
// parentheses and may itself hold spaces or a ')', so the search runs from the end: "42 (a) b) S
// 1" gives 'S', two characters after the last ')'.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// ---- PNG ----

namespace {

// The CRC-32 that PNG uses, one table lookup per byte. The inversions at start and end cancel out
// between calls, so passing an earlier result as `crc` continues over further data. The table is
// built on the first call.
std::uint32_t Crc32(const std::uint8_t* data, size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores integers with the highest byte first: 0x01020304 is appended as 1, 2, 3, 4.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length field counts only the data, while the CRC covers the type and the data, which is why
// those two are joined in `body` first. `type` must have at least four characters.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, Crc32(body.data(), body.size()));
}

}  // namespace

bool WritePng(const Image& image, const std::string& path) {
    // The image data, filter byte 0 before each row, stored in uncompressed deflate blocks.
    std::vector<std::uint8_t> raw;
    // One filter byte and three colour bytes per pixel in each row: a 2x2 image takes 2 * (2 * 3 +
    // 1) = 14 bytes.
    raw.reserve(static_cast<size_t>(image.height) * (image.width * 3 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    // The zlib header: deflate with a 32 KiB window. The two bytes read as one number, 0x7801,
    // must be a multiple of 31, and 30721 = 31 * 991.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    // A stored block holds at most 65535 bytes because its length field has 16 bits, so 70000
    // bytes become blocks of 65535 and 4465. The test for offset 0 lets empty data still produce
    // the one final block that the stream needs.
    for (size_t offset = 0; offset < raw.size() || offset == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - offset);
        const bool last = offset + n == raw.size();
        // Bit 0 marks the last block and the type bits stay 0 for "stored". The length follows
        // with its low byte first, then its complement, which decoders use as a check.
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(n));
        zlib.push_back(static_cast<std::uint8_t>(n >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~n));
        zlib.push_back(static_cast<std::uint8_t>(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<long>(offset), raw.begin() + static_cast<long>(offset + n));
        offset += n;
        if (last) break;
    }
    // Adler-32 of the uncompressed bytes, which closes the zlib stream. Reducing at each step
    // keeps both sums below 65521, so `b` fits in the upper 16 bits.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(zlib, (b << 16) | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(image.width));
    PutBigEndian(header, static_cast<std::uint32_t>(image.height));
    // Eight bits per channel, colour type 2 (RGB without alpha), then the standard compression and
    // filter methods and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

// ---- XClient ----

XClient::XClient(const std::string& display) {
    // The handler applies to the whole process, not just to this connection. Xlib's default
    // handler would end the test on the first request for a window that has vanished.
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    root_ = DefaultRootWindow(display_);
    // Creating or mapping a child of the root now sends an event here, which wakes the poll in
    // FindWindowByName.
    XSelectInput(display_, root_, SubstructureNotifyMask);
}

XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Atom XClient::InternAtom(const char* name) { return XInternAtom(display_, name, False); }

// An unknown atom raises an X error, which the installed handler ignores, and the result is then
// an empty string.
std::string XClient::AtomName(Atom atom) {
    char* name = XGetAtomName(display_, atom);
    std::string result = name ? name : "";
    if (name) XFree(name);
    return result;
}

// A null `type` accepts any type. Nullopt means that the property is missing, unreadable or not
// made of 8-bit items, while a property that exists but is empty gives an empty string.
std::optional<std::string> XClient::StringProperty(Window window, const char* property, const char* type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wanted = type ? InternAtom(type) : AnyPropertyType;
    // The length limit counts 32-bit units, so 1 << 20 reads up to 4 MiB.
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

// A property that is missing or not in 32-bit format gives an empty vector, so a caller cannot
// tell it from one without items.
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

// Looks at the direct children of the root only and compares titles exactly, with WM_NAME as the
// fallback for windows without _NET_WM_NAME. The windows are scanned at least once, even with a
// timeout of zero. Returns 0 on timeout.
Window XClient::FindWindowByName(const std::string& name, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                auto title = StringProperty(children[i], "_NET_WM_NAME");
                if (!title) title = StringProperty(children[i], "WM_NAME");
                if (title && *title == name) found = children[i];
            }
            if (children) XFree(children);
        }
        if (found != 0) return found;
        if (Clock::now() >= deadline) return 0;
        // Wake on the next window created or mapped, or look again shortly.
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        // The wait is capped at 20 ms because a title set after the window was created sends no
        // event under the mask chosen in the constructor.
        poll(&p, 1, static_cast<int>(kPollInterval.count()) * 2);
        // The events serve only as a wake-up. Unless they are read, the socket stays readable and
        // poll returns at once in each round.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
}

WindowGeometry XClient::Geometry(Window window) {
    WindowGeometry geometry;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return geometry;
    Window child = 0;
    // Window attributes give a position relative to the parent, so the window's own origin is
    // translated into root coordinates instead.
    XTranslateCoordinates(display_, window, root_, 0, 0, &geometry.x, &geometry.y, &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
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
            // Both dimensions come from one query, so a resize in progress cannot mix an old width
            // with a new height.
            const WindowGeometry g = Geometry(window);
            return g.width == width && g.height == height;
        },
        timeout);
}

// Gives an image without pixels if the window is gone, not viewable or cannot be read. Otherwise
// the pixels are packed row by row as 0xRRGGBB with a zero top byte, which the comparison relies
// on.
Image XClient::Capture(Window window) {
    Image image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return image;
    XImage* x = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && !((mask >> shift) & 1)) ++shift;
        return shift;
    };
    auto channel = [&](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        if (mask == 0) return 0;
        const int shift = shiftOf(mask);
        const unsigned long max = mask >> shift;
        // Stretches the channel to 0..255. A 5-bit channel with mask 0xF800 has shift 11 and max
        // 31, so 31 becomes 255 and 16 becomes 131.
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
    };
    image.width = x->width;
    image.height = x->height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int col = 0; col < image.width; ++col) {
            const unsigned long p = XGetPixel(x, col, y);
            image.pixels[static_cast<size_t>(y) * image.width + col] =
                (channel(p, x->red_mask) << 16) | (channel(p, x->green_mask) << 8) | channel(p, x->blue_mask);
        }
    XDestroyImage(x);
    return image;
}

// Two equal captures in a row guard against taking a half-drawn frame. After a timeout the latest
// capture is returned even if it is empty, still changing or fails `condition`, so callers must
// check the result.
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

// Sends the message that a window manager sends when the user closes a window. It is a request:
// the program decides what to do with it, and this method does not wait for that.
void XClient::SendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = InternAtom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(InternAtom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    // Xlib buffers requests, so without the flush the message could stay in this process until a
    // later call.
    XFlush(display_);
}

void XClient::Resize(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void XClient::Fill(Window window, std::uint32_t rgb) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return;
    auto channel = [](unsigned long value8, unsigned long mask) {
        if (mask == 0) return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // The reverse of the scaling in Capture, rounded to nearest: 128 in a 5-bit channel gives
        // (128 * 31 + 127) / 255 = 16.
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
    // Waits until the server has carried out the fill, so a capture that follows cannot show the
    // contents from before it.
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

void XClient::Sync() { XSync(display_, False); }

// ---- the reference picture ----

const std::vector<Segment>& ReferenceTreeSegments() {
    static const std::vector<Segment> segments = [] {
        struct Branch {
            double x, y, incoming, angle;
        };
        const double pi = std::acos(-1.0);
        std::vector<Segment> result;
        // Coordinates are in units that are divided by 300 at the end. The first branch runs from
        // (0, 200) to (0, 60) and is stored as (0, 0.667) to (0, 0.2).
        std::vector<Branch> stack = {{0.0, 200.0, 200.0, pi / 2}};
        while (!stack.empty()) {
            const Branch b = stack.back();
            stack.pop_back();
            // Ends the growth. Lengths shrink by 0.7 per level from 200, so 1.36 still draws and
            // 0.95 does not: 15 levels, or 2^15 - 1 = 32767 segments.
            if (b.incoming <= 1.0) continue;
            const double length = b.incoming * 0.7;
            // Angles grow clockwise on screen: y is up in normalized coordinates.
            const double tipX = b.x + std::cos(b.angle) * length;
            const double tipY = b.y - std::sin(b.angle) * length;
            result.push_back({b.x / 300, b.y / 300, tipX / 300, tipY / 300});
            stack.push_back({tipX, tipY, length, b.angle - pi / 8});
            stack.push_back({tipX, tipY, length, b.angle + pi / 2});
        }
        return result;
    }();
    return segments;
}

namespace {

// Every pixel of a width x height viewport that one of the segments passes through.
std::vector<std::uint8_t> SegmentCoverage(const std::vector<Segment>& segments, int width, int height) {
    std::vector<std::uint8_t> covered(static_cast<size_t>(width) * height, 0);
    // Maps -1..1 onto the viewport: at width 600, -1 is 0, 0 is 300 and 1 is 600.
    auto toPixelX = [&](double x) { return (x + 1.0) * width / 2.0; };
    auto toPixelY = [&](double y) { return (1.0 - y) * height / 2.0; };  // rows top to bottom
    for (const Segment& s : segments) {
        const double x0 = toPixelX(s.x0), y0 = toPixelY(s.y0), x1 = toPixelX(s.x1), y1 = toPixelY(s.y1);
        // About eight samples per pixel along the longer axis. The added 1 keeps `steps` above
        // zero for a segment without length, where the division below would fail.
        const int steps = static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) * 8)) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            // floor, not a plain cast: -0.5 must become -1 and be rejected, whereas a cast would
            // turn it into 0 and mark the edge pixel.
            const int px = static_cast<int>(std::floor(x0 + (x1 - x0) * t));
            const int py = static_cast<int>(std::floor(y0 + (y1 - y0) * t));
            if (px >= 0 && px < width && py >= 0 && py < height) covered[static_cast<size_t>(py) * width + px] = 1;
        }
    }
    return covered;
}

// The mask grown by one pixel in every direction, diagonals included.
std::vector<std::uint8_t> Dilate(const std::vector<std::uint8_t>& mask, int width, int height) {
    // Written to a second mask, because pixels set in place would be grown again later in the same
    // pass.
    std::vector<std::uint8_t> grown(mask.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!mask[static_cast<size_t>(y) * width + x]) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && nx < width && ny >= 0 && ny < height) grown[static_cast<size_t>(ny) * width + nx] = 1;
                }
        }
    return grown;
}

}  // namespace

FrameComparison CompareWithTree(const Image& frame, const std::vector<Segment>& segments) {
    FrameComparison c;
    c.width = frame.width;
    c.height = frame.height;
    if (frame.pixels.empty()) return c;
    const std::vector<std::uint8_t> reference = SegmentCoverage(segments, frame.width, frame.height);
    std::vector<std::uint8_t> red(frame.pixels.size(), 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        // Colours must match exactly, so a blended edge pixel such as 0x800000 counts as other.
        if (frame.pixels[i] == 0xFF0000) {
            red[i] = 1;
            ++c.redPixels;
        } else if (frame.pixels[i] != 0x000000) {
            ++c.otherPixels;
        }
    }
    // Each side is tested against the other grown by one pixel. With a lone reference pixel at x =
    // 10, red at x = 11 passes both tests, while red at x = 12 counts as stray and the reference
    // as missed.
    const std::vector<std::uint8_t> nearReference = Dilate(reference, frame.width, frame.height);
    const std::vector<std::uint8_t> nearRed = Dilate(red, frame.width, frame.height);
    for (size_t i = 0; i < red.size(); ++i) {
        if (reference[i]) ++c.referencePixels;
        if (red[i] && !nearReference[i]) ++c.strayRed;
        if (reference[i] && !nearRed[i]) ++c.missed;
    }
    return c;
}

std::string FrameComparison::Summary() const {
    std::ostringstream s;
    s << width << "x" << height << ": red " << redPixels << ", other " << otherPixels << ", reference "
      << referencePixels << ", stray red " << strayRed << ", missed " << missed;
    return s.str();
}

// Stray or foreign colours are not tolerated, but up to 0.5% of the reference may be missed: 50 of
// 10000 pixels pass, 51 do not.
bool FrameComparison::Matches() const {
    return width > 0 && otherPixels == 0 && strayRed == 0 && redPixels > 0 && missed * 200 <= referencePixels;
}

std::string TreeMismatch(const Image& frame, int width, int height, const std::string& name) {
    const FrameComparison comparison = CompareWithTree(frame);
    // The size needs its own test because the reference is drawn at the frame's size, so a correct
    // tree in a window of the wrong size would still match.
    if (comparison.Matches() && frame.width == width && frame.height == height) return "";
    const std::string path = ArtefactDirectory() + "/" + name + ".png";
    WritePng(frame, path);
    std::ostringstream s;
    s << "expected a " << width << "x" << height << " frame of the tree; got " << comparison.Summary()
      << "; frame saved to " << path;
    return s.str();
}

// A cheap test without the reference picture: only pure red and black, with at least 2% red. A
// 600x600 frame needs 7200 red pixels.
bool LooksLikeTree(const Image& frame) {
    if (frame.pixels.empty()) return false;
    long red = 0;
    for (std::uint32_t p : frame.pixels) {
        if (p == 0xFF0000)
            ++red;
        else if (p != 0)
            return false;
    }
    return red * 50 >= static_cast<long>(frame.pixels.size());
}

std::string ArtefactDirectory() {
    const char* configured = std::getenv("PROJECT1_TEST_ARTEFACTS");
    std::string directory = configured && *configured ? configured : "test-artefacts";
    // Creates the last path component only, so the parent must exist. The call simply fails when
    // the directory is already there.
    mkdir(directory.c_str(), 0755);
    return directory;
}

}  // namespace harness
