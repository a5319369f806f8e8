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
    std::string directory = TemporaryPattern("project1-wine");
    if (mkdtemp(directory.data()) == nullptr) return;
    directory_ = directory;
    path_ = directory_ + "/prefix";
}

WinePrefix::~WinePrefix() {
    Stop();
    std::error_code ignored;
    // NOTE: where /run/user/<uid> does not exist, Debian's Wine keeps the wineserver's directory in
    // a new /tmp/wine-XXXXXX, named in the prefix's file "wineserver", and leaves it behind.
    std::ifstream named(path_ + "/wineserver");
    std::string name;
    if (!path_.empty() && std::getline(named, name) && name.rfind("wine-", 0) == 0 &&
        name.find('/') == std::string::npos)
        fs::remove_all("/tmp/" + name, ignored);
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
    // NOTE: Wine runs without TMPDIR. Debian's Wine makes the wineserver's directory in
    // /run/user/<uid>, or where that does not exist, in a new $TMPDIR/wine-XXXXXX (/tmp without
    // TMPDIR); Wine 10's version of that code frees the string getenv gave it ("free(): invalid
    // pointer"), so that every Wine process aborts at its start when TMPDIR is set. Without
    // TMPDIR the directory goes to /tmp on Wine 8 and Wine 10 alike, and goes with the prefix.
    return {{"DISPLAY", display},
            {"WINEPREFIX", path_},
            {"TMPDIR", ""},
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

// The words of a file that end with the suffix.
std::vector<std::string> WordsEndingWith(const fs::path& file, const std::string& suffix) {
    std::ifstream in(file);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        while (!word.empty() && (word.back() == '"' || word.back() == ')')) word.pop_back();
        if (!word.empty() && word.front() == '"') word.erase(0, 1);
        if (word.size() > suffix.size() && word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0)
            words.push_back(word);
    }
    return words;
}

}  // namespace

std::string WindowsProgramProblem(const std::string& exe, const std::string& target,
                                  const std::string& sourceDirectory) {
    const std::string rebuild = "build it with `cmake --preset windows && cmake --build build/windows`";
    std::error_code error;
    const auto built = fs::last_write_time(exe, error);
    if (error) return exe + " is missing: " + rebuild;

    // NOTE: CMake lists the objects a program is linked from in its response file, and those of
    // each static library of the build in the library's archive command; the compiler wrote each
    // compiled object's dependencies next to it, and the rule of the resource object names its
    // own in build.make. A file the build configures from a source (the resource script, the
    // manifest) counts as it is in the build directory: CMake writes it anew, when its source
    // has changed, at the next build.
    const fs::path buildDirectory = fs::path(exe).parent_path();
    const fs::path targetDirectory = buildDirectory / "CMakeFiles" / (target + ".dir");
    // NOTE: CMake 3.25 names the objects' response file objects1, CMake 3.31 objects1.rsp.
    const fs::path objectsFile = fs::exists(targetDirectory / "objects1.rsp") ? targetDirectory / "objects1.rsp"
                                                                              : targetDirectory / "objects1";
    std::vector<std::string> objects = WordsEndingWith(objectsFile, ".obj");
    for (const std::string& resource : WordsEndingWith(objectsFile, ".res")) objects.push_back(resource);
    for (const std::string& library : WordsEndingWith(targetDirectory / "linkLibs.rsp", ".a")) {
        const std::string name = fs::path(library).stem().string();
        if (name.rfind("lib", 0) != 0) continue;
        for (const std::string& object :
             WordsEndingWith(buildDirectory / "CMakeFiles" / (name.substr(3) + ".dir") / "link.txt", ".obj"))
            objects.push_back(object);
    }
    std::vector<std::string> rules;
    {
        std::ifstream makefile(targetDirectory / "build.make");
        for (std::string line; std::getline(makefile, line);) rules.push_back(line);
    }

    std::vector<std::string> sources;
    int depfiles = 0;
    for (const std::string& object : objects) {
        const fs::path depfile = buildDirectory / (object + ".d");
        if (fs::exists(depfile)) {
            ++depfiles;
            for (const std::string& file : DependenciesIn(depfile)) sources.push_back(file);
            continue;
        }
        const std::string rule = object + ": ";
        for (const std::string& line : rules) {
            if (line.rfind(rule, 0) != 0) continue;
            const fs::path file = line.substr(rule.size());
            sources.push_back((file.is_absolute() ? file : buildDirectory / file).string());
        }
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
