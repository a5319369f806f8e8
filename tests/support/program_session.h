// What the window tests share: the ping a window manager sends, the checks of a frame against the
// reference tree or one colour, and a look at the lines the program wrote on stderr.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x11_harness.h"

namespace session {

using harness::Milliseconds;

// Sends _NET_WM_PING to the window as a window manager does and waits for the reply, which the
// program must send back to the root window.
::testing::AssertionResult AnswersPing(harness::XClient& client, Window window, Milliseconds timeout);

// Waits for a settled frame of the given size that matches the reference tree; on a mismatch the
// last frame is saved as <name>.png among the test artefacts.
::testing::AssertionResult ShowsTree(harness::XClient& client, Window window, int width, int height,
                                     Milliseconds timeout, const std::string& name);

// Waits for the first settled frame of the given size that looks like a whole paint of the tree
// and compares that one with the reference tree: a frame that looks finished must be right.
::testing::AssertionResult SettlesOnTree(harness::XClient& client, Window window, int width, int height,
                                         Milliseconds timeout, const std::string& name);

// Waits for a settled frame of the given size filled with one colour and nothing else.
::testing::AssertionResult ShowsOnly(harness::XClient& client, Window window, std::uint32_t colour,
                                     Milliseconds timeout, const std::string& name);

// The lines of text that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

// The program's rule for failures on stderr: one failure, one "Project1: <call> failed: ..." line,
// naming firstCall, the cause; the calls that could not go on without it say nothing. Nothing else
// is written but lines beginning with one of foreignPrefix's prefixes, separated by '|' (the GL
// library's own, when not null), and blank lines.
::testing::AssertionResult FailureLinesFollowTheRule(const std::string& text, const std::string& firstCall,
                                                     const char* foreignPrefix);

// Waits until the process has written a line beginning with prefix on stderr.
bool WaitStderrLine(harness::ChildProcess& process, const std::string& prefix, Milliseconds timeout);

}  // namespace session
