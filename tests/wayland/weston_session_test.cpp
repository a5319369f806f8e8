// The headless weston and its window-control module, proved on weston's own demo clients: the
// windows it lists, the pixels it captures, and the close and resize it sends.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <thread>

#include "weston_session.h"

using harness::Milliseconds;

namespace {

const Milliseconds kTimeout{15000};

struct DemoClient {
    const char* path;
    const char* title;
    const char* appId;
};
void PrintTo(const DemoClient& c, std::ostream* out) { *out << c.path; }

const DemoClient kSimpleShm{"/usr/bin/weston-simple-shm", "simple-shm", "org.freedesktop.weston.simple-shm"};
const DemoClient kSimpleEgl{"/usr/bin/weston-simple-egl", "simple-egl", "org.freedesktop.weston.simple-egl"};

// A demo client on a compositor of its own, with its window shown.
class DemoClientTest : public ::testing::Test {
protected:
    void Start(const DemoClient& demo) {
        server_ = std::make_unique<weston::WestonServer>();
        ASSERT_TRUE(server_->ready()) << "weston did not start: " << server_->Log();
        client_ = std::make_unique<harness::ChildProcess>(std::vector<std::string>{demo.path},
                                                          server_->ClientEnvironment());
        const pid_t pid = client_->pid();
        const auto window = server_->WaitWindow(
            [&](const weston::WestonWindow& w) { return w.pid == pid && w.mapped && w.bufferWidth > 0; }, kTimeout);
        ASSERT_TRUE(window.has_value()) << demo.path << " showed no window; its stderr: " << client_->Stderr()
                                        << "\nweston: " << server_->Log();
        window_ = *window;
    }

    std::unique_ptr<weston::WestonServer> server_;
    std::unique_ptr<harness::ChildProcess> client_;
    weston::WestonWindow window_;
};

class ListedWindowTest : public DemoClientTest, public ::testing::WithParamInterface<DemoClient> {};

TEST_P(ListedWindowTest, CarriesTheClientsTitleAppIdAndSize) {
    const DemoClient demo = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(demo));
    EXPECT_EQ(window_.title, demo.title);
    EXPECT_EQ(window_.appId, demo.appId);
    EXPECT_EQ(window_.width, 250);
    EXPECT_EQ(window_.height, 250);
    EXPECT_EQ(window_.bufferWidth, 250);
    EXPECT_EQ(window_.bufferHeight, 250);
    EXPECT_EQ(window_.firstBufferWidth, 250);
    EXPECT_EQ(window_.bufferScale, 1);
    EXPECT_GE(window_.commits, 1u);
    const harness::Image capture = server_->Capture(window_.id);
    EXPECT_EQ(capture.width, 250);
    EXPECT_EQ(capture.height, 250);
}

INSTANTIATE_TEST_SUITE_P(DemoClients, ListedWindowTest, ::testing::Values(kSimpleShm, kSimpleEgl),
                         [](const auto& info) {
                             return std::string(info.param.title == kSimpleShm.title ? "Shm" : "Egl");
                         });

// The window's capture and the output's repaint are read along two paths of the compositor (the
// surface's buffer, the renderer's output image); with the client stopped they must agree pixel for
// pixel where the window is.
TEST_F(DemoClientTest, WindowCaptureIsWhatTheOutputShowsAtTheWindowsPlace) {
    ASSERT_NO_FATAL_FAILURE(Start(kSimpleShm));
    client_->Signal(SIGSTOP);
    const harness::Image window = server_->WaitStableCapture(
        window_.id, [](const harness::Image& image) { return image.width == 250; }, kTimeout);
    ASSERT_EQ(window.width, 250);
    const auto placed = server_->Window(window_.id);
    ASSERT_TRUE(placed.has_value());
    long differing = 0;
    harness::Image output;
    harness::WaitUntil(
        [&] {
            output = server_->CaptureOutput();
            if (output.width < placed->x + 250 || output.height < placed->y + 250) return false;
            differing = 0;
            for (int y = 0; y < 250; ++y)
                for (int x = 0; x < 250; ++x)
                    differing += output.at(placed->x + x, placed->y + y) != window.at(x, y);
            return differing == 0;
        },
        kTimeout);
    EXPECT_EQ(output.width, 1600);
    EXPECT_EQ(output.height, 1200);
    EXPECT_EQ(differing, 0) << "pixels where the output differs from the window at " << placed->x << ","
                            << placed->y;
    client_->Signal(SIGCONT);
}

TEST_F(DemoClientTest, CloseEndsTheClient) {
    ASSERT_NO_FATAL_FAILURE(Start(kSimpleShm));
    ASSERT_TRUE(server_->Close(window_.id));
    EXPECT_EQ(client_->WaitExit(kTimeout), 0);
    EXPECT_TRUE(server_->WaitUntilGone(window_.id, kTimeout));
}

// The ping probe tells an answering client from one that cannot answer: a stopped one.
TEST_F(DemoClientTest, PingIsAnsweredByARunningClientOnly) {
    ASSERT_NO_FATAL_FAILURE(Start(kSimpleShm));
    EXPECT_TRUE(server_->AnswersPing(window_.id, kTimeout));
    client_->Signal(SIGSTOP);
    ASSERT_TRUE(harness::WaitUntil([&] { return harness::ProcessState(client_->pid()) == 'T'; }, kTimeout));
    // A pong the client sent before it stopped reaches the compositor meanwhile; then a ping is
    // outstanding (sent now, or sent before the stop and not answered) and stays so.
    std::this_thread::sleep_for(Milliseconds(200));
    ASSERT_TRUE(server_->Ping(window_.id).has_value());
    std::this_thread::sleep_for(Milliseconds(200));
    EXPECT_EQ(server_->Ping(window_.id), "waiting") << "a stopped client answered";
    client_->Signal(SIGCONT);
    EXPECT_TRUE(harness::WaitUntil([&] { return server_->Ping(window_.id) == "sent"; }, kTimeout))
        << "the ping sent while the client was stopped was never answered";
}

TEST_F(DemoClientTest, ResizeConfiguresTheClientToTheNewSize) {
    ASSERT_NO_FATAL_FAILURE(Start(kSimpleEgl));
    ASSERT_TRUE(server_->Resize(window_.id, 400, 300));
    EXPECT_TRUE(server_->WaitWindowState(
        window_.id, [](const weston::WestonWindow& w) { return w.bufferWidth == 400 && w.bufferHeight == 300; },
        kTimeout));
    const harness::Image capture = server_->Capture(window_.id);
    EXPECT_EQ(capture.width, 400);
    EXPECT_EQ(capture.height, 300);
}

TEST(WestonServerTest, StopsAndRemovesItsRuntimeDirectory) {
    auto server = std::make_unique<weston::WestonServer>();
    ASSERT_TRUE(server->ready()) << server->Log();
    const std::string directory = server->runtimeDirectory();
    const pid_t pid = server->pid();
    server->Stop();
    EXPECT_NE(kill(pid, 0), 0) << "weston is still running";
    EXPECT_FALSE(std::filesystem::exists(directory));
}

}  // namespace
