// What the storm, window-manager and fault tests share: the program started on a given display,
// the ping a window manager sends, the check of a frame against the reference tree, and a look
// at the lines the program wrote on stderr.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "x11_harness.h"

namespace session {

using harness::Milliseconds;

// How long a step that should take a moment may take before a test gives up on it.
inline const Milliseconds kTimeout{15000};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the program (PROJECT1_PATH) on the display, with extra environment.
std::unique_ptr<harness::ChildProcess> StartProgram(const std::string& display, Environment environment = {});

// Sends _NET_WM_PING to the window as a window manager does and waits for the reply, which the
// program must send back to the root window.
::testing::AssertionResult AnswersPing(harness::XClient& client, Window window, Milliseconds timeout);

// Waits for a settled frame of the given size that matches the reference tree; on a mismatch the
// last frame is saved as <name>.png among the test artefacts.
::testing::AssertionResult ShowsTree(harness::XClient& client, Window window, int width, int height,
                                     Milliseconds timeout, const std::string& name);

// Waits for a settled frame of the given size filled with one colour and nothing else.
::testing::AssertionResult ShowsOnly(harness::XClient& client, Window window, std::uint32_t colour,
                                     Milliseconds timeout, const std::string& name);

// The lines of text that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

// Waits until the process has written a line beginning with prefix on stderr.
bool WaitStderrLine(harness::ChildProcess& process, const std::string& prefix, Milliseconds timeout);

// True while some process of the group (a child started by ChildProcess leads its own) exists.
bool ProcessGroupExists(pid_t group);

}  // namespace session
