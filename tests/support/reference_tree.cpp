// The reference segments of the tree.
#include "reference_tree.h"

#include "tree_reference.h"

namespace harness {

const std::vector<Segment>& ReferenceTreeSegments() {
    static const std::vector<Segment> segments = [] {
        const std::vector<float> vertices = tree_reference::TreeVertices();
        std::vector<Segment> result;
        result.reserve(vertices.size() / 4);
        for (std::size_t i = 0; i + 3 < vertices.size(); i += 4)
            result.push_back({vertices[i], vertices[i + 1], vertices[i + 2], vertices[i + 3]});
        return result;
    }();
    return segments;
}

}  // namespace harness
