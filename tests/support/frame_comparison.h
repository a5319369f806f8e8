// A captured frame against the reference picture of the tree: what it shows, the tolerance it
// is held to, and a first look at whether a paint has finished.
#pragma once

#include <string>
#include <vector>

#include "image.h"
#include "reference_tree.h"

namespace harness {

// What a captured frame shows against the reference picture of the segments.
struct FrameComparison {
    int width = 0;
    int height = 0;
    long redPixels = 0;        // exactly 0xFF0000
    long otherPixels = 0;      // neither black nor red
    long referencePixels = 0;  // pixels the segments pass through
    long strayRed = 0;         // red pixels farther than one pixel from every reference pixel
    long missed = 0;           // reference pixels with no red pixel within one pixel
    std::string Summary() const;
    // The tolerance the picture tests hold the frame to: only black and red; every red pixel
    // within one pixel of the ideal segments; at most 0.5% of the ideal segments' pixels
    // without red within one pixel (a segment shorter than a pixel may light none).
    bool Matches() const;
};

// Compares the frame with the segments mapped onto a viewport of the frame's size.
FrameComparison CompareWithTree(const Image& frame, const std::vector<Segment>& segments = ReferenceTreeSegments());

// Empty when the frame has the given size and matches the reference tree; otherwise what differs,
// with the frame saved as <name>.png among the test artefacts.
std::string TreeMismatch(const Image& frame, int width, int height, const std::string& name);

// True when a frame looks like a finished paint of the tree: a fair share of red and nothing but
// red and black.
bool LooksLikeTree(const Image& frame);

}  // namespace harness
