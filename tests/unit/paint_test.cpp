// One paint, call by call: the frame set-up, the tree's strips and the swap; the tree's first
// branches, its extent, where it stops and how deep it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tree_calls.h"
#include "tree_reference.h"

namespace {

struct ViewportCase {
    const char* name;
    std::optional<TClientSize> clientSize;
    int width;
    int height;
};
void PrintTo(const ViewportCase& c, std::ostream* out) { *out << c.name; }

class PaintSequence : public CreatedForm, public ::testing::WithParamInterface<ViewportCase> {};

TEST_P(PaintSequence, SetsUpDrawsTheStripsAndSwapsOnTheFormsDC) {
    FakeClientSize = GetParam().clientSize;
    form_.Paint();
    const std::vector<RecordedCall>& calls = CallLog();
    ASSERT_EQ(calls.size(), 5u + 4u * kSegments + 1u);

    const std::vector<RecordedCall> setUp = {
        {"glViewport", {Arg(0), Arg(0), Arg(GetParam().width), Arg(GetParam().height)}},
        {"glClearColor", {Arg(0.0f), Arg(0.0f), Arg(0.0f), Arg(1.0f)}},
        {"glClear", {Arg(0x4000u)}},
        {"glLineWidth", {Arg(1.0f)}},
        {"glColor3f", {Arg(1.0f), Arg(0.0f), Arg(0.0f)}},
    };
    EXPECT_EQ(std::vector<RecordedCall>(calls.begin(), calls.begin() + 5), setUp);

    // Every strip is exactly glBegin(GL_LINE_STRIP), two vertices, glEnd.
    int badStrips = 0;
    for (int strip = 0; strip < kSegments; ++strip) {
        const RecordedCall* c = &calls[5 + 4 * strip];
        const bool good = c[0] == RecordedCall{"glBegin", {Arg(3u)}} && c[1].name == "glVertex2f" &&
                          c[2].name == "glVertex2f" && c[3] == RecordedCall{"glEnd"};
        if (!good && badStrips++ < 3) ADD_FAILURE() << "strip " << strip << " starts with " << testing::PrintToString(c[0]);
    }
    EXPECT_EQ(badStrips, 0);

    // The swap is last: no rotation, no release of the context, nothing after it.
    EXPECT_EQ(calls.back(), (RecordedCall{"SwapBuffers", {Arg(FakeDeviceContext())}}));
    for (const RecordedCall& call : calls) {
        EXPECT_NE(call.name, "glRotatef");
        EXPECT_NE(call.name, "wglMakeCurrent");
        EXPECT_NE(call.name, "glFlush");
    }
}

INSTANTIATE_TEST_SUITE_P(ClientSizes, PaintSequence,
                         ::testing::Values(ViewportCase{"Stored", std::nullopt, 614, 445},
                                           ViewportCase{"Resized", TClientSize{800, 300}, 800, 300},
                                           ViewportCase{"OnePixel", TClientSize{1, 1}, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreatedForm, LaterPaintsRepeatTheFirstCallForCall) {
    form_.Paint();
    const std::vector<RecordedCall> first = CallLog();
    CallLog().clear();
    form_.Paint();
    form_.Paint();
    ASSERT_EQ(CallLog().size(), 2 * first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), CallLog().begin()));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), CallLog().begin() + first.size()));
}

// The window resized between paints: each paint's one viewport is the client area at that paint,
// not the one the first paint saw.
TEST_F(CreatedForm, APaintAfterAResizeStretchesTheTreeToTheNewClientArea) {
    form_.Paint();
    ASSERT_FALSE(CallLog().empty());
    EXPECT_EQ(CallLog().front(), (RecordedCall{"glViewport", {Arg(0), Arg(0), Arg(614), Arg(445)}}));
    for (const TClientSize size : {TClientSize{800, 300}, TClientSize{1, 1}, TClientSize{614, 445}}) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        CallLog().clear();
        FakeClientSize = size;
        form_.Paint();
        const auto viewports = std::count_if(CallLog().begin(), CallLog().end(),
                                             [](const RecordedCall& call) { return call.name == "glViewport"; });
        EXPECT_EQ(viewports, 1);
        ASSERT_FALSE(CallLog().empty());
        EXPECT_EQ(CallLog().front(), (RecordedCall{"glViewport", {Arg(0), Arg(0), Arg(size.Width), Arg(size.Height)}}));
    }
}

// Coordinates to within 1e-6: a few float ulps at these magnitudes, far below any change of angle
// or length (the smallest branch is 0.003 in these units).
TEST_F(CreatedForm, FirstBranchesGoDownThenLeftThenUp) {
    form_.Paint();
    const std::vector<Segment> s = RecordedSegments();
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kSegments));
    const double tol = 1e-6;

    // The trunk: 140 long, straight down the screen from (0, 200).
    EXPECT_EQ(s[0].x1, 0.0f);
    EXPECT_NEAR(s[0].y1, 0.6666667, tol);
    // cos of the double nearest pi/2 is 6.1e-17, not 0: the tip is off the axis by 140 times that.
    EXPECT_NE(s[0].x2, 0.0f);
    EXPECT_NEAR(s[0].x2, std::cos(kPiOver2) * 140 / 300, 1e-19);
    EXPECT_NEAR(s[0].y2, 0.2, tol);
    // Its first child: angle pi, 98 long.
    EXPECT_EQ(s[1].x1, s[0].x2);
    EXPECT_EQ(s[1].y1, s[0].y2);
    EXPECT_NEAR(s[1].x2, -0.3266667, tol);
    EXPECT_NEAR(s[1].y2, 0.2, tol);
    // Its first child: angle 3pi/2, 68.6 long.
    EXPECT_EQ(s[2].x1, s[1].x2);
    EXPECT_EQ(s[2].y1, s[1].y2);
    EXPECT_NEAR(s[2].x2, -0.3266667, tol);
    EXPECT_NEAR(s[2].y2, 0.4286667, tol);
}

// The bounds to within 1e-4, the precision they are known to; nothing reaches the clip edge.
TEST_F(CreatedForm, TheWholeTreeLiesInsideTheViewport) {
    form_.Paint();
    const std::vector<float> v = RecordedVertexFloats();
    ASSERT_EQ(v.size(), 4u * kSegments);
    float minX = v[0], maxX = v[0], minY = v[1], maxY = v[1];
    for (std::size_t i = 0; i < v.size(); i += 2) {
        minX = std::min(minX, v[i]);
        maxX = std::max(maxX, v[i]);
        minY = std::min(minY, v[i + 1]);
        maxY = std::max(maxY, v[i + 1]);
    }
    EXPECT_NEAR(minX, -0.9584, 1e-4);
    EXPECT_NEAR(maxX, 0.7594, 1e-4);
    EXPECT_NEAR(minY, -0.7054, 1e-4);
    EXPECT_NEAR(maxY, 0.8693, 1e-4);
}

struct ThresholdCase {
    const char* name;
    double len;
    int strips;
    double angle = 0;
};
void PrintTo(const ThresholdCase& c, std::ostream* out) { *out << c.name; }

class Threshold : public CreatedForm, public ::testing::WithParamInterface<ThresholdCase> {};

// A branch is drawn while its incoming length is above MinLen (1); each child gets 0.7 of it.
// Every vertex is the reference's, bit for bit.
TEST_P(Threshold, DrawsWhileTheIncomingLengthIsAboveOne) {
    const ThresholdCase& c = GetParam();
    DrawTree(0, 0, c.len, c.angle);
    const std::vector<Segment> s = RecordedSegments();
    EXPECT_EQ(s.size(), static_cast<std::size_t>(c.strips));
    EXPECT_EQ(CallLog().size(), 4u * c.strips);
    if (!s.empty()) {
        // The first branch runs from the origin at the angle (clockwise on screen, y up) with
        // the shrunk length.
        EXPECT_NEAR((s[0].x2 - s[0].x1) * 300.0, std::cos(c.angle) * c.len * 0.7, c.len * 1e-6);
        EXPECT_NEAR((s[0].y2 - s[0].y1) * 300.0, -std::sin(c.angle) * c.len * 0.7, c.len * 1e-6);
    }
    const std::vector<float> reference = tree_reference::TreeVertices({}, {0, 0, c.len, c.angle});
    const std::vector<float> recorded = RecordedVertexFloats();
    ASSERT_EQ(recorded.size(), reference.size());
    for (std::size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(recorded[i]), std::bit_cast<std::uint32_t>(reference[i]))
            << "vertex " << i / 2 << (i % 2 ? " y: drew " : " x: drew ") << recorded[i] << ", expected " << reference[i];
}

INSTANTIATE_TEST_SUITE_P(
    IncomingLengths, Threshold,
    ::testing::Values(ThresholdCase{"Negative", -3.0, 0}, ThresholdCase{"Zero", 0.0, 0},
                      ThresholdCase{"JustBelowOne", std::nextafter(1.0, 0.0), 0},
                      ThresholdCase{"ExactlyOne", 1.0, 0},
                      ThresholdCase{"JustAboveOne", std::nextafter(1.0, 2.0), 1},  // draws 0.7000...
                      ThresholdCase{"ChildJustBelowOne", 1.42, 1},                  // child 0.994
                      ThresholdCase{"ChildJustAboveOne", 1.43, 3},                  // child 1.001
                      ThresholdCase{"GrandchildJustBelowOne", 2.04, 3},             // 1.428, 0.9996
                      ThresholdCase{"GrandchildJustAboveOne", 2.05, 7},             // 1.435, 1.0045
                      ThresholdCase{"DeepestIncoming", 200 * std::pow(0.7, 15), 0}, // 0.9495
                      ThresholdCase{"Trunk", 200.0, kSegments},
                      // One level, turned so that both terms of the tip count, the sine's with its sign.
                      ThresholdCase{"OneLevelTurnedUpLeft", 1.42, 1, 4.0},          // (-0.65, 0.76) a unit
                      ThresholdCase{"OneLevelTurnedDownRight", 1.42, 1, 1.0},       // (0.54, -0.84) a unit
                      ThresholdCase{"TwoLevelsTurned", 1.43, 3, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Levels 0..14, level k with 2^k branches of 200 * 0.7^(k+1), drawn depth first: below a branch
// that has children comes its first child, so the sixteenth level of calls draws nothing.
TEST_F(CreatedForm, FifteenLevelsDrawnDepthFirst) {
    form_.Paint();
    const std::vector<Segment> s = RecordedSegments();
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kSegments));

    std::vector<int> perLevel(16, 0);
    double shortest = 1e9;
    int previousLevel = -1;
    int orderFaults = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double length = std::hypot(double(s[i].x2) - s[i].x1, double(s[i].y2) - s[i].y1) * 300.0;
        shortest = std::min(shortest, length);
        const int level = static_cast<int>(std::lround(std::log(length / 140.0) / std::log(0.7)));
        ASSERT_GE(level, 0) << "segment " << i << " length " << length;
        ASSERT_LT(level, 16) << "segment " << i << " length " << length;
        ++perLevel[level];
        // Depth first: after a branch with children comes its first child; after a leaf, a
        // branch at the same level or above.
        const bool inOrder = previousLevel < 0 ? level == 0
                             : previousLevel < 14 ? level == previousLevel + 1
                                                  : level <= previousLevel;
        if (!inOrder && orderFaults++ < 3) ADD_FAILURE() << "segment " << i << " at level " << level << " follows level " << previousLevel;
        previousLevel = level;
    }
    EXPECT_EQ(orderFaults, 0);
    for (int level = 0; level < 16; ++level) EXPECT_EQ(perLevel[level], level < 15 ? 1 << level : 0) << "level " << level;
    EXPECT_NEAR(shortest, 200 * std::pow(0.7, 15), 1e-3);  // 0.9495
}

}  // namespace
