// Runs a program to its end and keeps what it wrote on stdout and stderr: the tools the package
// tests ask (dpkg-deb, lintian, the validators, wrestool, cmake) and the program's own answers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace package {

struct CommandResult {
    std::optional<int> status;  // the exit status (128 + signal); nothing when the timeout ended it
    std::string out;
    std::string err;
    // The command line and what it printed, for a failure message.
    std::string Describe(const std::vector<std::string>& argv) const;
};

// Runs argv (looked up on PATH) in directory, with the current environment changed by
// environment ("NAME", "value"; an empty value removes NAME), stdin from /dev/null; kills it and
// its process group when it runs past the timeout.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                         std::chrono::milliseconds timeout = std::chrono::minutes(5), const std::string& directory = "");

// A new empty directory under TMPDIR (or /tmp), removed with everything in it at the end of its life.
using harness::TemporaryDirectory;

// The whole of a file, or nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path);

// The value of key in the [Desktop Entry] group of a desktop entry's text; nothing when absent.
std::optional<std::string> DesktopEntryValue(const std::string& entry, const std::string& key);

}  // namespace package
