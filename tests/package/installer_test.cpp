// The Windows installer as a user meets it, under Wine, each behaviour in a fresh Wine prefix of
// its own: a silent install puts the program in the user's programs folder, a Start-menu
// shortcut with the caption, the program's icon and its summary, and an uninstall entry with the
// version; the shortcut starts the program, which shows the tree; a silent uninstall removes
// every file, folder, shortcut and registry key the install added, and no folder that was there
// before. A second install goes to the first one's folder, or moves it; the folder is given with
// /D= as a user types it in cmd and as PowerShell passes it. A program running from the folder is
// asked to be closed (Retry or Cancel), and with /S the install and the uninstall end with status
// 2 and change nothing; an uninstall that cannot remove a file keeps the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
                const std::string name = Unescape(line.substr(1, nameEnd - 1));
                std::string value = line.substr(nameEnd + 2);
                // A hex value goes on over the lines that end with a backslash.
                while (value.rfind("hex", 0) == 0 && !value.empty() && value.back() == '\\' && std::getline(in, line)) {
                    value.pop_back();
                    value += line.substr(std::min(line.find_first_not_of(' '), line.size()));
                }
                // A string, or a typed one (str(7):"..." for REG_MULTI_SZ), unescaped.
                const size_t quote = value.rfind("str(", 0) == 0 ? value.find(":\"") + 1 : 0;
                if (value.size() >= quote + 2 && value[quote] == '"' && value.back() == '"')
                    value = Unescape(value.substr(quote + 1, value.size() - quote - 2));
                values_[key][name] = value;
            }
        }
        SeenThroughTheLink("System\\CurrentControlSet");
    }
    const std::set<std::string>& keys() const { return keys_; }
    // The value as Wine writes it: a string unescaped, anything else as it stands (dword:0000001a).
    std::string Value(const std::string& key, const std::string& name) const {
        const auto k = values_.find(key);
        if (k == values_.end()) return "(no key)";
        const auto v = k->second.find(name);
        return v == k->second.end() ? "(no value)" : v->second;
    }
    // Every value of a key, by name (none when there is no such key).
    std::map<std::string, std::string> Values(const std::string& key) const {
        const auto k = values_.find(key);
        return k == values_.end() ? std::map<std::string, std::string>() : k->second;
    }

private:
    // The keys under the target of the link key named link, named through the link instead.
    // NOTE: Wine 8 keeps the current control set under System\CurrentControlSet itself; Wine 10
    // under System\ControlSet001, to which System\CurrentControlSet is a link (as on Windows).
    void SeenThroughTheLink(const std::string& link) {
        const std::string data = Value(link, "SymbolicLinkValue");
        if (data.rfind("hex(6):", 0) != 0) return;
        std::string target;  // UTF-16LE, here ASCII: \Registry\Machine\System\ControlSet001
        for (size_t at = 7; at + 2 <= data.size(); at += 6) {
            const int unit = std::stoi(data.substr(at, 2), nullptr, 16);
            if (unit == 0) break;
            target += static_cast<char>(unit);
        }
        const std::string machine = "\\Registry\\Machine\\";
        if (target.rfind(machine, 0) != 0) return;
        target = target.substr(machine.size());
        std::set<std::string> keys;
        for (const std::string& key : keys_) {
            const bool under = key.rfind(target, 0) == 0 && (key.size() == target.size() || key[target.size()] == '\\');
            const std::string name = under ? link + key.substr(target.size()) : key;
            keys.insert(name);
            if (under && values_.count(key) != 0) values_[name] = values_.extract(key).mapped();
        }
        keys_ = keys;
    }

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

// The string data of a shell link (.lnk), by its flag: 0x4 the description (the tooltip), 0x40
// the icon location; "(none)" when the link has no such string.
std::string LinkString(const std::string& path, std::uint32_t wanted) {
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
        if (flag == wanted) return Utf8(text);
    }
    return "(none)";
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

// The whole of a file as bytes ("(missing)" when it cannot be read).
std::string Bytes(const fs::path& path) {
    const std::optional<std::string> text = package::ReadText(path.string());
    return text ? *text : "(missing)";
}

// A file as an install that changed nothing leaves it: its bytes and its time.
struct FileState {
    std::string bytes;
    fs::file_time_type time;
    bool operator==(const FileState& other) const { return bytes == other.bytes && time == other.time; }
};

// The files of the install: every file under the folder, and the shortcut, by path.
std::map<std::string, FileState> StateOf(const std::vector<fs::path>& roots) {
    std::map<std::string, FileState> state;
    for (const fs::path& root : roots) {
        std::error_code error;
        if (fs::is_regular_file(root, error)) state[root.string()] = {Bytes(root), fs::last_write_time(root, error)};
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->is_regular_file()) state[it->path().string()] = {Bytes(it->path()), fs::last_write_time(it->path())};
    }
    return state;
}

// What Wine does on its own in a prefix while programs run in it: its plug-and-play set-up
// compiles the system's driver .inf files into .pnf files next to them and records the devices
// and their interfaces in the machine's registry. Neither is a place a per-user install writes to.
bool IsWinesDeviceSetUp(const std::string& entry) {
    const std::string inf = "windows/inf/";
    if (entry.rfind(inf, 0) == 0 && entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".pnf") == 0) return true;
    for (const char* key : {"system.reg:System\\CurrentControlSet\\Control\\DeviceClasses",
                            "system.reg:System\\CurrentControlSet\\Enum"})
        if (entry.rfind(key, 0) == 0) return true;
    return false;
}

// A fresh Wine prefix, not installed into yet.
class SetupTest : public ::testing::Test {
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
    // Runs a command line exactly as written, as cmd runs a line typed at its prompt (from a
    // batch file, so that cmd waits for the program), and waits for the prefix as Wine() does.
    package::CommandResult Typed(const std::string& line) {
        std::ofstream(Drive() / "typed.bat", std::ios::binary) << "@echo off\r\n" << line << "\r\nexit /b %errorlevel%\r\n";
        return Wine({"cmd", "/c", "C:\\typed.bat"});
    }
    // The installer as a path cmd can run (Wine's Z: drive is the root of the Linux file system).
    static std::string SetupCommand() {
        std::string path = "Z:" + std::string(PROJECT1_INSTALLER);
        std::replace(path.begin(), path.end(), '/', '\\');
        return "\"" + path + "\"";
    }

    fs::path Drive() const { return fs::path(prefix_.path()) / "drive_c"; }
    fs::path Folder() const { return profile_ / "AppData/Local/Programs/Project1"; }
    fs::path Shortcut() const { return profile_ / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / (harness::kCaption + ".lnk"); }
    // The Linux path of a Windows path on drive C:.
    fs::path OnDrive(const std::string& windowsPath) const {
        std::string relative = windowsPath.substr(3);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return Drive() / relative;
    }
    // The Windows path of a file under drive_c.
    std::string WindowsPath(const fs::path& path) const {
        std::string text = "C:\\" + fs::relative(path, Drive()).string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    RegistryFile UserRegistry() const { return RegistryFile(prefix_.path() + "/user.reg"); }
    // Every registry key, as "user.reg:key" and "system.reg:key".
    std::set<std::string> Keys() const {
        std::set<std::string> keys;
        for (const char* file : {"user.reg", "system.reg"}) {
            const RegistryFile registry(prefix_.path() + "/" + file);
            for (const std::string& key : registry.keys()) keys.insert(std::string(file) + ":" + key);
        }
        return keys;
    }
    // The user's uninstall entries: the keys right under Uninstall.
    std::set<std::string> UninstallEntries() const {
        const std::string list = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        std::set<std::string> entries;
        const RegistryFile user = UserRegistry();
        for (const std::string& key : user.keys())
            if (key.rfind(list, 0) == 0 && key.find('\\', list.size()) == std::string::npos) entries.insert(key.substr(list.size()));
        return entries;
    }
    // The four files of an install in a folder, each as it should be: the program byte for byte.
    void ExpectInstalledIn(const fs::path& folder) {
        for (const char* name : {"Project1.exe", "LICENSE.txt", "README.txt", "Uninstall.exe"})
            EXPECT_TRUE(fs::is_regular_file(folder / name)) << folder / name;
        EXPECT_TRUE(Bytes(folder / "Project1.exe") == Bytes(PROJECT1_EXE)) << "the installed Project1.exe is not " << PROJECT1_EXE;
        EXPECT_EQ(UserRegistry().Value(kUninstallKey, "InstallLocation"), WindowsPath(folder));
        EXPECT_EQ(LinkString(Shortcut(), 0x40), WindowsPath(folder / "Project1.exe"));
        EXPECT_EQ(UninstallEntries(), std::set<std::string>{"Project1"});
    }

    harness::WinePrefix prefix_;
    fs::path profile_;
    std::set<std::string> filesBefore_, keysBefore_;
};

// A fresh Wine prefix with the installer run silently in it.
class Installed : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        if (HasFatalFailure()) return;
        const package::CommandResult setup = Wine({PROJECT1_INSTALLER, "/S"});
        ASSERT_EQ(setup.status, 0) << setup.Describe({PROJECT1_INSTALLER, "/S"});
        filesInstalled_ = FilesUnder(Drive());
        keysInstalled_ = Keys();
    }
    // The uninstaller run in place (_?=), so that its own status is the one Wine returns.
    // NOTE: run as the entry runs it, NSIS's uninstaller copies itself to the temporary folder,
    // starts the copy and ends at once with status 0; the copy does the work.
    std::vector<std::string> UninstallInPlace() const {
        return {WindowsPath(Folder() / "Uninstall.exe"), "/S", "_?=" + WindowsPath(Folder())};
    }

    std::set<std::string> filesInstalled_, keysInstalled_;
};

// The program, its licence, its README and the uninstaller in the user's programs folder (no
// administrator's folder), the shortcut named with the caption, carrying the program's icon and
// the program's one-line summary as its description (the Start menu's tooltip).
TEST_F(Installed, PutsTheProgramAndTheShortcutInTheUsersFolders) {
    ASSERT_TRUE(fs::is_regular_file(Shortcut())) << Shortcut();
    ExpectInstalledIn(Folder());
    EXPECT_EQ(LinkString(Shortcut(), 0x4), PROJECT1_SUMMARY);
}

// The uninstall entry in the user's part of the registry: the caption as its name, the version,
// the publisher, the program's icon, the size and the silent uninstall.
TEST_F(Installed, RegistersTheUninstallEntry) {
    const RegistryFile user = UserRegistry();
    const std::string uninstaller = "\"" + WindowsPath(Folder() / "Uninstall.exe") + "\"";
    EXPECT_EQ(user.Value(kUninstallKey, "DisplayName"), harness::kCaption);
    EXPECT_EQ(user.Value(kUninstallKey, "DisplayVersion"), PROJECT1_VERSION);
    EXPECT_EQ(user.Value(kUninstallKey, "Publisher"), PROJECT1_PUBLISHER);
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

// The installer and the uninstaller ask Windows for the user's own rights (asInvoker): no UAC
// prompt, and a standard user can install. NOTE: Wine runs every program with full rights and
// shows no prompt, so the manifests are what tells.
TEST_F(Installed, InstallerAndUninstallerAskForNoAdministratorRights) {
    for (const std::string& program : {std::string(PROJECT1_INSTALLER), (Folder() / "Uninstall.exe").string()}) {
        const std::vector<std::string> argv = {"wrestool", "-x", "--raw", "--type=24", program};
        const package::CommandResult manifest = RunCommand(argv);
        ASSERT_EQ(manifest.status, 0) << manifest.Describe(argv);
        EXPECT_NE(manifest.out.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
            << program << ":\n" << manifest.out;
        EXPECT_EQ(manifest.out.find("requireAdministrator"), std::string::npos) << program;
        EXPECT_EQ(manifest.out.find("highestAvailable"), std::string::npos) << program;
    }
}

// The installer's and the uninstaller's version resources name the publisher the program and the
// uninstall entry name (CompanyName), in the UTF-16 the resource holds.
TEST_F(Installed, InstallerAndUninstallerNameTheProgramsPublisher) {
    std::string publisher;
    for (const char c : std::string(PROJECT1_PUBLISHER)) publisher += std::string{c, '\0'};
    for (const std::string& program : {std::string(PROJECT1_INSTALLER), (Folder() / "Uninstall.exe").string()}) {
        const std::vector<std::string> argv = {"wrestool", "-x", "--raw", "--type=16", program};
        const package::CommandResult version = RunCommand(argv);
        ASSERT_EQ(version.status, 0) << version.Describe(argv);
        EXPECT_NE(version.out.find(publisher), std::string::npos) << program << " names another publisher";
    }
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
// Windows delete at the next start (PendingFileRenameOperations); and what Wine's own device
// set-up wrote meanwhile, which a per-user install never writes.
TEST_F(Installed, SilentUninstallLeavesNothingBehind) {
    // What the install added, as the uninstall must take it away.
    std::set<std::string> installed;
    for (const std::string& file : filesInstalled_)
        if (filesBefore_.count(file) == 0 && !IsWinesDeviceSetUp(file)) installed.insert(file);
    for (const std::string& key : keysInstalled_)
        if (keysBefore_.count(key) == 0 && !IsWinesDeviceSetUp(key)) installed.insert(key);
    EXPECT_TRUE(installed.count("user.reg:" + kUninstallKey)) << "the install added no uninstall entry";

    const package::CommandResult uninstall = Wine({WindowsPath(Folder() / "Uninstall.exe"), "/S"});
    ASSERT_EQ(uninstall.status, 0) << uninstall.err;
    std::set<std::string> left;
    for (const std::string& file : FilesUnder(Drive()))
        if (filesBefore_.count(file) == 0 && !IsWinesDeviceSetUp(file)) left.insert(file);
    const std::string pending = RegistryFile(prefix_.path() + "/system.reg")
                                    .Value("System\\CurrentControlSet\\Control\\Session Manager", "PendingFileRenameOperations");
    for (const std::string& file : left) {
        std::string windowsPath = "C:\\" + file;
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
        EXPECT_NE(pending.find("\\??\\" + windowsPath + std::string(1, '\0')), std::string::npos)
            << file << " is left behind and not to be deleted at the next start"
            << (installed.count(file) ? " (the install put it there)" : "");
    }
    for (const std::string& key : Keys())
        if (keysBefore_.count(key) == 0 && !IsWinesDeviceSetUp(key)) ADD_FAILURE() << "registry key left behind: " << key;
    EXPECT_FALSE(fs::exists(Shortcut()));
    EXPECT_FALSE(fs::exists(Folder()));
}

// An uninstall that cannot remove one of the files (here README.txt, which another program made
// a folder with a file in) stops there with status 2 and keeps the uninstall entry, the
// uninstaller and the shortcut, so that it can be run again; the files before it are gone.
TEST_F(Installed, UninstallThatCannotRemoveAFileKeepsTheEntry) {
    fs::remove(Folder() / "README.txt");
    fs::create_directory(Folder() / "README.txt");
    std::ofstream(Folder() / "README.txt" / "notes.txt") << "not the install's\n";
    const std::map<std::string, std::string> entry = UserRegistry().Values(kUninstallKey);

    const package::CommandResult uninstall = Wine(UninstallInPlace());
    EXPECT_EQ(uninstall.status, 2) << uninstall.Describe(UninstallInPlace());
    EXPECT_FALSE(fs::exists(Folder() / "Project1.exe"));
    EXPECT_FALSE(fs::exists(Folder() / "LICENSE.txt"));
    EXPECT_TRUE(fs::exists(Folder() / "README.txt" / "notes.txt"));
    EXPECT_TRUE(fs::exists(Folder() / "Uninstall.exe"));
    EXPECT_TRUE(fs::exists(Shortcut()));
    EXPECT_EQ(UserRegistry().Values(kUninstallKey), entry);

    // As the entry runs it, too.
    const package::CommandResult again = Wine({WindowsPath(Folder() / "Uninstall.exe"), "/S"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(Folder() / "Uninstall.exe"));
    EXPECT_EQ(UserRegistry().Values(kUninstallKey), entry);
}

// A second install, without /D=, goes to the first one's folder (here one given with /D=), not
// to the default one, replaces every file there (each changed since) and keeps one entry.
TEST_F(SetupTest, SecondInstallReplacesEveryFileInTheFirstOnesFolder) {
    const std::string first = "C:\\Apps\\Pythagoras Tree";
    ASSERT_EQ(Typed(SetupCommand() + " /S /D=" + first).status, 0);
    const fs::path folder = OnDrive(first);
    ExpectInstalledIn(folder);
    std::map<std::string, std::string> shipped;
    for (const char* name : {"Project1.exe", "LICENSE.txt", "README.txt", "Uninstall.exe"}) {
        shipped[name] = Bytes(folder / name);
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << "an older " << name;
    }

    const package::CommandResult second = Wine({PROJECT1_INSTALLER, "/S"});
    ASSERT_EQ(second.status, 0) << second.Describe({PROJECT1_INSTALLER, "/S"});
    for (const auto& [name, bytes] : shipped) EXPECT_TRUE(Bytes(folder / name) == bytes) << name << " was not replaced";
    EXPECT_FALSE(fs::exists(Folder())) << "the second install went to the default folder";
    ExpectInstalledIn(folder);
}

// An install given another folder moves the earlier install there: the earlier folder goes, and
// so do the folders the earlier install made; one entry names the new folder.
TEST_F(SetupTest, InstallInAnotherFolderMovesTheEarlierOne) {
    ASSERT_EQ(Wine({PROJECT1_INSTALLER, "/S"}).status, 0);
    ExpectInstalledIn(Folder());
    const std::string other = "C:\\Apps\\Pythagoras Tree";
    const package::CommandResult moved = Typed(SetupCommand() + " /S /D=" + other);
    ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
    ExpectInstalledIn(OnDrive(other));
    EXPECT_FALSE(fs::exists(Folder())) << "the earlier install's folder is still there";
    EXPECT_FALSE(fs::exists(Folder().parent_path())) << "the programs folder the earlier install made is still there";
}

// A row of the folder table: the installer's arguments as typed, a folder that is there before,
// where the program goes (empty: the folder is refused), and the folders the uninstall leaves.
struct FolderRow {
    const char* name;
    const char* arguments;
    const char* existing;
    const char* installed;
    std::vector<const char*> leftAfterUninstall;
    std::vector<const char*> removedByUninstall;
};

void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.name; }

class FolderOnTheCommandLine : public SetupTest, public ::testing::WithParamInterface<FolderRow> {};

// /D= as cmd passes what a user types, and as PowerShell passes an argument with spaces: the
// documented form (last, unquoted, spaces and all) and the quoted ones install there; one that
// names no full folder is refused with status 2 and installs nothing. The uninstall removes the
// folders the install made and keeps those that were there before.
TEST_P(FolderOnTheCommandLine, InstallsThereOrRefusesAndUninstallRemovesOnlyTheFoldersItMade) {
    const FolderRow& row = GetParam();
    if (*row.existing) fs::create_directories(OnDrive(row.existing));
    const package::CommandResult setup = Typed(SetupCommand() + " " + row.arguments);
    if (!*row.installed) {
        EXPECT_EQ(setup.status, 2) << "the folder was not refused: " << row.arguments;
        EXPECT_FALSE(fs::exists(Folder()));
        EXPECT_TRUE(UninstallEntries().empty());
        return;
    }
    ASSERT_EQ(setup.status, 0) << row.arguments << "\n" << setup.out << setup.err;
    ExpectInstalledIn(OnDrive(row.installed));
    EXPECT_FALSE(fs::exists(Folder())) << "installed in the default folder instead";

    const package::CommandResult uninstall = Wine({std::string(row.installed) + "\\Uninstall.exe", "/S"});
    ASSERT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_TRUE(UninstallEntries().empty());
    for (const char* folder : row.leftAfterUninstall) EXPECT_TRUE(fs::is_directory(OnDrive(folder))) << folder << " was removed";
    for (const char* folder : row.removedByUninstall) EXPECT_FALSE(fs::exists(OnDrive(folder))) << folder << " is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Installer, FolderOnTheCommandLine,
    ::testing::Values(
        FolderRow{"UnquotedAsDocumented", "/S /D=C:\\Other Path\\With Spaces", "", "C:\\Other Path\\With Spaces",
                  {}, {"C:\\Other Path"}},
        FolderRow{"QuotedValueAsTypedInCmd", "/S /D=\"C:\\Other Path\\With Spaces\"", "", "C:\\Other Path\\With Spaces",
                  {}, {"C:\\Other Path"}},
        FolderRow{"QuotedArgumentAsPowerShellPassesIt", "/S \"/D=C:\\Other Path\\With Spaces\"", "",
                  "C:\\Other Path\\With Spaces", {}, {"C:\\Other Path"}},
        FolderRow{"UnderAFolderThatWasThere", "/S /D=C:\\Other Path\\With Spaces", "C:\\Other Path",
                  "C:\\Other Path\\With Spaces", {"C:\\Other Path"}, {"C:\\Other Path\\With Spaces"}},
        FolderRow{"IntoAFolderThatWasThere", "/S /D=C:\\Other Path", "C:\\Other Path", "C:\\Other Path",
                  {"C:\\Other Path"}, {}},
        FolderRow{"RelativeFolderIsRefused", "/S /D=Pythagoras Tree", "", "", {}, {}},
        FolderRow{"StrayQuoteIsRefused", "/S /D=\"C:\\Other Path\"\\With Spaces\"", "", "", {}, {}}),
    [](const ::testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

// Presses a key in a window, as a user does at the keyboard (XTEST), the window given the focus.
void PressKey(harness::XClient& client, Window window, KeySym key) {
    XRaiseWindow(client.display(), window);
    XSetInputFocus(client.display(), window, RevertToParent, CurrentTime);
    XSync(client.display(), False);
    const KeyCode code = XKeysymToKeycode(client.display(), key);
    XTestFakeKeyEvent(client.display(), code, True, CurrentTime);
    XTestFakeKeyEvent(client.display(), code, False, CurrentTime);
    XSync(client.display(), False);
}

// The installed program running from its folder, its window on a private Xvfb.
class RunningProgram : public Installed {
protected:
    void SetUp() override {
        Installed::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<harness::XClient>(server_.display());
        ASSERT_NE(client_->display(), nullptr);
        program_ = std::make_unique<harness::ChildProcess>(std::vector<std::string>{"wine", (Folder() / "Project1.exe").string()},
                                                           Environment(server_.display()));
        window_ = client_->FindWindowByName(harness::kCaption, harness::kTimeout, true);
        ASSERT_NE(window_, 0u) << "the program shows no window; stderr: " << program_->Stderr();
        before_ = StateOf({Folder(), Shortcut()});
    }
    // Closes the program's window and waits until every process of the prefix has ended.
    void CloseProgram() {
        client_->SendDeleteWindow(window_);
        EXPECT_TRUE(harness::WaitUntil([&] { return client_->FindWindowByName(harness::kCaption, harness::Milliseconds{0}, true) == 0; },
                                       harness::kTimeout));
    }
    // Whether a process of this prefix runs the copy of the uninstaller that Uninstall.exe starts
    // from %TEMP% (NSIS's ~nsuN.tmp\Un.exe).
    bool UninstallerCopyRuns() const {
        const std::string ofThisPrefix = "WINEPREFIX=" + prefix_.path() + std::string(1, '\0');
        for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
            const std::string environment = package::ReadText((process.path() / "environ").string()).value_or("");
            if (environment.find(ofThisPrefix) == std::string::npos) continue;
            const std::string command = package::ReadText((process.path() / "cmdline").string()).value_or("");
            if (command.find("~nsu") != std::string::npos && command.find("Un.exe") != std::string::npos) return true;
        }
        return false;
    }
    // Runs a Windows program in the prefix to its end (the running program keeps the prefix's
    // server going; its registry is read once the program is closed).
    package::CommandResult WineWhileRunning(std::vector<std::string> argv) {
        argv.insert(argv.begin(), "wine");
        return RunCommand(argv, Environment(), kSetupTimeout);
    }
    // A window of the installer or the uninstaller on the display, by its caption.
    Window WaitWindow(const std::string& caption) { return client_->FindWindowByName(caption, harness::kTimeout, true); }

    harness::XvfbServer server_;
    std::unique_ptr<harness::XClient> client_;
    std::unique_ptr<harness::ChildProcess> program_;
    Window window_ = 0;
    std::map<std::string, FileState> before_;
};

// With /S, an install over the running program ends with status 2 and changes no file, and
// leaves the entry as it was.
TEST_F(RunningProgram, SilentInstallEndsWithStatusTwoAndChangesNothing) {
    const std::map<std::string, std::string> entry = UserRegistry().Values(kUninstallKey);
    const package::CommandResult setup = WineWhileRunning({PROJECT1_INSTALLER, "/S"});
    EXPECT_EQ(setup.status, 2) << setup.Describe({PROJECT1_INSTALLER, "/S"});
    EXPECT_TRUE(StateOf({Folder(), Shortcut()}) == before_) << "the install changed files of the running program's folder";
    CloseProgram();
    RunCommand({"wineserver", "-w"}, Environment(), kSetupTimeout);
    EXPECT_EQ(UserRegistry().Values(kUninstallKey), entry);
}

// With /S, an uninstall while the program runs ends with status 2 and removes nothing: no file,
// not the shortcut, not the entry; as the entry runs it (status 0, see UninstallInPlace), too.
TEST_F(RunningProgram, SilentUninstallEndsWithStatusTwoAndChangesNothing) {
    const std::map<std::string, std::string> entry = UserRegistry().Values(kUninstallKey);
    const package::CommandResult inPlace = WineWhileRunning(UninstallInPlace());
    EXPECT_EQ(inPlace.status, 2) << inPlace.Describe(UninstallInPlace());
    EXPECT_TRUE(StateOf({Folder(), Shortcut()}) == before_) << "the uninstall changed files of the running program's folder";

    const package::CommandResult asTheEntryRunsIt = WineWhileRunning({WindowsPath(Folder() / "Uninstall.exe"), "/S"});
    EXPECT_EQ(asTheEntryRunsIt.status, 0) << asTheEntryRunsIt.err;
    // The copy it started ends once it has looked at the program; then the program is closed.
    // NOTE: Uninstall.exe ends as soon as the copy has started; under Wine 10 the copy looks at
    // the program later than under Wine 8, after a close that came at once.
    EXPECT_TRUE(harness::WaitUntil([&] { return !UninstallerCopyRuns(); }, kSetupTimeout))
        << "the uninstaller's copy in %TEMP% did not end";
    CloseProgram();
    RunCommand({"wineserver", "-w"}, Environment(), kSetupTimeout);
    EXPECT_TRUE(StateOf({Folder(), Shortcut()}) == before_) << "the uninstall changed files of the running program's folder";
    EXPECT_EQ(UserRegistry().Values(kUninstallKey), entry);
}

// Interactive, the install asks to close the program and waits, changing nothing; Retry once
// the program is closed replaces every file.
TEST_F(RunningProgram, InstallAsksToCloseItAndRetryReplacesIt) {
    harness::ChildProcess setup({"wine", PROJECT1_INSTALLER}, Environment(server_.display()));
    const Window folderPage = WaitWindow(harness::kCaption + " Setup: Installation Folder");
    ASSERT_NE(folderPage, 0u) << "no folder page; stderr: " << setup.Stderr();
    PressKey(*client_, folderPage, XK_Return);  // Install
    const Window question = WaitWindow(harness::kCaption + " Setup");
    ASSERT_NE(question, 0u) << "the installer did not ask to close the program";
    EXPECT_TRUE(StateOf({Folder(), Shortcut()}) == before_) << "the install changed files before the program was closed";

    CloseProgram();
    PressKey(*client_, question, XK_Return);  // Retry
    const Window completed = WaitWindow(harness::kCaption + " Setup: Completed");
    ASSERT_NE(completed, 0u) << "the install did not complete after Retry";
    for (const auto& [path, state] : StateOf({Folder()}))
        EXPECT_NE(state.time, before_.at(path).time) << path << " was not replaced";
    EXPECT_TRUE(Bytes(Folder() / "Project1.exe") == Bytes(PROJECT1_EXE));
    PressKey(*client_, completed, XK_Return);  // Close
    EXPECT_EQ(setup.WaitExit(kSetupTimeout), 0);
}

// Interactive, the uninstall asks to close the program; Cancel ends it with everything as it was.
TEST_F(RunningProgram, UninstallAsksToCloseItAndCancelLeavesEverything) {
    const std::map<std::string, std::string> entry = UserRegistry().Values(kUninstallKey);
    harness::ChildProcess uninstall({"wine", WindowsPath(Folder() / "Uninstall.exe"), "_?=" + WindowsPath(Folder())},
                                    Environment(server_.display()));
    const Window confirmation = WaitWindow(harness::kCaption + " Uninstall: Confirmation");
    ASSERT_NE(confirmation, 0u) << "no confirmation page; stderr: " << uninstall.Stderr();
    PressKey(*client_, confirmation, XK_Return);  // Uninstall
    const Window question = WaitWindow(harness::kCaption + " Uninstall");
    ASSERT_NE(question, 0u) << "the uninstaller did not ask to close the program";
    PressKey(*client_, question, XK_Escape);  // Cancel
    EXPECT_EQ(uninstall.WaitExit(kSetupTimeout), 2);
    EXPECT_TRUE(StateOf({Folder(), Shortcut()}) == before_) << "the cancelled uninstall changed files";
    CloseProgram();
    RunCommand({"wineserver", "-w"}, Environment(), kSetupTimeout);
    EXPECT_EQ(UserRegistry().Values(kUninstallKey), entry);
}

}  // namespace
