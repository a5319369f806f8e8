// The Wine prefix of a test and the check of the Windows program's build.
#include "wine_prefix.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace harness {

namespace fs = std::filesystem;

WinePrefix::WinePrefix() {
    char directory[] = "/tmp/project1-wine-XXXXXX";
    if (mkdtemp(directory) == nullptr) return;
    directory_ = directory;
    path_ = directory_ + "/prefix";
}

WinePrefix::~WinePrefix() {
    Stop();
    std::error_code ignored;
    if (!directory_.empty()) fs::remove_all(directory_, ignored);
}

bool WinePrefix::Create(std::string& message) {
    if (path_.empty()) {
        message = "no temporary directory for the Wine prefix";
        return false;
    }
    return RunToEnd({"wineboot", "--init"}, message);
}

Environment WinePrefix::ForProcess(const std::string& display) const {
    return {{"DISPLAY", display},
            {"WINEPREFIX", path_},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

bool WinePrefix::SetDpi(int dpi, std::string& message) {
    return RunToEnd({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                     std::to_string(dpi), "/f"},
                    message);
}

bool WinePrefix::RunToEnd(std::vector<std::string> argv, std::string& message) {
    ChildProcess process(argv, ForProcess(""));
    const auto status = process.WaitExit(kWinePrefixTimeout);
    if (status != 0) {
        message = argv[0] + " " + argv[1] + " failed: " +
                  (status ? "status " + std::to_string(*status) : std::string("still running")) + ": " + process.Stderr();
        return false;
    }
    Stop();
    return true;
}

std::optional<std::uint32_t> WinePrefix::ButtonFace() const {
    // NOTE: Wine keeps the desktop colours as "R G B" strings under [Control Panel\\Colors].
    std::ifstream registry(path_ + "/user.reg");
    bool inColours = false;
    for (std::string line; std::getline(registry, line);) {
        if (!line.empty() && line[0] == '[') inColours = line.rfind("[Control Panel\\\\Colors]", 0) == 0;
        unsigned red = 0, green = 0, blue = 0;
        if (inColours && std::sscanf(line.c_str(), "\"ButtonFace\"=\"%u %u %u\"", &red, &green, &blue) == 3)
            return (red << 16) | (green << 8) | blue;
    }
    return std::nullopt;
}

void WinePrefix::Stop() {
    if (path_.empty() || !fs::exists(path_)) return;
    ChildProcess kill({"wineserver", "-k"}, ForProcess(""));
    kill.WaitExit(kWinePrefixTimeout);
    ChildProcess wait({"wineserver", "-w"}, ForProcess(""));
    wait.WaitExit(kWinePrefixTimeout);
}

namespace {

// The files a make-style dependency file names after its target.
std::vector<std::string> DependenciesIn(const fs::path& depfile) {
    std::ifstream in(depfile);
    std::vector<std::string> files;
    std::string word;
    bool target = true;
    while (in >> word) {
        if (word == "\\") continue;
        if (target) {
            target = word.back() != ':';
            continue;
        }
        files.push_back(word);
    }
    return files;
}

}  // namespace

std::string WindowsProgramProblem(const std::string& exe, const std::string& target,
                                  const std::string& sourceDirectory) {
    const std::string rebuild = "build it with `cmake --preset windows && cmake --build build/windows`";
    std::error_code error;
    const auto built = fs::last_write_time(exe, error);
    if (error) return exe + " is missing: " + rebuild;

    // NOTE: the objects the program is linked from are listed in CMake's response file; the
    // compiler wrote each compiled one's dependencies next to it, and the rule of an object made
    // by a command of the build's own (the resources) names its dependencies in build.make.
    const fs::path buildDirectory = fs::path(exe).parent_path();
    const fs::path targetDirectory = buildDirectory / "CMakeFiles" / (target + ".dir");
    std::vector<std::string> commandRules;
    {
        std::ifstream rules(targetDirectory / "build.make");
        for (std::string line; std::getline(rules, line);) commandRules.push_back(line);
    }
    std::ifstream objects(targetDirectory / "objects1");
    std::vector<std::string> sources;
    int depfiles = 0;
    for (std::string object; objects >> object;) {
        const fs::path depfile = buildDirectory / (object + ".d");
        if (fs::exists(depfile)) {
            ++depfiles;
            for (const std::string& file : DependenciesIn(depfile)) sources.push_back(file);
            continue;
        }
        const std::string rule = object + ": ";
        for (const std::string& line : commandRules)
            if (line.rfind(rule, 0) == 0) sources.push_back(line.substr(rule.size()));
    }
    if (depfiles == 0)
        return "cannot tell whether " + exe + " is built from the current sources: no dependency files in " +
               targetDirectory.string() + "; " + rebuild;

    for (const std::string& source : sources) {
        if (source.rfind(sourceDirectory + "/", 0) != 0) continue;  // the system's headers
        const auto changed = fs::last_write_time(source, error);
        if (!error && changed > built) return exe + " is older than " + source + ", which it is built from: " + rebuild;
    }
    return "";
}

}  // namespace harness
