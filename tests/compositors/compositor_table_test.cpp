// The program on every Wayland compositor that runs headless here (weston with its pixman and its
// GL renderer, sway, KWin, GNOME Shell, phoc), one row a compositor and output scale: the title and
// app_id it shows, the first frame, a resize, a fullscreen and a maximize and back, an output
// scale change, and how it ends: closed by the compositor, or with the compositor gone. Frames are read from the compositor and compared with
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

// The client area the program opens with at an output scale, in logical pixels.
// NOTE: the form keeps 614 x 445 pixels at 96 dpi and scales them by the text height at the
// output's dpi (13 at 96, 20 at 144, 26 at 192): a buffer of 945 x 685 at 1.5, shown on a viewport
// of 630 x 457 logical pixels; 1228 x 890 at 2.
struct OpeningSize {
    int width, height;
};
// NOTE: a compositor that maximizes every toplevel (phoc) opens it at its output's logical size.
OpeningSize OpeningSizeAt(double scale, compositors::CompositorKind kind) {
    if (compositors::OffersOf(kind).maximizesEveryWindow) return {1600, 1200};
    if (scale == 1.5) return {630, 457};
    return {614, 445};
}

// True for a scale that is not a whole number (KWin's 1.5).
bool IsFractional(double scale) { return scale != std::floor(scale); }

// NOTE: at a fractional scale KWin's screenshot is its own rendering of the window: the buffer
// resampled onto the viewport's size in output pixels, rounded up (945 x 686 for 630 x 457 at 1.5),
// its lines blended over two rows or columns. Such a capture is held to a tolerance of its own:
// its colours reduced to red and black, at most 5 % of its red farther than a pixel from the
// segments and at most 5 % of the segments' pixels without red near them. A tree drawn over part
// of the viewport, or stretched past it, misses far more.
// The capture with every pixel of a fair share of red made red, every other black.
harness::Image ReducedToRedAndBlack(harness::Image image) {
    for (std::uint32_t& pixel : image.pixels) pixel = ((pixel >> 16) & 0xFF) >= 0x40 ? 0xFF0000 : 0x000000;
    return image;
}

// Empty when a resampled frame has that size and holds the whole tree within that tolerance; else
// what differs, with the frame saved as <name>.png among the test artefacts.
std::string ResampledTreeMismatch(const harness::Image& frame, int width, int height, const std::string& name) {
    const harness::FrameComparison comparison = harness::CompareWithTree(frame);
    if (frame.width == width && frame.height == height && comparison.otherPixels == 0 &&
        comparison.strayRed * 20 <= comparison.redPixels && comparison.missed * 20 <= comparison.referencePixels)
        return "";
    return "expected a resampled " + std::to_string(width) + "x" + std::to_string(height) + " frame of the tree; got " +
           comparison.Summary() + "; frame saved to " + harness::SaveFrame(frame, name);
}

// A row of the table: a compositor at an output scale, and for a row of known faults the backend
// fault that keeps the case from passing there today.
struct Row {
    CompositorKind kind;
    double scale = 1;
    const char* knownFault = nullptr;
};
// How GoogleTest shows a row.
void PrintTo(const Row& row, std::ostream* out) { *out << compositors::KindName(row.kind) << " at scale " << row.scale; }

// The row's part of a test name: "WestonScale2", "KWinScale1_5".
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string scale = std::to_string(info.param.scale);
    scale.erase(scale.find_last_not_of('0') + 1);
    if (scale.back() == '.') scale.pop_back();
    std::replace(scale.begin(), scale.end(), '.', '_');
    return compositors::KindName(info.param.kind) + "Scale" + scale;
}

constexpr CompositorKind kKinds[] = {CompositorKind::Weston, CompositorKind::WestonGL, CompositorKind::Sway,
                                     CompositorKind::KWin, CompositorKind::GnomeShell, CompositorKind::Phoc};

// Every compositor that offers what the case needs, at every scale it offers.
std::vector<Row> EveryScale(bool (*offered)(const compositors::CompositorOffers&) = nullptr) {
    std::vector<Row> rows;
    for (CompositorKind kind : kKinds)
        if (offered == nullptr || offered(compositors::OffersOf(kind)))
            for (double scale : compositors::OffersOf(kind).scales) rows.push_back({kind, scale});
    return rows;
}

// A case that asks the compositor to resize, fullscreen or close the window.
bool OffersWindowControl(const compositors::CompositorOffers& offers) { return offers.windowControl; }

// The compositors that offer what the case needs, at scale 1.
std::vector<Row> AtScaleOne(bool (*offered)(const compositors::CompositorOffers&) = nullptr) {
    std::vector<Row> rows;
    for (CompositorKind kind : kKinds)
        if (offered == nullptr || offered(compositors::OffersOf(kind))) rows.push_back({kind, 1});
    return rows;
}

// The rows but those of the faults.
std::vector<Row> Without(std::vector<Row> rows, const std::vector<Row>& faults) {
    std::erase_if(rows, [&](const Row& row) {
        return std::any_of(faults.begin(), faults.end(),
                           [&](const Row& fault) { return fault.kind == row.kind && fault.scale == row.scale; });
    });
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

    // The window's client area as listed now, for failure messages.
    std::string Shown() {
        const auto now = CurrentWindow();
        return now ? std::to_string(now->width) + " x " + std::to_string(now->height) : std::string("no window");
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
                if (IsFractional(GetParam().scale)) current = ReducedToRedAndBlack(std::move(current));
                return current.width == bufferWidth && current.height == bufferHeight && current == previous &&
                       harness::LooksLikeTree(current);
            },
            kTimeout);
        return current;
    }

    // Empty when the window settles on the whole tree over a client area of that logical size at
    // the row's scale; else what differs.
    std::string TreeMismatchAt(int width, int height, const std::string& what) {
        const double scale = GetParam().scale;
        const std::string name = "compositor-" + RowName({GetParam(), 0}) + "-" + what;
        if (IsFractional(scale)) {
            const int captureWidth = static_cast<int>(std::ceil(width * scale));
            const int captureHeight = static_cast<int>(std::ceil(height * scale));
            return ResampledTreeMismatch(SettledFrame(captureWidth, captureHeight), captureWidth, captureHeight, name);
        }
        const int bufferWidth = width * static_cast<int>(scale);
        const int bufferHeight = height * static_cast<int>(scale);
        return harness::TreeMismatch(SettledFrame(bufferWidth, bufferHeight), bufferWidth, bufferHeight, name);
    }

    std::unique_ptr<compositors::Compositor> compositor_;
    std::unique_ptr<harness::ChildProcess> program_;
    ShownWindow window_;
};

// ---- the window as it opens ----

using Identity = CompositorTable;

// The app_id names the desktop entry the package installs, whose Russian name is the caption.
TEST_P(Identity, TitleIsTheCaptionAndAppIdNamesTheDesktopEntry) {
    EXPECT_EQ(window_.title, harness::kCaption);
    const auto entry = package::ReadText(std::string(PROJECT1_DESKTOP_ENTRY_DIRECTORY) + "/" + window_.appId + ".desktop");
    ASSERT_TRUE(entry.has_value()) << "no desktop entry " << window_.appId << ".desktop for the app_id";
    EXPECT_EQ(package::DesktopEntryValue(*entry, "Name[ru]"), harness::kCaption);
}

INSTANTIATE_TEST_SUITE_P(Compositors, Identity, ::testing::ValuesIn(AtScaleOne()), RowName);

using FirstFrame = CompositorTable;

TEST_P(FirstFrame, IsTheWholeTreeAtTheOutputScale) {
    const OpeningSize size = OpeningSizeAt(GetParam().scale, GetParam().kind);
    EXPECT_EQ(window_.width, size.width);
    EXPECT_EQ(window_.height, size.height);
    EXPECT_EQ(TreeMismatchAt(size.width, size.height, "first-frame"), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, FirstFrame, ::testing::ValuesIn(EveryScale()), RowName);

// ---- what a user does to it ----

using Resize = CompositorTable;

TEST_P(Resize, ShowsTheWholeTreeAtTheNewSize) {
    const OpeningSize size = OpeningSizeAt(GetParam().scale, GetParam().kind);
    ASSERT_EQ(TreeMismatchAt(size.width, size.height, "before-resize"), "");
    ASSERT_TRUE(compositor_->Resize(window_, 900, 700));
    ASSERT_TRUE(WaitClientArea(900, 700).has_value()) << "the client area did not become 900 x 700: " << Shown();
    EXPECT_EQ(TreeMismatchAt(900, 700, "resized"), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, Resize, ::testing::ValuesIn(EveryScale(OffersWindowControl)), RowName);

// A state the compositor gives the window and takes back.
struct StateChange {
    const char* name;
    bool (compositors::Compositor::*set)(const ShownWindow&, bool);
    int width = 0;  // the client area in the state, logical pixels; 0 where the compositor chooses
    int height = 0;
};

class StateRoundTrip : public CompositorTable {
protected:
    // In the state the window fills more of the output (fullscreen: all of it) with the whole tree;
    // back from it, it has the size it had before, with the whole tree again.
    void ExpectRoundTrip(const StateChange& change) {
        const OpeningSize size = OpeningSizeAt(GetParam().scale, GetParam().kind);
        ASSERT_EQ(TreeMismatchAt(size.width, size.height, std::string("before-") + change.name), "");
        ASSERT_TRUE((compositor_.get()->*change.set)(window_, true));
        const auto changed = compositor_->WaitWindow(
            program_->pid(), [&](const ShownWindow& w) { return w.width > size.width && w.height > size.height; },
            kTimeout);
        ASSERT_TRUE(changed.has_value()) << "the window did not grow in the state " << change.name << ": " << Shown();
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
        ASSERT_TRUE(settled.has_value()) << compositor_->Log().substr(0, 300);
        EXPECT_GT(settled->width, size.width);
        EXPECT_GT(settled->height, size.height);
        if (change.width > 0) {
            EXPECT_EQ(settled->width, change.width) << "in the state " << change.name;
            EXPECT_EQ(settled->height, change.height) << "in the state " << change.name;
        }
        EXPECT_EQ(TreeMismatchAt(settled->width, settled->height, change.name), "") << compositor_->Log().substr(0, 300);

        ASSERT_TRUE((compositor_.get()->*change.set)(window_, false));
        EXPECT_TRUE(WaitClientArea(size.width, size.height).has_value())
            << "back from the state " << change.name << " the client area is not " << size.width << " x "
            << size.height << " but " << Shown();
        EXPECT_EQ(TreeMismatchAt(size.width, size.height, std::string("after-") + change.name), "");
        const auto after = CurrentWindow();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->width, size.width);
        EXPECT_EQ(after->height, size.height);
    }
};

using Fullscreen = StateRoundTrip;

TEST_P(Fullscreen, AndBackKeepsTheSize) {
    ExpectRoundTrip({"fullscreen", &compositors::Compositor::SetFullscreen, 1600, 1200});
}

// NOTE: the rows of known faults are instantiated as DISABLED_KnownFaults/...: CTest lists them
// as disabled, and --gtest_also_run_disabled_tests runs them. Each names the backend fault.
// Weston (desktop shell and the module alike) sends a configure of 0 x 0 on leaving fullscreen or
// maximized: the size is the client's to choose again.
INSTANTIATE_TEST_SUITE_P(Compositors, Fullscreen, ::testing::ValuesIn(AtScaleOne(OffersWindowControl)), RowName);

using Maximize = StateRoundTrip;

TEST_P(Maximize, AndBackKeepsTheSize) { ExpectRoundTrip({"maximized", &compositors::Compositor::SetMaximized}); }

const std::vector<Row> kMaximizeFaults = {};
INSTANTIATE_TEST_SUITE_P(
    Compositors, Maximize,
    ::testing::ValuesIn(Without(AtScaleOne([](const compositors::CompositorOffers& offers) { return offers.maximize; }),
                                kMaximizeFaults)),
    RowName);
INSTANTIATE_TEST_SUITE_P(DISABLED_KnownFaults, Maximize, ::testing::ValuesIn(kMaximizeFaults), RowName);

using OutputScaleChange = CompositorTable;

// The shown window is drawn again at the output's new scale, sharp: a buffer of the new scale's
// size holding the whole tree.
TEST_P(OutputScaleChange, RepaintsAtTheNewScale) {
    ASSERT_EQ(TreeMismatchAt(614, 445, "before-scale-change"), "");
    ASSERT_TRUE(compositor_->SetOutputScale(2));
    const std::string name = "compositor-" + RowName({GetParam(), 0}) + "-after-scale-change";
    EXPECT_EQ(harness::TreeMismatch(SettledFrame(1228, 890), 1228, 890, name), "");
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, OutputScaleChange,
    ::testing::ValuesIn(AtScaleOne([](const compositors::CompositorOffers& offers) { return offers.runtimeScale; })),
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

INSTANTIATE_TEST_SUITE_P(Compositors, Close, ::testing::ValuesIn(AtScaleOne(OffersWindowControl)), RowName);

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
