// Reproducible outputs: the same sources with the same SOURCE_DATE_EPOCH give the same bytes
// whatever the directory they are built in, the umask, the time zone and the locale: the Linux
// program, the .deb, the RPM, the Windows program, zip and installer; the Windows ones also without
// SOURCE_DATE_EPOCH, at another time of building. Each variant's build is a
// CTest fixture of its own (reproducible_build.cmake); each test compares one output of one
// variant with the reference build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "command.h"

namespace {

namespace fs = std::filesystem;

// Where the fixtures built: ROOT/<variant>/<directory>, under the run's TMPDIR.
fs::path BuildsRoot() {
    const char* temporary = std::getenv("TMPDIR");
    return fs::path(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") / REPRODUCIBLE_ROOT_NAME;
}

// The one directory a variant's sources were copied into.
fs::path VariantSources(const std::string& variant) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(BuildsRoot() / variant, error)) return entry.path();
    return {};
}

// One output compared between the reference build and one variant.
struct ReproducibleCase {
    std::string variant;  // "directory", "umask", "timezone", "locale" or "buildtime"
    std::string output;   // relative to the build's sources
};
void PrintTo(const ReproducibleCase& c, std::ostream* out) { *out << c.variant << " " << c.output; }

class ReproducibleTest : public ::testing::TestWithParam<ReproducibleCase> {};

TEST_P(ReproducibleTest, SameBytesAsTheReferenceBuild) {
    const ReproducibleCase& c = GetParam();
    const fs::path reference = VariantSources("reference") / c.output;
    const fs::path variant = VariantSources(c.variant) / c.output;
    const auto first = package::ReadText(reference.string());
    const auto second = package::ReadText(variant.string());
    ASSERT_TRUE(first.has_value()) << reference << " was not built";
    ASSERT_TRUE(second.has_value()) << variant << " was not built";
    size_t differs = 0;
    while (differs < first->size() && differs < second->size() && (*first)[differs] == (*second)[differs]) ++differs;
    EXPECT_TRUE(*first == *second) << c.output << " under the " << c.variant << " variant: " << first->size()
                                   << " and " << second->size() << " bytes, first difference at byte " << differs;
}

const std::vector<std::string> kLinuxOutputs = {"linux/Project1", "linux/project1_" PROJECT1_VERSION "_amd64.deb",
                                                "linux/project1-" PROJECT1_VERSION "-1.x86_64.rpm"};
const std::vector<std::string> kWindowsOutputs = {"windows/Project1.exe",
                                                  "windows/Project1-" PROJECT1_VERSION "-win64.zip",
                                                  "windows/Project1-" PROJECT1_VERSION "-win64-setup.exe"};

// Every variant's Windows outputs; the Linux ones for the variants that build them (all but
// buildtime, which leaves SOURCE_DATE_EPOCH unset).
std::vector<ReproducibleCase> Cases() {
    std::vector<ReproducibleCase> cases;
    for (const std::string variant : {"directory", "umask", "timezone", "locale", "buildtime"}) {
        if (variant != "buildtime")
            for (const std::string& output : kLinuxOutputs) cases.push_back({variant, output});
        for (const std::string& output : kWindowsOutputs) cases.push_back({variant, output});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReproducibleTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name = info.param.variant + "_" + info.param.output;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
