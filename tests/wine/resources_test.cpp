// Project1.exe as a file: a GUI-subsystem, terminal-server-aware program whose resources hold
// MAINICON (the images of res/MAINICON.ico) and a manifest declaring it per-monitor dpi-aware,
// long-path aware, of the build's processor and using Common Controls 6. Wine 8 reads none of
// the manifest's settings, so only the file itself shows that they are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "wine_prefix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The resources of a PE file, looked up by type and by name or number, as the loader does.
class PeFile {
public:
    explicit PeFile(Bytes bytes) : bytes_(std::move(bytes)) {
        if (bytes_.size() < 0x40 || Word(0) != 0x5A4D) return;  // "MZ"
        const size_t pe = Dword(0x3C);
        if (pe + 24 > bytes_.size() || Dword(pe) != 0x00004550) return;  // "PE\0\0"
        const unsigned sectionCount = Word(pe + 6);
        const size_t optional = pe + 24;
        const size_t sections = optional + Word(pe + 20);
        if (Word(optional) != 0x20B) return;  // PE32+
        subsystem_ = Word(optional + 68);
        dllCharacteristics_ = Word(optional + 70);
        for (unsigned i = 0; i < sectionCount; ++i) {
            const size_t s = sections + 40 * i;
            sections_.push_back({Dword(s + 12), std::max(Dword(s + 8), Dword(s + 16)), Dword(s + 20)});
        }
        // The resource table is data directory 2; PE32+ data directories start 112 bytes in.
        const auto resources = FileOffset(Dword(optional + 112 + 2 * 8));
        if (resources) resources_ = *resources;
    }

    bool valid() const { return resources_ != 0; }
    unsigned subsystem() const { return subsystem_; }
    unsigned dllCharacteristics() const { return dllCharacteristics_; }

    // The data of the first language of the resource of that type and number.
    std::optional<Bytes> Find(unsigned type, unsigned id) const { return Find(type, id, {}); }
    // The same for a resource named by a string.
    std::optional<Bytes> Find(unsigned type, const std::u16string& name) const { return Find(type, 0, name); }

private:
    struct Section {
        std::uint32_t address, size, fileOffset;
    };

    unsigned Word(size_t offset) const {
        return offset + 2 <= bytes_.size() ? bytes_[offset] | (bytes_[offset + 1] << 8) : 0;
    }
    std::uint32_t Dword(size_t offset) const { return Word(offset) | (static_cast<std::uint32_t>(Word(offset + 2)) << 16); }

    std::optional<size_t> FileOffset(std::uint32_t address) const {
        for (const Section& s : sections_)
            if (address >= s.address && address < s.address + s.size) return s.fileOffset + (address - s.address);
        return std::nullopt;
    }

    // The entry of a resource directory whose name is id, or the string name when it is given.
    std::optional<std::uint32_t> Entry(size_t directory, unsigned id, const std::u16string& name) const {
        const unsigned count = Word(directory + 12) + Word(directory + 14);
        for (unsigned i = 0; i < count; ++i) {
            const size_t entry = directory + 16 + 8 * i;
            const std::uint32_t key = Dword(entry);
            bool match;
            if (key & 0x80000000u) {
                const size_t text = resources_ + (key & 0x7FFFFFFFu);
                std::u16string entryName;
                for (unsigned c = 0; c < Word(text); ++c) entryName.push_back(static_cast<char16_t>(Word(text + 2 + 2 * c)));
                match = !name.empty() && entryName == name;
            } else {
                match = name.empty() && key == id;
            }
            if (match) return Dword(entry + 4);
        }
        return std::nullopt;
    }

    std::optional<Bytes> Find(unsigned type, unsigned id, const std::u16string& name) const {
        const auto types = Entry(resources_, type, {});
        if (!types || !(*types & 0x80000000u)) return std::nullopt;
        const auto names = Entry(resources_ + (*types & 0x7FFFFFFFu), id, name);
        if (!names || !(*names & 0x80000000u)) return std::nullopt;
        const size_t languages = resources_ + (*names & 0x7FFFFFFFu);
        if (Word(languages + 12) + Word(languages + 14) == 0) return std::nullopt;
        const std::uint32_t data = Dword(languages + 16 + 4);
        if (data & 0x80000000u) return std::nullopt;
        const size_t entry = resources_ + data;
        const auto offset = FileOffset(Dword(entry));
        const std::uint32_t size = Dword(entry + 4);
        if (!offset || *offset + size > bytes_.size()) return std::nullopt;
        return Bytes(bytes_.begin() + static_cast<long>(*offset), bytes_.begin() + static_cast<long>(*offset + size));
    }

    Bytes bytes_;
    std::vector<Section> sections_;
    size_t resources_ = 0;
    unsigned subsystem_ = 0;
    unsigned dllCharacteristics_ = 0;
};

const unsigned RT_ICON = 3, RT_GROUP_ICON = 14, RT_MANIFEST = 24;
const unsigned IMAGE_SUBSYSTEM_WINDOWS_GUI = 2;

class Project1Exe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(harness::WindowsProgramProblem(PROJECT1_EXE, "Project1", PROJECT1_SOURCE_DIR), "");
        exe_ = std::make_unique<PeFile>(ReadFile(PROJECT1_EXE));
        ASSERT_TRUE(exe_->valid()) << PROJECT1_EXE << " is no 64-bit PE file with resources";
    }
    std::unique_ptr<PeFile> exe_;
};

TEST_F(Project1Exe, IsAGuiProgram) { EXPECT_EQ(exe_->subsystem(), IMAGE_SUBSYSTEM_WINDOWS_GUI); }

TEST_F(Project1Exe, IsTerminalServerAware) {
    const unsigned terminalServerAware = 0x8000;  // IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE
    EXPECT_EQ(exe_->dllCharacteristics() & terminalServerAware, terminalServerAware) << std::hex << exe_->dllCharacteristics();
}

struct ManifestCase {
    std::string name;
    std::string element;  // the start of the element, up to its value or its attributes
    std::string value;    // what follows it, to the end of the value or of the element
};
void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.name; }

class ManifestTest : public Project1Exe, public ::testing::WithParamInterface<ManifestCase> {};

// Each setting of the manifest, read back from resource 1 of type RT_MANIFEST.
TEST_P(ManifestTest, DeclaresTheSetting) {
    const ManifestCase& c = GetParam();
    const auto manifest = exe_->Find(RT_MANIFEST, 1);
    ASSERT_TRUE(manifest) << "no manifest resource 1";
    const std::string text(manifest->begin(), manifest->end());
    const size_t element = text.find(c.element);
    ASSERT_NE(element, std::string::npos) << c.element << " is not in\n" << text;
    const size_t end = text.find('<', element + 1);
    EXPECT_NE(text.substr(element, end - element).find(c.value), std::string::npos)
        << text.substr(element, end - element) << " says no " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ManifestTest,
    ::testing::Values(
        // PerMonitorV2 first: Windows 10 1607 and later take the first value they know.
        ManifestCase{"PerMonitorV2", "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">",
                     ">PerMonitorV2, PerMonitor"},
        ManifestCase{"DpiAwareFallback", "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">",
                     ">true/pm"},
        ManifestCase{"LongPathAware", "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">",
                     ">true"},
        ManifestCase{"CommonControls6", "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\"",
                     "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\""},
        // The program is built for x86_64, which Windows calls amd64.
        ManifestCase{"ProcessorArchitecture", "<assemblyIdentity type=\"win32\" name=\"Project1\"",
                     "processorArchitecture=\"" PROJECT1_MANIFEST_ARCHITECTURE "\""},
        ManifestCase{"AsInvoker", "<requestedExecutionLevel", "level=\"asInvoker\""}),
    [](const auto& info) { return info.param.name; });

// The group icon MAINICON names the images of res/MAINICON.ico, in its order, each with its size,
// 16 colours and 4 bits a pixel, and each image is the file's.
TEST_F(Project1Exe, MainIconHoldsTheImagesOfTheIconFile) {
    const auto group = exe_->Find(RT_GROUP_ICON, u"MAINICON");
    ASSERT_TRUE(group) << "no group icon MAINICON";
    const Bytes& g = *group;
    const Bytes file = ReadFile(MAINICON_ICO);
    ASSERT_GE(file.size(), 6u);
    const unsigned count = file[4] | (file[5] << 8);
    ASSERT_EQ(count, 5u) << "images in " << MAINICON_ICO;
    ASSERT_EQ(g.size(), 6u + 14u * count) << "a header and an entry per image";
    EXPECT_EQ(g[4] | (g[5] << 8), static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = 6 + 14 * i, fileEntry = 6 + 16 * i;
        // Width, height, colours, reserved, planes, bits a pixel and size are the file's.
        EXPECT_TRUE(std::equal(g.begin() + static_cast<long>(entry), g.begin() + static_cast<long>(entry + 12),
                               file.begin() + static_cast<long>(fileEntry)))
            << "entry " << i;
        EXPECT_EQ(g[entry + 2], 16) << "colours of entry " << i;
        EXPECT_EQ(g[entry + 6] | (g[entry + 7] << 8), 4) << "bits a pixel of entry " << i;
        const unsigned imageId = g[entry + 12] | (g[entry + 13] << 8);
        const auto image = exe_->Find(RT_ICON, imageId);
        ASSERT_TRUE(image) << "no icon image " << imageId;
        const size_t size = file[fileEntry + 8] | (file[fileEntry + 9] << 8) | (file[fileEntry + 10] << 16);
        const size_t offset = file[fileEntry + 12] | (file[fileEntry + 13] << 8) | (file[fileEntry + 14] << 16);
        ASSERT_LE(offset + size, file.size());
        EXPECT_EQ(*image, Bytes(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + size)))
            << "image " << i << " (" << int(g[entry]) << " pixels; 0 is 256)";
    }
}

}  // namespace
