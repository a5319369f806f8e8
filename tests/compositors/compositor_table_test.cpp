// The program on every Wayland compositor that runs headless here (weston, sway, KWin), one row a
// compositor and output scale: the title and app_id it shows, the first frame, a resize, a
// fullscreen and a maximize and back, an output scale change, and how it ends: closed by the
// compositor, or with the compositor gone. Frames are read from the compositor and compared with
// the harness's own picture of the tree.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "command.h"
#include "compositor.h"

using compositors::CompositorKind;
using compositors::ShownWindow;
using harness::Milliseconds;

namespace {

const Milliseconds kTimeout = harness::kTimeout;

// The client area the program opens with at an output scale: logical pixels and the buffer's.
// NOTE: the form keeps 614 x 445 pixels at 96 dpi and scales them by the text height at the
// output's dpi (13 at 96, 20 at 144, 26 at 192); at 1.5 the buffer of 945 x 685 is shown on a
// viewport of 630 x 457 logical pixels.
struct OpeningSize {
    int width, height;
    int bufferWidth, bufferHeight;
};
OpeningSize OpeningSizeAt(double scale) {
    if (scale == 1.5) return {630, 457, 945, 685};
    const int integer = static_cast<int>(scale);
    return {614, 445, 614 * integer, 445 * integer};
}

// A row of the table: a compositor at an output scale, and the backend fault that keeps the case
// from passing there today (the row is then disabled, and named so).
struct Row {
    CompositorKind kind;
    double scale = 1;
    const char* knownFault = nullptr;
};
void PrintTo(const Row& row, std::ostream* out) { *out << compositors::KindName(row.kind) << " at scale " << row.scale; }

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string scale = std::to_string(info.param.scale);
    scale.erase(scale.find_last_not_of('0') + 1);
    if (scale.back() == '.') scale.pop_back();
    std::replace(scale.begin(), scale.end(), '.', '_');
    return std::string(info.param.knownFault ? "DISABLED_" : "") + compositors::KindName(info.param.kind) + "Scale" +
           scale;
}

constexpr CompositorKind kKinds[] = {CompositorKind::Weston, CompositorKind::Sway, CompositorKind::KWin};

// Every compositor at every scale it offers.
std::vector<Row> EveryScale() {
    std::vector<Row> rows;
    for (CompositorKind kind : kKinds)
        for (double scale : compositors::OffersOf(kind).scales) rows.push_back({kind, scale});
    return rows;
}

// The compositors that offer what the case needs, at scale 1.
std::vector<Row> AtScaleOne(bool (*offered)(const compositors::CompositorOffers&) = nullptr) {
    std::vector<Row> rows;
    for (CompositorKind kind : kKinds)
        if (offered == nullptr || offered(compositors::OffersOf(kind))) rows.push_back({kind, 1});
    return rows;
}

// The rows with the fault named where a case fails on a compositor today.
std::vector<Row> WithKnownFaults(std::vector<Row> rows, const std::vector<Row>& faults) {
    for (Row& row : rows)
        for (const Row& fault : faults)
            if (fault.kind == row.kind && fault.scale == row.scale) row.knownFault = fault.knownFault;
    return rows;
}

// True when text is exactly one line, and one of the program's own ("Project1: ...").
bool IsOneProgramLine(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') == 1 && text.rfind("Project1: ", 0) == 0;
}

// The program on a compositor of its own, with its window shown.
class CompositorTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const Row row = GetParam();
        compositor_ = compositors::StartCompositor(row.kind, row.scale);
        ASSERT_TRUE(compositor_->ready()) << compositors::KindName(row.kind)
                                          << " did not start: " << compositor_->Log();
        program_ = std::make_unique<harness::ChildProcess>(std::vector<std::string>{PROJECT1_PATH},
                                                           compositor_->ClientEnvironment());
        const auto window = compositor_->WaitWindow(
            program_->pid(), [](const ShownWindow& w) { return w.width > 0 && w.height > 0; }, kTimeout);
        ASSERT_TRUE(window.has_value()) << "no window of the program is shown; its stderr: " << program_->Stderr()
                                        << "\ncompositor: " << compositor_->Log();
        window_ = *window;
    }

    void TearDown() override {
        program_.reset();
        compositor_.reset();
    }

    // The window once its client area has that size in logical pixels.
    std::optional<ShownWindow> WaitClientArea(int width, int height) {
        return compositor_->WaitWindow(
            program_->pid(), [&](const ShownWindow& w) { return w.width == width && w.height == height; }, kTimeout);
    }

    // The program's window as the compositor lists it now.
    std::optional<ShownWindow> CurrentWindow() {
        return compositor_->WaitWindow(program_->pid(), [](const ShownWindow&) { return true; }, Milliseconds(0));
    }

    // The next settled capture of that buffer size that looks like a whole paint of the tree (the
    // last capture when none comes in time).
    harness::Image SettledFrame(int bufferWidth, int bufferHeight) {
        harness::Image previous;
        harness::Image current;
        harness::WaitUntil(
            [&] {
                previous = std::move(current);
                current = compositor_->Capture(window_);
                return current.width == bufferWidth && current.height == bufferHeight && current == previous &&
                       harness::LooksLikeTree(current);
            },
            kTimeout);
        return current;
    }

    // Empty when the window settles on the whole tree at that size; else what differs.
    std::string TreeMismatchAt(int bufferWidth, int bufferHeight, const std::string& what) {
        const std::string name = "compositor-" + RowName({GetParam(), 0}) + "-" + what;
        return harness::TreeMismatch(SettledFrame(bufferWidth, bufferHeight), bufferWidth, bufferHeight, name);
    }

    std::unique_ptr<compositors::Compositor> compositor_;
    std::unique_ptr<harness::ChildProcess> program_;
    ShownWindow window_;
};

// ---- the window as it opens ----

using Identity = CompositorTable;

// The app_id names the desktop entry the package installs, whose Name is the caption.
TEST_P(Identity, TitleIsTheCaptionAndAppIdNamesTheDesktopEntry) {
    EXPECT_EQ(window_.title, harness::kCaption);
    const auto entry = package::ReadText(std::string(PROJECT1_DESKTOP_ENTRY_DIRECTORY) + "/" + window_.appId + ".desktop");
    ASSERT_TRUE(entry.has_value()) << "no desktop entry " << window_.appId << ".desktop for the app_id";
    EXPECT_EQ(package::DesktopEntryValue(*entry, "Name"), harness::kCaption);
}

INSTANTIATE_TEST_SUITE_P(Compositors, Identity, ::testing::ValuesIn(AtScaleOne()), RowName);

using FirstFrame = CompositorTable;

TEST_P(FirstFrame, IsTheWholeTreeAtTheOutputScale) {
    const OpeningSize size = OpeningSizeAt(GetParam().scale);
    EXPECT_EQ(window_.width, size.width);
    EXPECT_EQ(window_.height, size.height);
    EXPECT_EQ(TreeMismatchAt(size.bufferWidth, size.bufferHeight, "first-frame"), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, FirstFrame, ::testing::ValuesIn(EveryScale()), RowName);

// ---- what a user does to it ----

using Resize = CompositorTable;

TEST_P(Resize, ShowsTheWholeTreeAtTheNewSize) {
    const double scale = GetParam().scale;
    const OpeningSize size = OpeningSizeAt(scale);
    ASSERT_EQ(TreeMismatchAt(size.bufferWidth, size.bufferHeight, "before-resize"), "");
    ASSERT_TRUE(compositor_->Resize(window_, 900, 700));
    ASSERT_TRUE(WaitClientArea(900, 700).has_value()) << "the client area did not become 900 x 700";
    EXPECT_EQ(TreeMismatchAt(static_cast<int>(std::lround(900 * scale)), static_cast<int>(std::lround(700 * scale)),
                             "resized"),
              "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, Resize, ::testing::ValuesIn(EveryScale()), RowName);

// A state the compositor gives the window and takes back.
struct StateChange {
    const char* name;
    bool (compositors::Compositor::*set)(const ShownWindow&, bool);
};

class StateRoundTrip : public CompositorTable {
protected:
    // In the state the window fills more of the output with the whole tree; back from it, it has
    // the size it had before, with the whole tree again.
    void ExpectRoundTrip(const StateChange& change) {
        const OpeningSize size = OpeningSizeAt(GetParam().scale);
        ASSERT_EQ(TreeMismatchAt(size.bufferWidth, size.bufferHeight, std::string("before-") + change.name), "");
        ASSERT_TRUE((compositor_.get()->*change.set)(window_, true));
        const auto changed = compositor_->WaitWindow(
            program_->pid(), [&](const ShownWindow& w) { return w.width > size.width && w.height > size.height; },
            kTimeout);
        ASSERT_TRUE(changed.has_value()) << "the window did not grow in the state " << change.name;
        // NOTE: the size the compositor gives may take more than one configure to settle.
        std::optional<ShownWindow> settled = changed;
        harness::WaitUntil(
            [&] {
                const auto now = CurrentWindow();
                const bool same = now && settled && now->width == settled->width && now->height == settled->height;
                settled = now;
                return same && compositor_->Capture(window_).width == now->width;
            },
            kTimeout);
        ASSERT_TRUE(settled.has_value());
        EXPECT_EQ(TreeMismatchAt(settled->width, settled->height, change.name), "");

        ASSERT_TRUE((compositor_.get()->*change.set)(window_, false));
        EXPECT_TRUE(WaitClientArea(size.width, size.height).has_value())
            << "back from the state " << change.name << " the client area is not " << size.width << " x "
            << size.height;
        EXPECT_EQ(TreeMismatchAt(size.bufferWidth, size.bufferHeight, std::string("after-") + change.name), "");
        const auto after = CurrentWindow();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->width, size.width);
        EXPECT_EQ(after->height, size.height);
    }
};

using Fullscreen = StateRoundTrip;

TEST_P(Fullscreen, AndBackKeepsTheSize) {
    ExpectRoundTrip({"fullscreen", &compositors::Compositor::SetFullscreen});
}

INSTANTIATE_TEST_SUITE_P(Compositors, Fullscreen, ::testing::ValuesIn(AtScaleOne()), RowName);

using Maximize = StateRoundTrip;

TEST_P(Maximize, AndBackKeepsTheSize) { ExpectRoundTrip({"maximized", &compositors::Compositor::SetMaximized}); }

INSTANTIATE_TEST_SUITE_P(Compositors, Maximize,
                         ::testing::ValuesIn(AtScaleOne([](const compositors::CompositorOffers& offers) {
                             return offers.maximize;
                         })),
                         RowName);

using OutputScaleChange = CompositorTable;

// The shown window is drawn again at the output's new scale, sharp: a buffer of the new scale's
// size holding the whole tree.
TEST_P(OutputScaleChange, RepaintsAtTheNewScale) {
    ASSERT_EQ(TreeMismatchAt(614, 445, "before-scale-change"), "");
    ASSERT_TRUE(compositor_->SetOutputScale(2));
    EXPECT_EQ(TreeMismatchAt(1228, 890, "after-scale-change"), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, OutputScaleChange,
                         ::testing::ValuesIn(AtScaleOne([](const compositors::CompositorOffers& offers) {
                             return offers.runtimeScale;
                         })),
                         RowName);

// ---- how it ends ----

using Close = CompositorTable;

TEST_P(Close, EndsTheProgramWithStatusZeroAndNothingOnStderr) {
    ASSERT_TRUE(compositor_->Close(window_));
    const auto status = program_->WaitExit(kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program did not end when the compositor closed its window";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program_->Stderr(), "");
    EXPECT_TRUE(compositor_->WaitNoWindow(program_->pid(), kTimeout));
}

INSTANTIATE_TEST_SUITE_P(Compositors, Close, ::testing::ValuesIn(AtScaleOne()), RowName);

using LostCompositor = CompositorTable;

TEST_P(LostCompositor, EndsTheProgramWithOneLineAndStatusOne) {
    compositor_->Kill();
    const auto status = program_->WaitExit(kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program is still running after the compositor was killed";
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(IsOneProgramLine(program_->Stderr())) << program_->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Compositors, LostCompositor, ::testing::ValuesIn(AtScaleOne()), RowName);

}  // namespace
