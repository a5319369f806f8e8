// The Linux program's first frame under window managers that size the window as they map it, and
// one that does not: many starts each, on a private Xvfb per manager, and every one must settle on
// the whole tree at the size the manager gave. A frame drawn at the size the window had before the
// manager resized it (the driver's buffer sized when the context was made current) stays on the
// screen until something exposes the window again, so one start in a few going wrong fails here.
#include <gtest/gtest.h>

#include <string>

#include "program_under_test.h"  // before Xlib's None macro reaches gtest
#include "program_session.h"
#include "managed_desktop.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr int kStarts = 50;
// NOTE: a start that fails waits out its timeout; after this many the row has said enough.
constexpr int kFailuresShown = 3;
constexpr harness::Milliseconds kFrameTimeout{5000};

// A manager, and the client size it gives the program's window.
struct ManagerCase {
    const char* name;
    wm::ManagerKind kind;
    int width;
    int height;
};

void PrintTo(const ManagerCase& row, std::ostream* out) { *out << row.name; }

const ManagerCase kManagers[] = {
    {"Openbox", wm::ManagerKind::Openbox, 614, 445},
    {"I3", wm::ManagerKind::I3, kScreenWidth, kScreenHeight},
    {"ResizingManager", wm::ManagerKind::ResizingManager, wm::kResizedWidth, wm::kResizedHeight},
};

class FirstFrameTest : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(FirstFrameTest, EveryStartShowsTheWholeTreeAtTheManagersSize) {
    const ManagerCase& row = GetParam();
    harness::XvfbServer server({}, std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    wm::Manager manager(row.kind, client, server.display());
    ASSERT_TRUE(manager.WaitRunning(harness::kTimeout))
        << row.name << " did not take over the screen: " << manager.process().Stderr();
    const auto program = session::MakeProgramUnderTest(session::Port::Linux);

    int failures = 0;
    for (int start = 1; start <= kStarts && failures < kFailuresShown; ++start) {
        const auto process = program->Start(server.display());
        Window window = 0;
        const bool managed = harness::WaitUntil(
            [&] {
                window = wm::ManagedWindow(client, harness::kCaption);
                return window != 0 && wm::WmState(client, window) == wm::kNormalState &&
                       client.Geometry(window).viewable;
            },
            harness::kTimeout);
        ASSERT_TRUE(managed) << "start " << start << ": " << row.name << " did not show the window; stderr: "
                             << process->Stderr();
        const ::testing::AssertionResult shown =
            session::ShowsTree(client, window, row.width, row.height, kFrameTimeout,
                               std::string("first-frame-") + row.name + "-" + std::to_string(start));
        if (!shown) {
            ++failures;
            ADD_FAILURE() << "start " << start << " of " << kStarts << " under " << row.name << ": " << shown.message();
        }
        client.SendDeleteWindow(window);
        const auto status = process->WaitExit(harness::kTimeout);
        ASSERT_TRUE(status.has_value()) << "start " << start << ": the program did not end after WM_DELETE_WINDOW";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(process->Stderr(), "");
        // The next start must not find this window still listed.
        ASSERT_TRUE(harness::WaitUntil([&] { return wm::ManagedWindow(client, harness::kCaption) == 0; },
                                       harness::kTimeout));
    }
    EXPECT_TRUE(manager.process().Running()) << row.name << " ended: " << manager.process().Stderr();
}

INSTANTIATE_TEST_SUITE_P(Managers, FirstFrameTest, ::testing::ValuesIn(kManagers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
