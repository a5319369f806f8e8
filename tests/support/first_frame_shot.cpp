// Runs the program on a private Xvfb, waits for its first complete frame, saves it as a PNG,
// closes the program through its window and stops the server.
//   first_frame_shot PROGRAM OUTPUT.png
#include <cstdio>

#include "x11_harness.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: first_frame_shot PROGRAM OUTPUT.png\n");
        return 2;
    }
    harness::XvfbServer server;
    if (server.display().empty()) {
        std::fprintf(stderr, "first_frame_shot: Xvfb did not start\n");
        return 1;
    }
    harness::XClient client(server.display());
    harness::ChildProcess program({argv[1]}, {{"DISPLAY", server.display()}});
    const Window window = client.FindWindowByName(harness::kCaption, harness::kTimeout);
    if (window == 0) {
        std::fprintf(stderr, "first_frame_shot: no window appeared\n%s", program.Stderr().c_str());
        return 1;
    }
    const harness::Image frame = client.WaitStableFrame(window, harness::LooksLikeTree, harness::kTimeout);
    const bool saved = harness::WritePng(frame, argv[2]);
    client.SendDeleteWindow(window);
    const auto status = program.WaitExit(harness::kTimeout);
    std::fputs(program.Stderr().c_str(), stderr);
    if (!saved) {
        std::fprintf(stderr, "first_frame_shot: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s\n", argv[2]);
    return status && *status == 0 ? 0 : 1;
}
