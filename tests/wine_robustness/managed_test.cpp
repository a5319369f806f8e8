// The Windows program under Wine managed by Openbox on a private Xvfb: where the window goes,
// minimize and restore (a 0 x 0 client area on the Win32 side), the manager's ping and close.
#include <X11/Xatom.h>

#include <algorithm>

#include "wine_session.h"  // before Xlib: its None macro would break gtest
#include "managed_desktop.h"

using harness::Milliseconds;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Openbox on the server, then the program under Wine, managed by it.
class ManagedWineProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<harness::XClient>(server_.display());
        ASSERT_NE(client_->display(), nullptr);

        manager_ = std::make_unique<wm::Openbox>(*client_, server_.display());
        ASSERT_TRUE(manager_->WaitRunning(wine::kTimeout))
            << "openbox did not take over the screen: " << manager_->process().Stderr();

        program_ = wine::StartProgram(server_.display());
        ASSERT_TRUE(wine::WaitUntil([&] { return (window_ = wm::ManagedWindow(*client_, harness::kCaption)) != 0; }, wine::kTimeout))
            << "the manager lists no window captioned " << harness::kCaption << "; " << program_->Stderr();
        ASSERT_TRUE(wine::WaitUntil([&] { return wm::WmState(*client_, window_) == wm::kNormalState && client_->Geometry(window_).viewable; },
                                    wine::kTimeout));
        ASSERT_TRUE(wine::WaitUntil([&] { return (clientArea_ = wine::ClientArea(*client_, window_)) != 0; },
                                    wine::kTimeout));
    }

    // The program first, then every Wine process of the prefix, then the manager.
    void TearDown() override {
        program_.reset();
        wine::SharedPrefix().Stop();
        manager_.reset();
    }

    // The size X gives a window whether it is viewable or not.
    std::pair<int, int> SizeOf(Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(client_->display(), window, &attributes)) return {-1, -1};
        return {attributes.width, attributes.height};
    }

    harness::XvfbServer server_;
    std::unique_ptr<harness::XClient> client_;
    std::unique_ptr<wm::Openbox> manager_;
    std::unique_ptr<harness::ChildProcess> program_;
    Window window_ = 0;
    Window clientArea_ = 0;
};

// NOTE: Wine states the position CW_USEDEFAULT gives (the top left of the work area) as a
// program-specified position, so the manager keeps it instead of choosing one; what matters is
// that neither is the form's stored Left/Top.
TEST_F(ManagedWineProgramTest, TheWindowIsFramedAtTheSystemsDefaultNotTheStoredPosition) {
    const Window frame = wm::Frame(*client_, window_);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(frame, window_) << "the manager did not frame the window";
    XWindowAttributes outer{};
    ASSERT_TRUE(XGetWindowAttributes(client_->display(), frame, &outer));
    const harness::WindowGeometry inner = client_->Geometry(clientArea_);
    EXPECT_FALSE(outer.x == 192 && outer.y == 124) << "the frame sits at the stored Left/Top";
    EXPECT_FALSE(inner.x == 192 && inner.y == 124) << "the client area sits at the stored Left/Top";
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(client_->display(), window_, &hints, &supplied) && (hints.flags & (USPosition | PPosition))) {
        EXPECT_FALSE(hints.x == 192 && hints.y == 124) << "Wine asks for the stored Left/Top";
    }
    // The whole frame is on the screen.
    EXPECT_GE(outer.x, 0);
    EXPECT_GE(outer.y, 0);
    EXPECT_LE(outer.x + outer.width + 2 * outer.border_width, kScreenWidth);
    EXPECT_LE(outer.y + outer.height + 2 * outer.border_width, kScreenHeight);
    EXPECT_TRUE(session::ShowsTree(*client_, clientArea_, 614, 445, wine::kTimeout, "wine-managed-first"));
    EXPECT_EQ(program_->Stderr(), "");
}

// NOTE: the client area is painted over in green from the test's own connection first, so a tree
// seen after the restore can only be a new paint by the program.
TEST_F(ManagedWineProgramTest, MinimizedToAnEmptyClientAreaAndRestoredToTheWholeTree) {
    ASSERT_TRUE(session::ShowsTree(*client_, clientArea_, 614, 445, wine::kTimeout, "wine-before-minimize"));
    client_->Fill(clientArea_, 0x00FF00);
    ASSERT_EQ(client_->Capture(clientArea_).at(0, 0), 0x00FF00u) << "the green did not reach the client area";

    // ICCCM: a client or pager asks for the iconic state with WM_CHANGE_STATE.
    wm::SendToManager(*client_, window_, "WM_CHANGE_STATE", {wm::kIconicState});
    ASSERT_TRUE(wine::WaitUntil(
        [&] { return wm::WmState(*client_, window_) == wm::kIconicState && !client_->Geometry(window_).viewable; },
                                wine::kTimeout))
        << "the manager did not minimize the window";
    // NOTE: winex11 minimizes the Win32 window when the manager iconifies it; its client area is
    // then 0 x 0, which the X child that shows it can only follow as 1 x 1.
    std::pair<int, int> minimized;
    EXPECT_TRUE(wine::WaitUntil([&] { return (minimized = SizeOf(clientArea_)) == std::pair{1, 1}; }, wine::kTimeout))
        << "the client area stayed " << minimized.first << "x" << minimized.second << " while minimized";
    EXPECT_TRUE(program_->Running());

    // EWMH: activating a minimized window restores it.
    wm::SendToManager(*client_, window_, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    ASSERT_TRUE(wine::WaitUntil([&] { return wm::WmState(*client_, window_) == wm::kNormalState && client_->Geometry(window_).viewable; },
                                wine::kTimeout))
        << "the manager did not restore the window";
    ASSERT_TRUE(wine::WaitUntil([&] { return (clientArea_ = wine::ClientArea(*client_, window_)) != 0; },
                                wine::kTimeout));
    EXPECT_TRUE(session::ShowsTree(*client_, clientArea_, 614, 445, wine::kTimeout, "wine-restored"));
    EXPECT_TRUE(program_->Running());
    EXPECT_EQ(program_->Stderr(), "");
}

// As `wmctrl -c` does: the manager turns _NET_CLOSE_WINDOW into WM_DELETE_WINDOW, winex11 into WM_CLOSE.
TEST_F(ManagedWineProgramTest, ClosingThroughTheManagerEndsWithStatusZero) {
    wm::SendToManager(*client_, window_, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    const auto status = program_->WaitExit(wine::kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program outlived _NET_CLOSE_WINDOW";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program_->Stderr(), "");
    EXPECT_TRUE(manager_->process().Running()) << "the manager went down with the program";
}

// winex11 answers the ping from the program's message loop: a reply says the loop runs.
TEST_F(ManagedWineProgramTest, AnswersTheManagersPing) {
    const std::vector<Atom> protocols = client_->AtomProperty(window_, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), client_->InternAtom("_NET_WM_PING")), protocols.end());
    EXPECT_TRUE(session::AnswersPing(*client_, window_, wine::kTimeout));
    ASSERT_TRUE(session::ShowsTree(*client_, clientArea_, 614, 445, wine::kTimeout, "wine-pinged"));
    EXPECT_TRUE(session::AnswersPing(*client_, window_, wine::kTimeout));
    EXPECT_TRUE(program_->Running());
}

}  // namespace
