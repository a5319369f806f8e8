// The window manager's ping, frame checks with screenshots, and stderr lines.
#include "program_session.h"

#include <poll.h>

#include <chrono>
#include <sstream>

namespace session {

namespace {

using Clock = std::chrono::steady_clock;

// NOTE: AssertionResult formats each value on a stream of its own, so std::hex would not carry
// over to the next value; numbers shown in hex are formatted here.
std::string Hex(unsigned long value) {
    // For example, 255 becomes "0xff".
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

}  // namespace

::testing::AssertionResult AnswersPing(harness::XClient& client, Window window, Milliseconds timeout) {
    Display* display = client.display();
    const Atom protocols = client.InternAtom("WM_PROTOCOLS");
    const Atom ping = client.InternAtom("_NET_WM_PING");
    // A stamp of our own tells this reply from any other ping's.
    static long stamp = 0x5000;
    // Raised before use, so the first ping carries 0x5001 and each call a new value. A late reply
    // to an earlier ping that timed out is therefore passed over.
    ++stamp;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    // The ping's layout is the protocol atom, the stamp, then the pinged window; the reply is
    // checked against the same three slots.
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    // With an empty event mask the X server sends the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    // The test's client selects SubstructureNotify on the root, which the reply is sent with.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The queue is emptied before poll, because events Xlib has already read no longer make
        // the connection readable and poll would sleep past them. Events that are not the reply
        // are taken off the client's queue and dropped.
        while (XPending(display) > 0) {
            XEvent reply;
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                static_cast<Atom>(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp) {
                // A client answers by sending the message back with its window field changed to
                // the root; the pinged window stays in data.l[2].
                if (reply.xclient.window != client.root())
                    return ::testing::AssertionFailure() << "the ping reply names window " << Hex(reply.xclient.window)
                                                         << ", not the root";
                if (static_cast<Window>(reply.xclient.data.l[2]) != window)
                    return ::testing::AssertionFailure() << "the ping reply does not name the pinged window";
                return ::testing::AssertionSuccess();
            }
        }
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        // Checked after the queue is drained, so a reply already received still counts at the
        // deadline. It also keeps a negative timeout from poll.
        if (left <= 0) return ::testing::AssertionFailure() << "no reply to _NET_WM_PING within " << timeout.count() << " ms";
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: after an event, a timeout or an interruption the loop looks at
        // the queue and the clock again.
        poll(&p, 1, static_cast<int>(left));
    }
}

::testing::AssertionResult ShowsTree(harness::XClient& client, Window window, int width, int height,
                                     Milliseconds timeout, const std::string& name) {
    // The wait's condition is the full comparison, so a frame with the right colours but misplaced
    // lines does not meet it. The size is tested first, which spares the comparison for frames of
    // another size.
    const harness::Image frame = client.WaitStableFrame(
        window,
        [&](const harness::Image& image) {
            return image.width == width && image.height == height && harness::CompareWithTree(image).Matches();
        },
        timeout);
    // The returned frame is judged afresh, so the verdict and the message both describe that
    // frame, however the wait ended.
    const harness::FrameComparison comparison = harness::CompareWithTree(frame);
    if (frame.width == width && frame.height == height && comparison.Matches()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wanted the tree at " << width << "x" << height << " within "
                                         << timeout.count() << " ms; last frame " << comparison.Summary()
                                         << ", saved to " << harness::SaveFrame(frame, name);
}

::testing::AssertionResult SettlesOnTree(harness::XClient& client, Window window, int width, int height,
                                         Milliseconds timeout, const std::string& name) {
    // Unlike ShowsTree, the wait uses only the quick look at size and colours, and the exact
    // comparison is made once, on the frame returned. A finished but misplaced picture thus meets
    // the condition and is then reported by TreeMismatch.
    const harness::Image frame = client.WaitStableFrame(
        window,
        [&](const harness::Image& image) {
            return image.width == width && image.height == height && harness::LooksLikeTree(image);
        },
        timeout);
    const std::string mismatch = harness::TreeMismatch(frame, width, height, name);
    if (mismatch.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatch;
}

::testing::AssertionResult ShowsOnly(harness::XClient& client, Window window, std::uint32_t colour,
                                     Milliseconds timeout, const std::string& name) {
    // Serves both as the wait's condition and as the final verdict. A frame without pixels is
    // refused, as it would otherwise pass with nothing to contradict it.
    auto uniform = [&](const harness::Image& image) {
        if (image.pixels.empty()) return false;
        for (std::uint32_t p : image.pixels)
            if (p != colour) return false;
        return true;
    };
    const harness::Image frame = client.WaitStableFrame(window, uniform, timeout);
    if (uniform(frame)) return ::testing::AssertionSuccess();
    long other = 0;
    // Each comparison adds 0 or 1; an empty frame is reported as 0 of 0 pixels.
    for (std::uint32_t p : frame.pixels) other += p != colour;
    return ::testing::AssertionFailure() << "wanted only " << Hex(colour) << "; " << other
                                         << " of " << frame.pixels.size() << " pixels differ, saved to "
                                         << harness::SaveFrame(frame, name);
}

// rfind with position 0 can match only at the start of the line. An empty prefix matches every
// line, and a last line without a newline is included.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

::testing::AssertionResult FailureLinesFollowTheRule(const std::string& text, const std::string& firstCall,
                                                     const char* foreignPrefix) {
    const std::vector<std::string> ours = LinesStartingWith(text, "Project1:");
    if (ours.empty()) return ::testing::AssertionFailure() << "no line of the program's own:\n" << text;
    if (ours[0].rfind("Project1: " + firstCall + " failed: ", 0) != 0)
        return ::testing::AssertionFailure() << "the first line does not name " << firstCall << ": " << ours[0];
    // One failure, one line: the calls that fail only because of the first say nothing.
    if (ours.size() != 1)
        return ::testing::AssertionFailure() << ours.size() << " lines of the program's for one failure:\n" << text;
    std::vector<std::string> foreign;
    if (foreignPrefix != nullptr) {
        std::istringstream prefixes(foreignPrefix);
        for (std::string prefix; std::getline(prefixes, prefix, '|');) foreign.push_back(prefix);
    }
    const auto isForeign = [&](const std::string& line) {
        for (const std::string& prefix : foreign)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    };
    for (const std::string& line : LinesStartingWith(text, ""))
        if (!line.empty() && line.rfind("Project1:", 0) != 0 && !isForeign(line))
            return ::testing::AssertionFailure() << "unexpected line: " << line << "\nin:\n" << text;
    return ::testing::AssertionSuccess();
}

bool WaitStderrLine(harness::ChildProcess& process, const std::string& prefix, Milliseconds timeout) {
    return harness::WaitUntil(
        [&] {
            // Only whole lines count: the writer may be in the middle of one.
            const std::string text = process.Stderr();
            // The order matters: a matching line proves the text is not empty, which back()
            // requires. If a further line is half written after the match, the wait goes on until
            // that one ends too.
            return !LinesStartingWith(text, prefix).empty() && text.back() == '\n';
        },
        timeout);
}

}  // namespace session
