// The Windows installer as a user meets it, under Wine, each behaviour in a fresh Wine prefix of
// its own: a silent install puts the program in the user's programs folder, a Start-menu
// shortcut with the caption and the program's icon, and an uninstall entry with the version; the
// shortcut starts the program, which shows the tree; a silent uninstall removes every file,
// folder, shortcut and registry key the install added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "command.h"
#include "program_session.h"
#include "program_under_test.h"
#include "utf8.h"
#include "wine_prefix.h"
#include "x11_harness.h"

using package::RunCommand;

namespace {

namespace fs = std::filesystem;

const harness::Milliseconds kSetupTimeout{120000};
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Project1";

// The UTF-8 form of a UTF-16 code unit sequence (no surrogates: the names here have none).
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) harness::AppendUtf8(out, c);
    return out;
}

// Wine's registry files (user.reg, system.reg) read as text: every key, and the values of one.
class RegistryFile {
public:
    explicit RegistryFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string line, key;
        while (std::getline(in, line)) {
            if (line.rfind("[", 0) == 0) {
                const size_t end = line.rfind(']');
                key = Unescape(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
                keys_.insert(key);
            } else if (!key.empty() && line.rfind("\"", 0) == 0) {
                const size_t nameEnd = line.find("\"=");
                if (nameEnd == std::string::npos) continue;
                std::string value = line.substr(nameEnd + 2);
                // A string, or a typed one (str(7):"..." for REG_MULTI_SZ), unescaped.
                const size_t quote = value.rfind("str(", 0) == 0 ? value.find(":\"") + 1 : 0;
                if (value.size() >= quote + 2 && value[quote] == '"' && value.back() == '"')
                    value = Unescape(value.substr(quote + 1, value.size() - quote - 2));
                values_[key][Unescape(line.substr(1, nameEnd - 1))] = value;
            }
        }
    }
    const std::set<std::string>& keys() const { return keys_; }
    // The value as Wine writes it: a string unescaped, anything else as it stands (dword:0000001a).
    std::string Value(const std::string& key, const std::string& name) const {
        const auto k = values_.find(key);
        if (k == values_.end()) return "(no key)";
        const auto v = k->second.find(name);
        return v == k->second.end() ? "(no value)" : v->second;
    }

private:
    // Wine's escapes: \\, \", \n and \xHHHH (up to four hex digits) for every other character.
    static std::string Unescape(const std::string& text) {
        std::u16string units;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                units.push_back(static_cast<unsigned char>(text[i]));
                continue;
            }
            const char next = text[++i];
            if (next == 'x') {
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                    value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, text[++i]), nullptr, 16));
                    ++digits;
                }
                units.push_back(static_cast<char16_t>(value));
            } else {
                units.push_back(next == 'n' ? u'\n' : next == '0' ? u'\0' : static_cast<char16_t>(next));
            }
        }
        return Utf8(units);
    }

    std::set<std::string> keys_;
    std::map<std::string, std::map<std::string, std::string>> values_;
};

// What a shell link (.lnk) says about its icon: the ICON_LOCATION string, when it has one.
std::string LinkIconLocation(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto word = [&](size_t at) -> unsigned { return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0; };
    auto dword = [&](size_t at) -> std::uint32_t { return word(at) | (static_cast<std::uint32_t>(word(at + 2)) << 16); };
    if (b.size() < 76 || dword(0) != 76) return "(no shell link)";
    const std::uint32_t flags = dword(20);
    size_t at = 76;
    if (flags & 0x1) at += 2 + word(at);  // HasLinkTargetIDList
    if (flags & 0x2) at += dword(at);     // HasLinkInfo
    const bool unicode = flags & 0x80;
    // The strings in their order: name, relative path, working directory, arguments, icon location.
    for (std::uint32_t flag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u}) {
        if (!(flags & flag)) continue;
        const unsigned count = word(at);
        std::u16string text;
        for (unsigned i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(unicode ? word(at + 2 + 2 * i) : b.at(at + 2 + i)));
        at += 2 + count * (unicode ? 2 : 1);
        // NOTE: Wine counts a terminating zero in the string; Windows does not.
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        if (flag == 0x40) return Utf8(text);
    }
    return "(no icon location)";
}

// Every file and folder under a directory, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
        files.insert(fs::relative(it->path(), root).string());
    return files;
}

// A fresh Wine prefix with the installer run silently in it.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(PROJECT1_INSTALLER))
            << PROJECT1_INSTALLER << " is missing: build it with `cmake --build build/windows` (needs makensis)";
        std::string problem;
        ASSERT_TRUE(prefix_.Create(problem)) << problem;
        for (const fs::directory_entry& user : fs::directory_iterator(fs::path(prefix_.path()) / "drive_c/users"))
            if (user.path().filename() != "Public") profile_ = user.path();
        ASSERT_FALSE(profile_.empty()) << "no user profile in the prefix";
        filesBefore_ = FilesUnder(Drive());
        keysBefore_ = Keys();
        const package::CommandResult setup = Wine({PROJECT1_INSTALLER, "/S"});
        ASSERT_EQ(setup.status, 0) << setup.Describe({PROJECT1_INSTALLER, "/S"});
    }
    void TearDown() override { prefix_.Stop(); }

    // A quiet Wine process in the prefix, without a display unless given one, and without Wine's
    // desktop-menu builder (which would write the shortcut into the user's Linux menus).
    harness::Environment Environment(const std::string& display = "") const {
        harness::Environment environment = prefix_.ForProcess(display);
        for (auto& [name, value] : environment)
            if (name == "WINEDLLOVERRIDES") value += ";winemenubuilder.exe=d";
        return environment;
    }
    // Runs a Windows program in the prefix to its end, and waits until every process of the
    // prefix has ended, so that the files and the registry are on disk.
    package::CommandResult Wine(std::vector<std::string> argv) {
        argv.insert(argv.begin(), "wine");
        package::CommandResult result = RunCommand(argv, Environment(), kSetupTimeout);
        RunCommand({"wineserver", "-w"}, Environment(), kSetupTimeout);
        return result;
    }

    fs::path Drive() const { return fs::path(prefix_.path()) / "drive_c"; }
    fs::path Folder() const { return profile_ / "AppData/Local/Programs/Project1"; }
    fs::path Shortcut() const { return profile_ / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / (harness::kCaption + ".lnk"); }
    // The Windows path of a file under drive_c.
    std::string WindowsPath(const fs::path& path) const {
        std::string text = "C:\\" + fs::relative(path, Drive()).string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    std::set<std::string> Keys() const {
        std::set<std::string> keys;
        for (const char* file : {"user.reg", "system.reg"}) {
            const RegistryFile registry(prefix_.path() + "/" + file);
            for (const std::string& key : registry.keys()) keys.insert(std::string(file) + ":" + key);
        }
        return keys;
    }

    harness::WinePrefix prefix_;
    fs::path profile_;
    std::set<std::string> filesBefore_, keysBefore_;
};

// The program, its licence, its README and the uninstaller in the user's programs folder (no
// administrator's folder), the shortcut named with the caption and carrying the program's icon.
TEST_F(Installed, PutsTheProgramAndTheShortcutInTheUsersFolders) {
    for (const char* name : {"Project1.exe", "LICENSE.txt", "README.txt", "Uninstall.exe"})
        EXPECT_TRUE(fs::is_regular_file(Folder() / name)) << Folder() / name;
    // The installed program is the one the tests run, byte for byte.
    std::ifstream shipped(Folder() / "Project1.exe", std::ios::binary), built(PROJECT1_EXE, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(shipped), std::istreambuf_iterator<char>(),
                           std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>()))
        << "the installed Project1.exe is not " << PROJECT1_EXE;
    ASSERT_TRUE(fs::is_regular_file(Shortcut())) << Shortcut();
    EXPECT_EQ(LinkIconLocation(Shortcut()), WindowsPath(Folder() / "Project1.exe"));
}

// The uninstall entry in the user's part of the registry: the caption as its name, the version,
// the publisher, the program's icon, the size and the silent uninstall.
TEST_F(Installed, RegistersTheUninstallEntry) {
    const RegistryFile user(prefix_.path() + "/user.reg");
    const std::string uninstaller = "\"" + WindowsPath(Folder() / "Uninstall.exe") + "\"";
    EXPECT_EQ(user.Value(kUninstallKey, "DisplayName"), harness::kCaption);
    EXPECT_EQ(user.Value(kUninstallKey, "DisplayVersion"), PROJECT1_VERSION);
    EXPECT_EQ(user.Value(kUninstallKey, "Publisher"), "The Project1 authors");
    EXPECT_EQ(user.Value(kUninstallKey, "DisplayIcon"), WindowsPath(Folder() / "Project1.exe") + ",0");
    EXPECT_EQ(user.Value(kUninstallKey, "InstallLocation"), WindowsPath(Folder()));
    EXPECT_EQ(user.Value(kUninstallKey, "UninstallString"), uninstaller);
    EXPECT_EQ(user.Value(kUninstallKey, "QuietUninstallString"), uninstaller + " /S");
    // EstimatedSize in KiB: the four files.
    std::uintmax_t bytes = 0;
    for (const char* name : {"Project1.exe", "LICENSE.txt", "README.txt", "Uninstall.exe"}) bytes += fs::file_size(Folder() / name);
    unsigned long kib = 0;
    ASSERT_EQ(std::sscanf(user.Value(kUninstallKey, "EstimatedSize").c_str(), "dword:%lx", &kib), 1);
    EXPECT_NEAR(static_cast<double>(kib), static_cast<double>(bytes) / 1024, 4.0);
    // Nothing for all users: no administrator's entry.
    const RegistryFile system(prefix_.path() + "/system.reg");
    EXPECT_EQ(system.keys().count(kUninstallKey), 0u);
}

// Started from the shortcut as the Start menu starts it (the shell resolving the link), the
// program opens its window and shows the tree.
TEST_F(Installed, ShortcutStartsTheProgramShowingTheTree) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    harness::ChildProcess start({"wine", "start", WindowsPath(Shortcut())}, Environment(server.display()));
    const Window window = client.FindWindowByName(harness::kCaption, harness::kTimeout, true);
    ASSERT_NE(window, 0u) << "no window captioned " << harness::kCaption << "; stderr: " << start.Stderr();
    const Window clientArea =
        session::MakeProgramUnderTest(session::Port::Wine)->WaitClientArea(client, window, harness::kTimeout);
    ASSERT_NE(clientArea, 0u) << "the window shows no client area";
    EXPECT_TRUE(session::SettlesOnTree(client, clientArea, 614, 445, harness::kTimeout, "installer-shortcut-first-frame"));
    client.SendDeleteWindow(window);
    EXPECT_TRUE(harness::WaitUntil([&] { return client.FindWindowByName(harness::kCaption, harness::Milliseconds{0}, true) == 0; },
                                   harness::kTimeout))
        << "the window is still there after WM_DELETE_WINDOW";
}

// The silent uninstall, as the uninstall entry runs it, removes every file, folder, shortcut and
// registry key the install added. What is left is NSIS's own copy of the uninstaller in the
// user's temporary folder, which it runs from so that it can delete itself, and which it has
// Windows delete at the next start (PendingFileRenameOperations).
TEST_F(Installed, SilentUninstallLeavesNothingBehind) {
    const package::CommandResult uninstall = Wine({WindowsPath(Folder() / "Uninstall.exe"), "/S"});
    ASSERT_EQ(uninstall.status, 0) << uninstall.err;
    std::set<std::string> left;
    for (const std::string& file : FilesUnder(Drive()))
        if (filesBefore_.count(file) == 0) left.insert(file);
    const std::string pending = RegistryFile(prefix_.path() + "/system.reg")
                                    .Value("System\\CurrentControlSet\\Control\\Session Manager", "PendingFileRenameOperations");
    for (const std::string& file : left) {
        std::string windowsPath = "C:\\" + file;
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
        EXPECT_NE(pending.find("\\??\\" + windowsPath + std::string(1, '\0')), std::string::npos)
            << file << " is left behind and not to be deleted at the next start";
    }
    std::set<std::string> added;
    for (const std::string& key : Keys())
        if (keysBefore_.count(key) == 0) added.insert(key);
    for (const std::string& key : added) ADD_FAILURE() << "registry key left behind: " << key;
    EXPECT_FALSE(fs::exists(Shortcut()));
    EXPECT_FALSE(fs::exists(Folder()));
}

}  // namespace
