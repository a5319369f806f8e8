// Helpers shared by the tree tests: a created form with its log cleared, and the segments the log
// holds.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "Unit1.h"
#include "recording.h"

// One glBegin/glVertex2f/glVertex2f/glEnd strip, in normalised device coordinates.
struct Segment {
    float x1, y1, x2, y2;
};

// The vertices of the log in drawing order, as floats.
inline std::vector<float> RecordedVertexFloats() {
    std::vector<float> floats;
    for (const RecordedCall& call : CallLog())
        if (call.name == "glVertex2f") {
            floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(call.args[0])));
            floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(call.args[1])));
        }
    return floats;
}

// The log's segments, pairing vertices in order.
inline std::vector<Segment> RecordedSegments() {
    const std::vector<float> f = RecordedVertexFloats();
    std::vector<Segment> segments;
    for (std::size_t i = 0; i + 3 < f.size(); i += 4) segments.push_back({f[i], f[i + 1], f[i + 2], f[i + 3]});
    return segments;
}

// A form built as the application builds it (handlers bound, OnCreate run), log cleared after.
class CreatedForm : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClientSize.reset();
        form_.AfterConstruction();
        ASSERT_EQ(MinLen, 1);
        CallLog().clear();
    }
    void TearDown() override { FakeClientSize.reset(); }

    TForm1 form_{nullptr};
};

constexpr int kSegments = 32767;
constexpr double kPiOver2 = 1.5707963267948966;
