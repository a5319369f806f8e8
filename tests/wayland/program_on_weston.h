// The program on a private headless weston, as the Wayland window tests start, watch and end it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "weston_session.h"

namespace weston_program {

using harness::Milliseconds;

inline const Milliseconds kTimeout{15000};
inline const std::string kApplicationId = PROJECT1_APP_ID;
constexpr std::uint32_t kFormColour = 0xF0F0F0;

using Environment = std::vector<std::pair<std::string, std::string>>;

// Adds to or overrides entries of base.
inline Environment With(Environment base, const Environment& extra) {
    // NOTE: not a structured binding: clang before 16 cannot capture one in a lambda.
    for (const auto& added : extra) {
        base.erase(std::remove_if(base.begin(), base.end(), [&](const auto& entry) { return entry.first == added.first; }),
                   base.end());
        base.push_back(added);
    }
    return base;
}

// True when text is exactly one line, and one of the program's own ("Project1: ...").
inline bool IsOneProgramLine(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') == 1 && text.rfind("Project1: ", 0) == 0;
}

// A frame entirely in one colour.
inline bool AllOneColour(const harness::Image& image, std::uint32_t colour) {
    return !image.pixels.empty() &&
           std::all_of(image.pixels.begin(), image.pixels.end(), [&](std::uint32_t p) { return p == colour; });
}

// A private directory with nothing in it, to stand for a session with no compositor.
class EmptyRuntimeDirectory : public harness::TemporaryDirectory {
public:
    EmptyRuntimeDirectory() : TemporaryDirectory("project1-runtime") {}
};

// The program running on a weston of its own, with its window shown.
class ProgramTest : public ::testing::Test {
protected:
    // Starts the compositor, then the program with the compositor's client environment and extra,
    // and waits until the compositor shows a window of the program with a buffer.
    void Start(weston::WestonOptions options = {}, const Environment& extra = {}) {
        server_ = std::make_unique<weston::WestonServer>(options);
        ASSERT_TRUE(server_->ready()) << "weston did not start: " << server_->Log();
        program_ = std::make_unique<harness::ChildProcess>(command_, With(server_->ClientEnvironment(), extra));
        const pid_t pid = program_->pid();
        const auto window = server_->WaitWindow(
            [&](const weston::WestonWindow& w) { return w.pid == pid && w.mapped && w.bufferWidth > 0; }, kTimeout);
        ASSERT_TRUE(window.has_value()) << "weston shows no window of the program; its stderr: "
                                        << program_->Stderr() << "\nweston: " << server_->Log();
        window_ = *window;
    }

    // The next settled capture of the given buffer size that looks like a whole paint of the tree.
    harness::Image SettledFrame(int bufferWidth, int bufferHeight) {
        return server_->WaitStableCapture(window_.id, bufferWidth, bufferHeight, harness::LooksLikeTree, kTimeout);
    }

    // What the program's own decorations add to the client area in logical pixels: a configure
    // sizes the window geometry, and the client area is what is left of it.
    struct Decoration {
        int width = 0;
        int height = 0;
    };
    Decoration DecorationOf(unsigned id) {
        const auto window = server_->Window(id);
        if (!window) return {};
        return {window->geometryWidth - window->width, window->geometryHeight - window->height};
    }

    // Closes the window the way a compositor asks and expects a clean end.
    void CloseAndExpectCleanExit(const std::string& expectedStderr = "") {
        ASSERT_TRUE(server_->Close(window_.id));
        // NOTE: the harness's one timeout, as for every step that should take a moment: a fixed
        // 5 s was a timing judgement that a loaded machine failed (the close itself was handled).
        const auto status = program_->WaitExit(kTimeout);
        ASSERT_TRUE(status.has_value()) << "the program did not end after xdg_toplevel.close";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(program_->Stderr(), expectedStderr);
    }

    // Expects nothing on stderr when line is null, else one line of the program's that holds it;
    // then closes the window and expects a clean end with no further line.
    void ExpectLineThenClose(const char* line) {
        const std::string text = program_->Stderr();
        if (line == nullptr) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_TRUE(IsOneProgramLine(text)) << text;
            EXPECT_NE(text.find(line), std::string::npos) << text;
        }
        CloseAndExpectCleanExit(text);
    }

    // The command Start runs: the Linux program, unless a row of another port sets its own.
    std::vector<std::string> command_ = {PROJECT1_PATH};
    std::unique_ptr<weston::WestonServer> server_;
    std::unique_ptr<harness::ChildProcess> program_;
    weston::WestonWindow window_;
};

}  // namespace weston_program
