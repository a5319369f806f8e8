// The program under a real window manager: Openbox on a private Xvfb, with a configuration of the
// test's own. The manager places the window, minimizes and restores it, pings it and closes it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "program_session.h"

using harness::Milliseconds;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

using harness::WaitUntil;

// Openbox on the server, then the program, managed by it.
class ManagedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<harness::XClient>(server_.display());
        ASSERT_NE(client_->display(), nullptr);

        // The manager's own files go to a directory of the test's, not to the user's home.
        char home[] = "/tmp/project1-openbox-XXXXXX";
        ASSERT_NE(mkdtemp(home), nullptr);
        home_ = home;
        manager_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"openbox", "--sm-disable", "--config-file", OPENBOX_CONFIG},
            session::Environment{{"DISPLAY", server_.display()},
                                 {"HOME", home_},
                                 {"XDG_CONFIG_HOME", home_ + "/config"},
                                 {"XDG_CACHE_HOME", home_ + "/cache"}});
        ASSERT_TRUE(WaitUntil([&] { return ManagerRunning(); }, session::kTimeout))
            << "openbox did not take over the screen: " << manager_->Stderr();

        program_ = session::StartProgram(server_.display());
        ASSERT_TRUE(WaitUntil([&] { return (window_ = ManagedWindow()) != 0; }, session::kTimeout))
            << "the manager lists no window captioned " << harness::kCaption << "; " << program_->Stderr();
        ASSERT_TRUE(WaitUntil([&] { return WmState() == kNormalState && client_->Geometry(window_).viewable; },
                              session::kTimeout));
    }

    void TearDown() override {
        program_.reset();
        manager_.reset();
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }

    // True once a manager owns WM_S0 and names its check window on the root.
    bool ManagerRunning() {
        Display* display = client_->display();
        if (XGetSelectionOwner(display, client_->InternAtom("WM_S0")) == None) return false;
        const std::vector<long> check = client_->CardinalProperty(client_->root(), "_NET_SUPPORTING_WM_CHECK");
        if (check.size() != 1) return false;
        const Window checkWindow = static_cast<Window>(check[0]);
        const std::vector<long> self = client_->CardinalProperty(checkWindow, "_NET_SUPPORTING_WM_CHECK");
        return self.size() == 1 && static_cast<Window>(self[0]) == checkWindow;
    }

    // The program's window among the windows the manager lists, or 0.
    Window ManagedWindow() {
        for (long id : client_->CardinalProperty(client_->root(), "_NET_CLIENT_LIST")) {
            const Window window = static_cast<Window>(id);
            if (client_->StringProperty(window, "_NET_WM_NAME", "UTF8_STRING") == harness::kCaption) return window;
        }
        return 0;
    }

    // The ICCCM state the manager gives the window (WM_STATE), 0 when it gives none.
    long WmState() {
        const std::vector<long> state = client_->CardinalProperty(window_, "WM_STATE");
        return state.empty() ? 0 : state[0];
    }

    // The manager's frame: the ancestor of the window that is a child of the root.
    Window Frame() {
        Window window = window_;
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(client_->display(), window, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return window;
            window = parent;
        }
    }

    // A client message to the root, as pagers and taskbars send them to the manager.
    void SendToManager(const char* type, std::initializer_list<long> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = client_->InternAtom(type);
        event.xclient.format = 32;
        int i = 0;
        for (long value : data) event.xclient.data.l[i++] = value;
        XSendEvent(client_->display(), client_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(client_->display());
    }

    harness::XvfbServer server_;
    std::unique_ptr<harness::XClient> client_;
    std::string home_;
    std::unique_ptr<harness::ChildProcess> manager_;
    std::unique_ptr<harness::ChildProcess> program_;
    Window window_ = 0;
};

TEST_F(ManagedProgramTest, TheManagerPlacesTheWindowNotTheStoredPosition) {
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(client_->display(), window_, &hints, &supplied));
    EXPECT_EQ(hints.flags & (USPosition | PPosition), 0) << "the window asks for a position";

    const Window frame = Frame();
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
    SendToManager("WM_CHANGE_STATE", {kIconicState});
    ASSERT_TRUE(WaitUntil([&] { return WmState() == kIconicState && !client_->Geometry(window_).viewable; },
                          session::kTimeout))
        << "the manager did not minimize the window";
    // EWMH: activating a minimized window restores it.
    SendToManager("_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    ASSERT_TRUE(WaitUntil([&] { return WmState() == kNormalState && client_->Geometry(window_).viewable; },
                          session::kTimeout))
        << "the manager did not restore the window";
    EXPECT_TRUE(session::ShowsTree(*client_, window_, 614, 445, session::kTimeout, "managed-restored"));
    EXPECT_EQ(program_->Stderr(), "");
}

TEST_F(ManagedProgramTest, ClosingThroughTheManagerEndsWithStatusZero) {
    SendToManager("_NET_CLOSE_WINDOW", {CurrentTime, 2});
    const auto status = program_->WaitExit(session::kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program outlived _NET_CLOSE_WINDOW";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program_->Stderr(), "");
    EXPECT_TRUE(manager_->Running()) << "the manager went down with the program";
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
