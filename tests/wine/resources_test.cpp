// Project1.exe as a file: a GUI-subsystem program whose resources hold MAINICON (the image of
// res/MAINICON.ico) and a manifest declaring it dpi-aware. Wine 8 stretches no window of a
// dpi-unaware program, so only the file itself shows that the manifest is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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

TEST_F(Project1Exe, ManifestDeclaresTheProcessDpiAware) {
    const auto manifest = exe_->Find(RT_MANIFEST, 1);
    ASSERT_TRUE(manifest) << "no manifest resource 1";
    const std::string text(manifest->begin(), manifest->end());
    const size_t setting = text.find("<dpiAware");
    ASSERT_NE(setting, std::string::npos) << text;
    const size_t value = text.find('>', setting);
    ASSERT_NE(value, std::string::npos);
    EXPECT_EQ(text.substr(value + 1, 4), "true") << text;
}

// The group icon MAINICON names one 32 x 32, 16-colour image, and that image is res/MAINICON.ico's.
TEST_F(Project1Exe, MainIconIsTheImageOfTheIconFile) {
    const auto group = exe_->Find(RT_GROUP_ICON, u"MAINICON");
    ASSERT_TRUE(group) << "no group icon MAINICON";
    ASSERT_EQ(group->size(), 6u + 14u) << "a header and one entry";
    const Bytes& g = *group;
    EXPECT_EQ(g[4] | (g[5] << 8), 1);
    EXPECT_EQ(g[6], 32);
    EXPECT_EQ(g[7], 32);
    EXPECT_EQ(g[12] | (g[13] << 8), 4) << "bits a pixel";
    const unsigned imageId = g[18] | (g[19] << 8);
    const auto image = exe_->Find(RT_ICON, imageId);
    ASSERT_TRUE(image) << "no icon image " << imageId;

    const Bytes file = ReadFile(MAINICON_ICO);
    ASSERT_GE(file.size(), 22u);
    const size_t offset = file[18] | (file[19] << 8) | (file[20] << 16);
    EXPECT_EQ(*image, Bytes(file.begin() + static_cast<long>(offset), file.end()));
}

}  // namespace
