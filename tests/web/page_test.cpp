// The web page in headless Chromium with WebGL on Mesa: the canvas as the compositor shows it
// against the reference raster at the size the form opens with and after resizes and at other
// device pixel ratios, one paint for a burst of resizes, the page's title and icon, the page
// without WebGL, and the page's close ending the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "browser.h"
#include "frame_comparison.h"
#include "mainicon.h"
#include "process.h"
#include "program_session.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTimeout{20000};

// Set before the page's own scripts: the program's exit status sent to the server (a beacon, which
// the browser delivers while the page goes away), and a count of paints (a WebGL clear, or a 2D fill where there is no WebGL) for the tests to wait on.
const char* const PageProbe = R"(
window.Module = { onExit: (status) => navigator.sendBeacon('/project1-exit/' + status) };
window.project1Paints = 0;
for (const kind of ['WebGLRenderingContext', 'CanvasRenderingContext2D']) {
  const prototype = window[kind] && window[kind].prototype;
  if (!prototype) continue;
  const name = kind === 'WebGLRenderingContext' ? 'clear' : 'fillRect';
  const original = prototype[name];
  prototype[name] = function (...args) {
    if (this.canvas && this.canvas.isConnected) ++window.project1Paints;
    return original.apply(this, args);
  };
})";

// The form's canvas once it is shown.
const char* const ShownCanvas = "document.querySelector('canvas#Form1') && "
                                "document.querySelector('canvas#Form1').style.display === 'block'";

// A browser with the page opened at a device pixel ratio, after its first paint.
class OpenedPage {
public:
    // browserScript, when given, runs before the page's own scripts too, after the probe.
    explicit OpenedPage(double ratio, std::vector<std::string> switches = {}, std::string directory = PROJECT1_WEB_DIR,
                        const char* browserScript = nullptr)
        : server_(directory), browser_(WithScaleFactor(ratio, std::move(switches))) {
        if (directory == PROJECT1_WEB_DIR) problem_ = StalePage();
        if (!problem_.empty() || !browser_.Started()) return;
        browser_.Command("Page.addScriptToEvaluateOnNewDocument",
                         "{\"source\":" + web::Quoted(std::string(PageProbe) + "\n" + (browserScript ? browserScript : "")) + "}");
        browser_.Command("Page.navigate", "{\"url\":" + web::Quoted(server_.Url("index.html")) + "}");
        opened_ = browser_.WaitFor(std::string(ShownCanvas) + " && window.project1Paints >= 1", kTimeout);
    }

    // Whether the page opened and painted; when not, Problem() says what is wrong.
    bool Opened() const { return opened_; }
    std::string Problem() const {
        return problem_.empty() ? "the page did not paint; its console:\n" + Console() : problem_;
    }
    const web::StaticServer& server() const { return server_; }

    // The switches with the screen's scale factor, as a HiDPI screen gives it.
    static std::vector<std::string> WithScaleFactor(double ratio, std::vector<std::string> switches) {
        std::ostringstream factor;
        factor << "--force-device-scale-factor=" << ratio;
        switches.push_back(factor.str());
        return switches;
    }
    web::Browser& browser() { return browser_; }

    // The canvas's drawing buffer size.
    std::pair<int, int> BufferSize() {
        const web::Json size = browser_.Evaluate("[document.getElementById('Form1').width, "
                                                 "document.getElementById('Form1').height]");
        if (size.items.size() != 2) return {0, 0};
        return {static_cast<int>(size.items[0].number), static_cast<int>(size.items[1].number)};
    }
    int Paints() { return static_cast<int>(browser_.Evaluate("window.project1Paints").number); }

    // The canvas as shown: its CSS box read back from the compositor in device pixels.
    harness::Image Canvas() {
        const web::Json box = browser_.Evaluate(
            "(() => { const r = document.getElementById('Form1').getBoundingClientRect();"
            " return [r.x, r.y, r.width, r.height]; })()");
        if (box.items.size() != 4) return {};
        return browser_.Screenshot(box.items[0].number, box.items[1].number, box.items[2].number, box.items[3].number);
    }

    // All console lines, one a line.
    std::string Console() const {
        std::string text;
        for (const std::string& line : browser_.ConsoleLines()) text += line + "\n";
        return text;
    }

private:
    // Why the built page cannot be tested (missing, or older than a source it is built from), or
    // empty.
    static std::string StalePage() {
        namespace fs = std::filesystem;
        const fs::path module = fs::path(PROJECT1_WEB_DIR) / "Project1.wasm";
        std::error_code error;
        if (!fs::exists(module, error) || !fs::exists(fs::path(PROJECT1_WEB_DIR) / "index.html", error))
            return "no web page in " PROJECT1_WEB_DIR " (cmake --preset web && cmake --build build/web)";
        const auto built = fs::last_write_time(module, error);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(PROJECT1_SOURCE_DIR "/src", error))
            if (entry.is_regular_file() && entry.last_write_time() > built)
                return entry.path().string() + " is newer than " + module.string() + " (cmake --build build/web)";
        return {};
    }

    std::string problem_;
    web::StaticServer server_;
    web::Browser browser_;
    bool opened_ = false;
};

// A size the page is seen at: the device pixel ratio, the CSS size the canvas is given (none: as
// it opens) and the drawing buffer that follows.
struct SizeCase {
    const char* name;
    double ratio;
    int cssWidth;  // 0: the size the form opens with
    int cssHeight;
    int bufferWidth;
    int bufferHeight;
    const char* browserScript = nullptr;  // what makes the browser another one, or none
};

// A browser whose ResizeObserver gives no device-pixel box (as Safari's), which the program must
// then work out from the CSS box and dpr.
const char* const NoDevicePixelBox = R"(
Object.defineProperty(ResizeObserverEntry.prototype, 'devicePixelContentBoxSize', { get: () => undefined });
const observe = ResizeObserver.prototype.observe;
ResizeObserver.prototype.observe = function (target, options) {
  if (options && options.box === 'device-pixel-content-box') throw new RangeError('no device-pixel-content-box');
  return observe.call(this, target, options);
};)";

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class CanvasSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CanvasSizeTest, CanvasShowsTheReferenceTreeAtItsDevicePixels) {
    const SizeCase size = GetParam();
    OpenedPage page(size.ratio, {}, PROJECT1_WEB_DIR, size.browserScript);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    if (size.cssWidth > 0) {
        const int before = page.Paints();
        std::ostringstream resize;
        resize << "(() => { const s = document.getElementById('Form1').style; s.width = '" << size.cssWidth
               << "px'; s.height = '" << size.cssHeight << "px'; })()";
        page.browser().Evaluate(resize.str());
        ASSERT_TRUE(page.browser().WaitFor("window.project1Paints > " + std::to_string(before), kTimeout));
    }
    EXPECT_EQ(page.BufferSize(), std::make_pair(size.bufferWidth, size.bufferHeight));
    const harness::Image frame = page.Canvas();
    const std::string mismatch = harness::TreeMismatch(frame, size.bufferWidth, size.bufferHeight,
                                                       std::string("web-") + size.name);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    EXPECT_TRUE(page.browser().Exceptions().empty()) << page.browser().Exceptions().front();
    EXPECT_EQ(page.Console(), "");
}

// At dpr r the form's dpi is 96 r: the text height 13 scales to round(13 r) and the client size
// by that over 13 (at 1.5: 20/13, so 614 x 445 becomes 945 x 685, shown on 630 x 456.67 CSS px).
INSTANTIATE_TEST_SUITE_P(Page, CanvasSizeTest,
                         ::testing::Values(SizeCase{"AsItOpens", 1.0, 0, 0, 614, 445},
                                           SizeCase{"Smaller", 1.0, 320, 240, 320, 240},
                                           SizeCase{"Larger", 1.0, 1000, 760, 1000, 760},
                                           SizeCase{"AsItOpensAtRatio1_5", 1.5, 0, 0, 945, 685},
                                           SizeCase{"AsItOpensAtRatio2", 2.0, 0, 0, 1228, 890},
                                           SizeCase{"SmallerAtRatio2", 2.0, 400, 300, 800, 600},
                                           SizeCase{"NoDevicePixelBoxAtRatio1_5", 1.5, 0, 0, 945, 685, NoDevicePixelBox},
                                           SizeCase{"NoDevicePixelBoxLargerAtRatio1_5", 1.5, 700, 500, 1050, 750,
                                                    NoDevicePixelBox}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Page, BurstOfResizesGivesOnePaintOfTheLastSize) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    const int before = page.Paints();
    page.browser().Evaluate("(() => { const s = document.getElementById('Form1').style;"
                            " for (const [w, h] of [[500, 400], [450, 350], [400, 300]]) {"
                            "   s.width = w + 'px'; s.height = h + 'px'; document.body.offsetWidth; } })()");
    ASSERT_TRUE(page.browser().WaitFor("window.project1Paints > " + std::to_string(before), kTimeout));
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.Paints(), before + 1);
    EXPECT_EQ(page.BufferSize(), std::make_pair(400, 300));
    const std::string mismatch = harness::TreeMismatch(page.Canvas(), 400, 300, "web-burst");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

TEST(Page, TitleIsTheCaption) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    EXPECT_EQ(page.browser().Evaluate("document.title").text, "Дерево Пифагора");
    // The browser's own record of the tab.
    bool found = false;
    const web::Json targets = page.browser().Command("Target.getTargets", "{}", true);
    for (const web::Json& target : targets["targetInfos"].items)
        if (target["type"].text == "page" && target["url"].text.find("index.html") != std::string::npos) {
            found = true;
            EXPECT_EQ(target["title"].text, "Дерево Пифагора");
        }
    EXPECT_TRUE(found);
}

TEST(Page, IconIsMainIcon) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    // The icon the page links, decoded by the browser, as "WxH:" and a 6-digit hex value a pixel,
    // "!" after a pixel that is not opaque.
    const std::string icon = page.browser().Evaluate(R"(new Promise((resolve) => {
        const link = document.querySelector('link[rel="icon"]');
        if (!link) return resolve('no icon link');
        const image = new Image();
        image.onerror = () => resolve('the icon does not load');
        image.onload = () => {
          const canvas = document.createElement('canvas');
          canvas.width = image.naturalWidth;
          canvas.height = image.naturalHeight;
          const context = canvas.getContext('2d');
          context.drawImage(image, 0, 0);
          const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
          let text = canvas.width + 'x' + canvas.height + ':';
          for (let i = 0; i < data.length; i += 4)
            text += ((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]).toString(16).padStart(6, '0') +
                    (data[i + 3] === 255 ? '' : '!');
          resolve(text);
        };
        image.src = link.href;
      }))").text;
    std::string expected = std::to_string(MainIconSize) + "x" + std::to_string(MainIconSize) + ":";
    for (int y = 0; y < MainIconSize; ++y)
        for (int x = 0; x < MainIconSize; ++x) {
            char pixel[8];
            std::snprintf(pixel, sizeof pixel, "%06x", MainIconPalette[MainIconIndex(x, y)]);
            expected += pixel;
        }
    EXPECT_EQ(icon, expected);
}

TEST(Page, WithoutWebGlTheCanvasShowsTheFormColourAndOneLineNamesTheFailedCall) {
    OpenedPage page(1.0, {"--disable-webgl"});
    ASSERT_TRUE(page.Opened()) << page.Problem();
    ASSERT_TRUE(page.browser().WaitFor("true", milliseconds(100)));
    const harness::Image frame = page.Canvas();
    ASSERT_EQ(frame.width, 614);
    ASSERT_EQ(frame.height, 445);
    long otherPixels = 0;
    for (const std::uint32_t pixel : frame.pixels) otherPixels += pixel != 0xF0F0F0;
    EXPECT_EQ(otherPixels, 0) << "pixels not in the form's colour";
    EXPECT_TRUE(session::FailureLinesFollowTheRule(page.Console(), "ChoosePixelFormat", nullptr));
    EXPECT_NE(page.Console().find(" failed: the browser gives no WebGL context"), std::string::npos) << page.Console();
    EXPECT_TRUE(page.browser().Exceptions().empty()) << page.browser().Exceptions().front();
}

TEST(Page, LeavingThePageEndsTheProgramWithStatusZero) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    const std::string exit = "POST /project1-exit/0";
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{});
    page.browser().Command("Page.navigate", R"({"url":"about:blank"})");
    EXPECT_TRUE(harness::WaitUntil([&] { return !page.server().RequestsStartingWith("POST ").empty(); }, kTimeout));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{exit});
}

// The zip users unpack and serve: its page draws the tree as the built one does.
TEST(WebPackage, UnpackedZipServesAPageThatDrawsTheTree) {
    namespace fs = std::filesystem;
    std::error_code error;
    ASSERT_TRUE(fs::exists(PROJECT1_WEB_ZIP, error)) << "no " PROJECT1_WEB_ZIP " (cmake --build build/web --target package)";
    const fs::path unpacked = fs::temp_directory_path() / ("project1-web-zip-" + std::to_string(getpid()));
    fs::create_directories(unpacked);
    const std::string unpack = "cd '" + unpacked.string() + "' && cmake -E tar xf '" PROJECT1_WEB_ZIP "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;
    {
        OpenedPage page(1.0, {}, (unpacked / ("Project1-" PROJECT1_VERSION "-web")).string());
        EXPECT_TRUE(page.Opened()) << page.Problem();
        if (page.Opened()) {
            const std::string mismatch = harness::TreeMismatch(page.Canvas(), 614, 445, "web-zip");
            EXPECT_TRUE(mismatch.empty()) << mismatch;
        }
    }
    fs::remove_all(unpacked, error);
}

}  // namespace
