// The tree's segments as its arithmetic gives them (tests/reference/tree_reference.h), worked out
// apart from the program, to compare the program's frames with.
#pragma once

#include <vector>

namespace harness {

// A line segment in normalized device coordinates.
struct Segment {
    double x0, y0, x1, y1;
};

// The tree's 32,767 segments in normalized device coordinates: from (0, 200) tree units with
// incoming length 200 pointing down, each branch 0.7 of its incoming length, children turned
// +pi/2 and -pi/8, drawn while the incoming length exceeds 1, 300 tree units to one normalized
// unit.
const std::vector<Segment>& ReferenceTreeSegments();

}  // namespace harness
