// The reference segments of the tree.
#include "reference_tree.h"

#include <cmath>

namespace harness {

const std::vector<Segment>& ReferenceTreeSegments() {
    // Built once, on the first call; later calls return the same vector, so the reference stays
    // valid.
    static const std::vector<Segment> segments = [] {
        struct Branch {
            double x, y, incoming, angle;
        };
        const double pi = std::acos(-1.0);
        std::vector<Segment> result;
        std::vector<Branch> stack = {{0.0, 200.0, 200.0, pi / 2}};
        while (!stack.empty()) {
            const Branch b = stack.back();
            stack.pop_back();
            // Ends the walk: incoming is 200 * 0.7^n, about 1.36 at n = 14 and 0.95 at n = 15, so
            // 15 levels draw, 2^15 - 1 segments.
            if (b.incoming <= 1.0) continue;
            const double length = b.incoming * 0.7;
            // Angles grow clockwise on screen: y is up in normalized coordinates.
            const double tipX = b.x + std::cos(b.angle) * length;
            // The root's angle pi/2 has sine 1, so its tip drops from y = 200 to 60.
            const double tipY = b.y - std::sin(b.angle) * length;
            result.push_back({b.x / 300, b.y / 300, tipX / 300, tipY / 300});
            stack.push_back({tipX, tipY, length, b.angle - pi / 8});
            // Pushed last, so popped first: this child's whole subtree precedes its sibling's in
            // the result.
            stack.push_back({tipX, tipY, length, b.angle + pi / 2});
        }
        return result;
    }();
    return segments;
}

}  // namespace harness
