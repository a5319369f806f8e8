// The program's X11 build under Xwayland on a headless weston: weston's X window manager frames
// it, the frame Xwayland holds for it is the whole tree, and the compositor's close ends it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include "weston_session.h"

using harness::Milliseconds;

namespace {

const Milliseconds kTimeout{15000};

// The window below root (at any depth: the window manager reparents) whose _NET_WM_NAME is name.
Window FindNamedWindow(harness::XClient& client, Window root, const std::string& name) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(client.display(), root, &rootReturn, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        if (client.StringProperty(children[i], "_NET_WM_NAME") == name) found = children[i];
        if (found == 0) found = FindNamedWindow(client, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

TEST(XwaylandTest, TheX11BuildShowsTheWholeTreeAndEndsWithStatusZeroWhenClosed) {
    weston::WestonOptions options;
    options.xwayland = true;
    weston::WestonServer server(options);
    ASSERT_TRUE(server.ready()) << "weston did not start: " << server.Log();
    ASSERT_FALSE(server.xDisplay().empty()) << server.Log();

    // Only X is offered to the program: no Wayland socket named, and the runtime directory it sees
    // has no default one.
    harness::ChildProcess program({PROJECT1_PATH}, {{"DISPLAY", server.xDisplay()},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"XDG_RUNTIME_DIR", server.runtimeDirectory()},
                                                    {"PROJECT1_BACKEND", "x11"}});
    const auto shown = server.WaitWindow(
        [](const weston::WestonWindow& w) { return w.title == harness::kCaption && w.mapped; }, kTimeout);
    ASSERT_TRUE(shown.has_value()) << "weston shows no window captioned " << harness::kCaption
                                   << "; stderr: " << program.Stderr() << "\nweston: " << server.Log();

    harness::XClient client(server.xDisplay());
    ASSERT_NE(client.display(), nullptr);
    Window window = 0;
    harness::WaitUntil([&] { return (window = FindNamedWindow(client, client.root(), harness::kCaption)) != 0; },
                       kTimeout);
    ASSERT_NE(window, 0u) << "Xwayland has no window named " << harness::kCaption;
    ASSERT_TRUE(client.WaitViewable(window, kTimeout));
    const harness::Image frame = client.WaitStableFrame(window, harness::LooksLikeTree, kTimeout);
    EXPECT_EQ(harness::TreeMismatch(frame, 614, 445, "xwayland-first-frame"), "");

    ASSERT_TRUE(server.Close(shown->id));
    EXPECT_EQ(program.WaitExit(kTimeout), 0) << program.Stderr();
    EXPECT_EQ(program.Stderr(), "");
}

}  // namespace
