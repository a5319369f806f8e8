// The program under a real window manager: Openbox on a private Xvfb, with a configuration of the
// test's own. The manager places the window, minimizes and restores it, pings it and closes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <chrono>
#include <thread>

#include "managed_desktop.h"
#include "program_session.h"

using harness::Milliseconds;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

using harness::WaitUntil;

// Openbox on the server, then the program, managed by it.
class ManagedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<harness::XClient>(server_.display());
        ASSERT_NE(client_->display(), nullptr);

        manager_ = std::make_unique<wm::Openbox>(*client_, server_.display());
        ASSERT_TRUE(manager_->WaitRunning(session::kTimeout))
            << "openbox did not take over the screen: " << manager_->process().Stderr();

        program_ = session::StartProgram(server_.display());
        ASSERT_TRUE(WaitUntil([&] { return (window_ = wm::ManagedWindow(*client_, harness::kCaption)) != 0; }, session::kTimeout))
            << "the manager lists no window captioned " << harness::kCaption << "; " << program_->Stderr();
        ASSERT_TRUE(WaitUntil([&] { return wm::WmState(*client_, window_) == wm::kNormalState && client_->Geometry(window_).viewable; },
                              session::kTimeout));
    }

    void TearDown() override {
        program_.reset();
        manager_.reset();
    }

    harness::XvfbServer server_;
    std::unique_ptr<harness::XClient> client_;
    std::unique_ptr<wm::Openbox> manager_;
    std::unique_ptr<harness::ChildProcess> program_;
    Window window_ = 0;
};

TEST_F(ManagedProgramTest, TheManagerPlacesTheWindowNotTheStoredPosition) {
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(client_->display(), window_, &hints, &supplied));
    EXPECT_EQ(hints.flags & (USPosition | PPosition), 0) << "the window asks for a position";

    const Window frame = wm::Frame(*client_, window_);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(frame, window_) << "the manager did not frame the window";
    XWindowAttributes outer{};
    ASSERT_TRUE(XGetWindowAttributes(client_->display(), frame, &outer));
    const harness::WindowGeometry inner = client_->Geometry(window_);
    EXPECT_FALSE(outer.x == 192 && outer.y == 124) << "the frame sits at the stored Left/Top";
    EXPECT_FALSE(inner.x == 192 && inner.y == 124) << "the client area sits at the stored Left/Top";
    // This configuration centres a new window on the empty screen.
    const int frameWidth = outer.width + 2 * outer.border_width;
    const int frameHeight = outer.height + 2 * outer.border_width;
    EXPECT_NEAR(outer.x, (kScreenWidth - frameWidth) / 2, 1);
    EXPECT_NEAR(outer.y, (kScreenHeight - frameHeight) / 2, 1);
    EXPECT_EQ(inner.width, 614);
    EXPECT_EQ(inner.height, 445);
    EXPECT_TRUE(session::ShowsTree(*client_, window_, 614, 445, session::kTimeout, "managed-first"));
}

TEST_F(ManagedProgramTest, MinimizeAndRestoreBringBackTheWholeTree) {
    ASSERT_TRUE(session::ShowsTree(*client_, window_, 614, 445, session::kTimeout, "managed-before-minimize"));
    // ICCCM: a client or pager asks for the iconic state with WM_CHANGE_STATE.
    wm::SendToManager(*client_, window_, "WM_CHANGE_STATE", {wm::kIconicState});
    ASSERT_TRUE(WaitUntil([&] { return wm::WmState(*client_, window_) == wm::kIconicState && !client_->Geometry(window_).viewable; },
                          session::kTimeout))
        << "the manager did not minimize the window";
    // EWMH: activating a minimized window restores it.
    wm::SendToManager(*client_, window_, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    ASSERT_TRUE(WaitUntil([&] { return wm::WmState(*client_, window_) == wm::kNormalState && client_->Geometry(window_).viewable; },
                          session::kTimeout))
        << "the manager did not restore the window";
    EXPECT_TRUE(session::ShowsTree(*client_, window_, 614, 445, session::kTimeout, "managed-restored"));
    EXPECT_EQ(program_->Stderr(), "");
}

TEST_F(ManagedProgramTest, ClosingThroughTheManagerEndsWithStatusZero) {
    wm::SendToManager(*client_, window_, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    const auto status = program_->WaitExit(session::kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program outlived _NET_CLOSE_WINDOW";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program_->Stderr(), "");
    EXPECT_TRUE(manager_->process().Running()) << "the manager went down with the program";
}

TEST_F(ManagedProgramTest, AnswersTheManagersPing) {
    const std::vector<Atom> protocols = client_->AtomProperty(window_, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), client_->InternAtom("_NET_WM_PING")), protocols.end());
    EXPECT_TRUE(session::AnswersPing(*client_, window_, session::kTimeout));
    // Still answers once it has painted, and goes on running.
    ASSERT_TRUE(session::ShowsTree(*client_, window_, 614, 445, session::kTimeout, "managed-pinged"));
    EXPECT_TRUE(session::AnswersPing(*client_, window_, session::kTimeout));
    EXPECT_TRUE(program_->Running());
}

}  // namespace
