// What a compositor may legally send, sent by the tests' weston module to the program: configures
// of every size from nothing to INT_MAX, output scales and fractional scales from 0 to INT_MAX, at
// the start and while the window is shown, outputs that come and go under the window, streams and
// bursts of configures, a close with a configure pending. After each the program is alive, has
// said at most the one line the case calls for, keeps its memory bounded, and shows the exact
// frame of the next configure.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>

#include "program_on_weston.h"
#include "weston_session.h"

namespace {

using namespace weston_program;

// The largest frame llvmpipe draws whole: its maximum viewport and render target size.
constexpr int kLargestFrame = 16384;

// The size the last configure of each case asks for, after which the frame must be exact.
constexpr int kFinalWidth = 700;
constexpr int kFinalHeight = 500;

// What the program may hold after a hostile case, back at the final size: a 700x500 frame at
// scale 8 and the GL's own buffers fit well within this.
constexpr long kMemoryBoundKiB = 1536 * 1024;

// How a case may end: the exact frame of the next configure, or (where a library the program
// loads cannot follow the compositor) one line and status 1.
enum class Outcome { ExactFrame, OneLineAndStatusOne };

struct HostileCase {
    std::string name;
    Environment moduleEnvironment;  // what weston's module offers (WINDOW_CONTROL_*)
    // The module's commands, in order; "%id" stands for the window.
    std::vector<std::string> commands;
    double finalScale;  // the scale the final frame is drawn at, in buffer pixels per logical pixel
    const char* notice = nullptr;  // a text the program's one line on stderr must hold, or none
    // The client area in buffer pixels the commands leave, checked as the exact tree before the
    // final configure, 0 for no check.
    int afterWidth = 0;
    int afterHeight = 0;
    Outcome outcome = Outcome::ExactFrame;
};
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// The text with every "%name" replaced by its value.
std::string Substitute(std::string text, const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// The resident memory of a process in KiB, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class HostileTest : public ProgramTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTest, ProgramStaysAliveAndShowsTheExactFrameAfterwards) {
    const HostileCase c = GetParam();
    weston::WestonOptions options;
    options.moduleEnvironment = c.moduleEnvironment;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    const Decoration decoration = DecorationOf(window_.id);
    for (const std::string& command : c.commands) {
        const std::string line = Substitute(command, "%id", std::to_string(window_.id));
        ASSERT_TRUE(server_->Do(line)) << line << "; weston: " << server_->Log();
    }
    ASSERT_TRUE(harness::WaitUntil([&] { return server_->Command("streams") == "streams 0\n"; }, kTimeout))
        << "a configure stream did not end; weston: " << server_->Log();
    if (c.outcome == Outcome::OneLineAndStatusOne) {
        const auto status = program_->WaitExit(kTimeout);
        ASSERT_TRUE(status.has_value()) << "the program goes on";
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(IsOneProgramLine(program_->Stderr())) << program_->Stderr();
        return;
    }
    // Everything sent has been read and handled once the ping that follows it is answered.
    ASSERT_TRUE(server_->AnswersPing(window_.id, kTimeout))
        << "no answer after the case; stderr: " << program_->Stderr() << "\nweston: " << server_->Log();
    ASSERT_TRUE(program_->Running()) << "the program ended; stderr: " << program_->Stderr();
    if (c.afterWidth > 0) {
        const harness::Image frame = SettledFrame(c.afterWidth, c.afterHeight);
        EXPECT_EQ(harness::TreeMismatch(frame, c.afterWidth, c.afterHeight, "hostile-" + c.name), "")
            << "the frame the case leaves is not the whole tree over the whole client area";
    }

    ASSERT_TRUE(server_->Resize(window_.id, kFinalWidth, kFinalHeight));
    const int bufferWidth = static_cast<int>(std::lround((kFinalWidth - decoration.width) * c.finalScale));
    const int bufferHeight = static_cast<int>(std::lround((kFinalHeight - decoration.height) * c.finalScale));
    const harness::Image frame = SettledFrame(bufferWidth, bufferHeight);
    EXPECT_EQ(harness::TreeMismatch(frame, bufferWidth, bufferHeight, "hostile-final-" + c.name), "");
    EXPECT_LT(ResidentKiB(program_->pid()), kMemoryBoundKiB) << "resident memory after the case";

    ExpectLineThenClose(c.notice);
}

// The configure table runs with libdecor drawing the title bar (weston's own default) and with
// the compositor drawing it (the module's xdg-decoration answering server-side).
std::vector<HostileCase> ConfigureCases() {
    const std::string intMin = std::to_string(INT_MIN), intMax = std::to_string(INT_MAX);
    std::vector<HostileCase> cases;
    for (const auto& variant : std::vector<std::pair<std::string, Environment>>{
             {"Libdecor", {}}, {"ServerSide", {{"WINDOW_CONTROL_DECORATION", "server"}}}}) {
        // NOTE: names, not a structured binding: clang before 16 cannot capture one in a lambda.
        const std::string& decorations = variant.first;
        const Environment& environment = variant.second;
        const bool libdecor = decorations == "Libdecor";
        auto add = [&](const char* name, std::vector<std::string> commands, const char* notice = nullptr,
                       int afterWidth = 0, int afterHeight = 0) {
            cases.push_back({decorations + name, environment, std::move(commands), 1.0, notice,
                             afterWidth, afterHeight});
        };
        add("Configure0x0", {"resize %id 0 0"});
        add("Configure1x1", {"resize %id 1 1"});
        add("ConfigureNegative", {"resize %id -5 -7"});
        add("ConfigureIntMin", {"resize %id " + intMin + " " + intMin});
        // NOTE: libdecor keeps the content within the maximum size the window advertises, so the
        // program is never asked for more and has nothing to say; without it the compositor's
        // size is kept within what OpenGL draws, and the program says so. A configure 300 high
        // leaves 300 rows without libdecor, and with it the bar's share less.
        const char* notice = libdecor ? nullptr : "OpenGL";
        add("Configure16385x300", {"resize %id 16385 300"}, notice, libdecor ? 0 : kLargestFrame, libdecor ? 0 : 300);
        add("Configure24000Squared", {"resize %id 24000 24000"}, notice);
        add("ConfigureIntMaxSquared", {"resize %id " + intMax + " " + intMax}, notice);
    }
    return cases;
}

std::vector<HostileCase> ScaleCases() {
    const Environment fractional = {{"WINDOW_CONTROL_FRACTIONAL_SCALE", "1"}};
    auto withPreferred = [&](const std::string& scale) {
        Environment environment = fractional;
        environment.emplace_back("WINDOW_CONTROL_PREFERRED_SCALE", scale);
        return environment;
    };
    std::vector<HostileCase> cases = {
        // An output's integer scale at the start (a second output, before the window is on any) and
        // told again while the window is on weston's output.
        {"OutputScale0AtStart", {{"WINDOW_CONTROL_EXTRA_OUTPUT_SCALE", "0"}}, {}, 1},
        {"OutputScaleMinus1AtStart", {{"WINDOW_CONTROL_EXTRA_OUTPUT_SCALE", "-1"}}, {}, 1},
        {"OutputScale2AtStart", {{"WINDOW_CONTROL_EXTRA_OUTPUT_SCALE", "2"}}, {}, 1},
        {"OutputScale100AtStart", {{"WINDOW_CONTROL_EXTRA_OUTPUT_SCALE", "100"}}, {}, 1},
        {"OutputScale0AtRunTime", {}, {"output-scale 0"}, 1},
        {"OutputScaleMinus1AtRunTime", {}, {"output-scale -1"}, 1},
        // A shown window is drawn again at once at its new scale.
        {"OutputScale2AtRunTime", {}, {"output-scale 2"}, 2, nullptr, 1228, 890},
        // NOTE: the program draws at 8 at most, and the compositor scales that up; libdecor's
        // cairo plugin draws its title bar at the output's own scale, in buffers wl_shm refuses.
        {"OutputScale100AtRunTime", {}, {"output-scale 100"}, 8, nullptr, 0, 0, Outcome::OneLineAndStatusOne},
        {"OutputScale100AtRunTimeServerSide", {{"WINDOW_CONTROL_DECORATION", "server"}}, {"output-scale 100"}, 8},
        {"OutputScaleBackTo1AtRunTime", {}, {"output-scale 2", "output-scale 1"}, 1},
        // The fractional scale in 120ths, at the start and while shown.
        {"FractionalScale0AtStart", withPreferred("0"), {}, 1},
        {"FractionalScale1AtStart", withPreferred("1"), {"fractional %id 120"}, 1},
        {"FractionalScale12000AtStart", withPreferred("12000"), {"fractional %id 120"}, 1},
        {"FractionalScaleIntMaxAtStart", withPreferred(std::to_string(INT_MAX)), {"fractional %id 120"}, 1},
        {"FractionalScale0AtRunTime", fractional, {"fractional %id 0"}, 1},
        {"FractionalScale1AtRunTime", fractional, {"fractional %id 1", "fractional %id 120"}, 1},
        {"FractionalScale120AtRunTime", fractional, {"fractional %id 120"}, 1},
        {"FractionalScale150AtRunTime", fractional, {"fractional %id 150"}, 1.25},
        {"FractionalScale180AtRunTime", fractional, {"fractional %id 180"}, 1.5, nullptr, 945, 685},
        {"FractionalScale240AtRunTime", fractional, {"fractional %id 240"}, 2},
        {"FractionalScale12000AtRunTime", fractional, {"fractional %id 12000"}, 8},
        {"FractionalScaleIntMaxAtRunTime", fractional, {"fractional %id " + std::to_string(INT_MAX)}, 8},
        {"FractionalScaleUint32MaxAtRunTime", fractional, {"fractional %id 4294967295", "fractional %id 120"}, 1},
    };
    return cases;
}

std::vector<HostileCase> OutputAndStreamCases() {
    // NOTE: the module's further output exists from the start, as output 1.
    const Environment secondOutput = {{"WINDOW_CONTROL_EXTRA_OUTPUT_SCALE", "2"}};
    const Environment secondOutputAtScale1 = {{"WINDOW_CONTROL_EXTRA_OUTPUT_SCALE", "1"}};
    return {
        {"OutputRemoved", secondOutput, {"remove-output 1"}, 1},
        {"WindowsOutputRemoved", secondOutput, {"enter %id 1", "remove-output 1"}, 1},
        {"EventAfterGlobalRemove", secondOutput, {"remove-output 1", "output-event 1 4"}, 1},
        {"EventAfterTheWindowsOutputIsRemoved", secondOutput, {"enter %id 1", "remove-output 1", "output-event 1 5"}, 1},
        {"OutputScaleChangedUnderTheWindow", secondOutputAtScale1, {"enter %id 1", "output-event 1 2"}, 2},
        // 800 configures a second for three seconds, as an interactive resize on a fast pointer.
        {"Stream800PerSecond", {}, {"stream %id 8 10 2400 640 480"}, 1},
        {"Stream800PerSecondServerSide",
         {{"WINDOW_CONTROL_DECORATION", "server"}},
         {"stream %id 8 10 2400 640 480"},
         1},
        // 10,000 configures in a fifth of a second, a hundred at a time: sixty times the stream's
        // rate, and hundreds for every paint.
        // NOTE: weston drops a client whose socket stays full. The socket holds a few thousand
        // configures, tens of milliseconds at this rate: a program the machine's load keeps from
        // running that long is dropped whatever it does (at twice the rate, on two cores shared
        // with three busy processes, it was dropped in six starts of eight; at this rate in two).
        {"Burst10000", {}, {"stream %id 100 2 10000 640 480"}, 1},
        {"Burst10000ServerSide", {{"WINDOW_CONTROL_DECORATION", "server"}}, {"stream %id 100 2 10000 640 480"}, 1},
    };
}

const auto caseName = [](const auto& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(Configures, HostileTest, ::testing::ValuesIn(ConfigureCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Scales, HostileTest, ::testing::ValuesIn(ScaleCases()), caseName);
INSTANTIATE_TEST_SUITE_P(OutputsAndStreams, HostileTest, ::testing::ValuesIn(OutputAndStreamCases()), caseName);

// A close that arrives with a configure still waiting ends the program cleanly.
TEST_F(ProgramTest, CloseWithAConfigurePendingEndsWithStatusZero) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(server_->Resize(window_.id, 900, 700));
    CloseAndExpectCleanExit();
}

}  // namespace
