// An OpenGL that draws nothing, for timing the program's own work apart from the driver's: the
// handful of GL entry points the form calls, doing nothing unless a recorder is attached, which
// then sees every vertex and the begin/end around it.
#pragma once

#include <cstdint>
#include <vector>

namespace null_gl {

// What the sink saw while attached: the vertices in order and whether each glBegin was a
// GL_LINE_STRIP closed by glEnd around exactly two vertices.
struct Recorder {
    std::vector<float> vertices;
    long beginCount = 0;
    long endCount = 0;
    long otherCalls = 0;
    bool wellFormed = true;
    int verticesInPrimitive = 0;
    bool inPrimitive = false;
};

// Attaches a recorder (null detaches it).
void Attach(Recorder* recorder);

}  // namespace null_gl
