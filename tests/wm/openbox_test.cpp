// The program under a real window manager, on each port: Openbox on a private Xvfb, with a
// configuration of the test's own. The manager places the window, minimizes and restores it,
// pings it and closes it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <utility>

#include "program_under_test.h"  // before Xlib's None macro reaches gtest
#include "program_session.h"
#include "managed_desktop.h"

using harness::Milliseconds;
using session::Port;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

using harness::WaitUntil;

// Openbox on the server, then the program, managed by it.
class ManagedProgramTest : public ::testing::TestWithParam<Port> {
protected:
    void SetUp() override {
        ASSERT_TRUE(session_.StartServer());
        harness::XClient& client = session_.client();
        manager_ = std::make_unique<wm::Manager>(wm::ManagerKind::Openbox, client, session_.server().display());
        ASSERT_TRUE(manager_->WaitRunning(harness::kTimeout))
            << "openbox did not take over the screen: " << manager_->process().Stderr();
        ASSERT_TRUE(session_.StartProgram({}, 0, [&] {
            Window window = 0;
            WaitUntil(
                [&] {
                    window = wm::ManagedWindow(client, harness::kCaption);
                    return window != 0 && wm::WmState(client, window) == wm::kNormalState &&
                           client.Geometry(window).viewable;
                },
                harness::kTimeout);
            return window;
        }));
        window_ = session_.window();
    }

    // The program and what it left first, then the manager.
    void TearDown() override {
        session_.EndProgram();
        manager_.reset();
    }

    // The size X gives a window whether it is viewable or not.
    std::pair<int, int> SizeOf(Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(session_.client().display(), window, &attributes)) return {-1, -1};
        return {attributes.width, attributes.height};
    }

    session::Session session_{GetParam()};
    std::unique_ptr<wm::Manager> manager_;
    Window window_ = 0;
};

// Where the window goes, where the ports differ.
// NOTE: Wine states the position CW_USEDEFAULT gives (the top left of the work area) as a
// program-specified position, so the manager keeps it instead of choosing one; the Linux program
// hints no position and this configuration centres a new window on the empty screen. What holds
// on both is that neither is the form's stored Left/Top.
struct PortPlacement {
    bool hintsNoPosition;
    bool centredByTheManager;
};

const PortPlacement& PlacementOf(Port port) {
    static const PortPlacement linuxPlacement{true, true};
    static const PortPlacement winePlacement{false, false};
    return port == Port::Linux ? linuxPlacement : winePlacement;
}

TEST_P(ManagedProgramTest, TheWindowIsPlacedByTheSystemNotAtTheStoredPosition) {
    harness::XClient& client = session_.client();
    const PortPlacement& placement = PlacementOf(GetParam());
    XSizeHints hints{};
    long supplied = 0;
    const bool hinted = XGetWMNormalHints(client.display(), window_, &hints, &supplied);
    if (placement.hintsNoPosition) {
        ASSERT_TRUE(hinted);
        EXPECT_EQ(hints.flags & (USPosition | PPosition), 0) << "the window asks for a position";
    } else if (hinted && (hints.flags & (USPosition | PPosition))) {
        EXPECT_FALSE(hints.x == 192 && hints.y == 124) << "the window asks for the stored Left/Top";
    }

    const Window frame = wm::Frame(client, window_);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(frame, window_) << "the manager did not frame the window";
    XWindowAttributes outer{};
    ASSERT_TRUE(XGetWindowAttributes(client.display(), frame, &outer));
    const harness::WindowGeometry inner = client.Geometry(session_.clientArea());
    EXPECT_FALSE(outer.x == 192 && outer.y == 124) << "the frame sits at the stored Left/Top";
    EXPECT_FALSE(inner.x == 192 && inner.y == 124) << "the client area sits at the stored Left/Top";
    const int frameWidth = outer.width + 2 * outer.border_width;
    const int frameHeight = outer.height + 2 * outer.border_width;
    if (placement.centredByTheManager) {
        EXPECT_NEAR(outer.x, (kScreenWidth - frameWidth) / 2, 1);
        EXPECT_NEAR(outer.y, (kScreenHeight - frameHeight) / 2, 1);
    }
    // The whole frame is on the screen.
    EXPECT_GE(outer.x, 0);
    EXPECT_GE(outer.y, 0);
    EXPECT_LE(outer.x + frameWidth, kScreenWidth);
    EXPECT_LE(outer.y + frameHeight, kScreenHeight);
    EXPECT_EQ(inner.width, 614);
    EXPECT_EQ(inner.height, 445);
    EXPECT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("managed-first")));
    EXPECT_EQ(session_.process().Stderr(), "");
}

// What minimizing does to the client area, where the ports differ.
// NOTE: winex11 minimizes the Win32 window when the manager iconifies it; its client area is then
// 0 x 0, which the X child that shows it can only follow as 1 x 1. The Linux window keeps its size.
std::pair<int, int> MinimizedClientSize(Port port) { return port == Port::Linux ? std::pair{614, 445} : std::pair{1, 1}; }

// NOTE: the client area is painted over in green from the test's own connection first, so a tree
// seen after the restore can only be a new paint by the program.
TEST_P(ManagedProgramTest, MinimizedAndRestoredToTheWholeTree) {
    harness::XClient& client = session_.client();
    ASSERT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("before-minimize")));
    client.Fill(session_.clientArea(), 0x00FF00);
    ASSERT_EQ(client.Capture(session_.clientArea()).at(0, 0), 0x00FF00u) << "the green did not reach the client area";

    // ICCCM: a client or pager asks for the iconic state with WM_CHANGE_STATE.
    wm::SendToManager(client, window_, "WM_CHANGE_STATE", {wm::kIconicState});
    ASSERT_TRUE(WaitUntil([&] { return wm::WmState(client, window_) == wm::kIconicState && !client.Geometry(window_).viewable; },
                          harness::kTimeout))
        << "the manager did not minimize the window";
    const std::pair<int, int> expected = MinimizedClientSize(GetParam());
    std::pair<int, int> minimized;
    EXPECT_TRUE(WaitUntil([&] { return (minimized = SizeOf(session_.clientArea())) == expected; }, harness::kTimeout))
        << "the client area is " << minimized.first << "x" << minimized.second << " while minimized, not "
        << expected.first << "x" << expected.second;
    EXPECT_TRUE(session_.process().Running());

    // EWMH: activating a minimized window restores it.
    wm::SendToManager(client, window_, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    ASSERT_TRUE(WaitUntil([&] { return wm::WmState(client, window_) == wm::kNormalState && client.Geometry(window_).viewable; },
                          harness::kTimeout))
        << "the manager did not restore the window";
    ASSERT_TRUE(session_.FindClientAreaAgain());
    EXPECT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("restored")));
    EXPECT_TRUE(session_.process().Running());
    EXPECT_EQ(session_.process().Stderr(), "");
}

// As `wmctrl -c` does: the manager turns _NET_CLOSE_WINDOW into WM_DELETE_WINDOW (and winex11
// into WM_CLOSE).
TEST_P(ManagedProgramTest, ClosingThroughTheManagerEndsWithStatusZero) {
    wm::SendToManager(session_.client(), window_, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    const auto status = session_.process().WaitExit(harness::kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program outlived _NET_CLOSE_WINDOW";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(session_.process().Stderr(), "");
    EXPECT_TRUE(manager_->process().Running()) << "the manager went down with the program";
}

// The reply comes from the program's message loop (under Wine, winex11 answers from it): a reply
// says the loop runs, before and after the first paint.
TEST_P(ManagedProgramTest, AnswersTheManagersPing) {
    harness::XClient& client = session_.client();
    const std::vector<Atom> protocols = client.AtomProperty(window_, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), client.InternAtom("_NET_WM_PING")), protocols.end());
    EXPECT_TRUE(session::AnswersPing(client, window_, harness::kTimeout));
    ASSERT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout, session_.Name("pinged")));
    EXPECT_TRUE(session::AnswersPing(client, window_, harness::kTimeout));
    EXPECT_TRUE(session_.process().Running());
}

INSTANTIATE_TEST_SUITE_P(Ports, ManagedProgramTest, ::testing::ValuesIn(session::kPorts),
                         [](const auto& info) { return std::string(session::PortName(info.param)); });

}  // namespace
