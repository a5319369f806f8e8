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

// A phone's screen as DevTools emulates it: the viewport in CSS pixels, its device pixel ratio,
// a mobile page (the <meta name="viewport"> applies) and the screen's orientation.
struct PhoneScreen {
    int width = 0;  // 0: no phone, the browser's window as it is
    int height = 0;
    double ratio = 1;
};

// The DevTools parameters that make the page's screen the phone's.
std::string DeviceMetrics(const PhoneScreen& phone) {
    std::ostringstream metrics;
    metrics << R"({"width":)" << phone.width << R"(,"height":)" << phone.height << R"(,"deviceScaleFactor":)"
            << phone.ratio << R"(,"mobile":true,"screenOrientation":{"type":")"
            << (phone.width < phone.height ? "portraitPrimary" : "landscapePrimary") << R"(","angle":)"
            << (phone.width < phone.height ? 0 : 90) << "}}";
    return metrics.str();
}

// A browser with the page opened at a device pixel ratio, after its first paint.
class OpenedPage {
public:
    // browserScript, when given, runs before the page's own scripts too, after the probe; phone,
    // when given, is the screen the page opens on.
    explicit OpenedPage(double ratio, std::vector<std::string> switches = {}, std::string directory = PROJECT1_WEB_DIR,
                        const char* browserScript = nullptr, PhoneScreen phone = {})
        : server_(directory), browser_(WithScaleFactor(ratio, std::move(switches))) {
        if (directory == PROJECT1_WEB_DIR) problem_ = StalePage();
        if (!problem_.empty() || !browser_.Started()) return;
        if (phone.width > 0) browser_.Command("Emulation.setDeviceMetricsOverride", DeviceMetrics(phone));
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
    PhoneScreen phone = {};               // the phone the page opens on, or none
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
    OpenedPage page(size.ratio, {}, PROJECT1_WEB_DIR, size.browserScript, size.phone);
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
// On a phone of 390 x 844 CSS px at dpr 3 the form (1842 x 1335, on 614 x 445 CSS px) does not
// fit: it takes the screen's width, 1170 device pixels, and 445 * 1170 / 614 = 847.96 of height,
// whole pixels down: 847.
INSTANTIATE_TEST_SUITE_P(Page, CanvasSizeTest,
                         ::testing::Values(SizeCase{"AsItOpens", 1.0, 0, 0, 614, 445},
                                           SizeCase{"Smaller", 1.0, 320, 240, 320, 240},
                                           SizeCase{"Larger", 1.0, 1000, 760, 1000, 760},
                                           SizeCase{"AsItOpensAtRatio1_5", 1.5, 0, 0, 945, 685},
                                           SizeCase{"AsItOpensAtRatio2", 2.0, 0, 0, 1228, 890},
                                           SizeCase{"SmallerAtRatio2", 2.0, 400, 300, 800, 600},
                                           SizeCase{"NoDevicePixelBoxAtRatio1_5", 1.5, 0, 0, 945, 685, NoDevicePixelBox},
                                           SizeCase{"NoDevicePixelBoxLargerAtRatio1_5", 1.5, 700, 500, 1050, 750,
                                                    NoDevicePixelBox},
                                           SizeCase{"PhoneAtRatio3", 3.0, 0, 0, 1170, 847, nullptr, {390, 844, 3.0}}),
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

// Turned to landscape (844 x 390), the form fits the screen's height: 390 * 3 = 1170 device
// pixels, and 614 * 1170 / 445 = 1614.3 of width: 1614; one paint, and the tree whole at that
// size. Turned back, the first size again.
TEST(Page, TurnedPhoneGivesOnePaintOfTheTreeFittedToTheNewScreen) {
    OpenedPage page(3.0, {}, PROJECT1_WEB_DIR, nullptr, {390, 844, 3.0});
    ASSERT_TRUE(page.Opened()) << page.Problem();
    ASSERT_EQ(page.BufferSize(), std::make_pair(1170, 847));
    struct Turn {
        PhoneScreen screen;
        int bufferWidth, bufferHeight;
        const char* name;
    };
    for (const Turn& turn : {Turn{{844, 390, 3.0}, 1614, 1170, "web-phone-landscape"},
                             Turn{{390, 844, 3.0}, 1170, 847, "web-phone-portrait"}}) {
        SCOPED_TRACE(turn.name);
        const int before = page.Paints();
        page.browser().Command("Emulation.setDeviceMetricsOverride", DeviceMetrics(turn.screen));
        ASSERT_TRUE(page.browser().WaitFor("window.project1Paints > " + std::to_string(before), kTimeout));
        page.browser().Pump(milliseconds(500));
        EXPECT_EQ(page.Paints(), before + 1);
        EXPECT_EQ(page.BufferSize(), std::make_pair(turn.bufferWidth, turn.bufferHeight));
        const std::string mismatch = harness::TreeMismatch(page.Canvas(), turn.bufferWidth, turn.bufferHeight, turn.name);
        EXPECT_TRUE(mismatch.empty()) << mismatch;
    }
    EXPECT_EQ(page.Console(), "");
}

// Where the form fits, a smaller window leaves it alone until the form no longer fits its width.
TEST(Page, NarrowerWindowKeepsTheFormSizeWhileItFitsAndThenFitsTheCanvasToIt) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    const int before = page.Paints();
    page.browser().Command("Emulation.setDeviceMetricsOverride",
                           R"({"width":700,"height":500,"deviceScaleFactor":1,"mobile":false})");
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.Paints(), before);
    EXPECT_EQ(page.BufferSize(), std::make_pair(614, 445));
    page.browser().Command("Emulation.setDeviceMetricsOverride",
                           R"({"width":500,"height":600,"deviceScaleFactor":1,"mobile":false})");
    ASSERT_TRUE(page.browser().WaitFor("window.project1Paints > " + std::to_string(before), kTimeout));
    // 445 * 500 / 614 = 362.38
    EXPECT_EQ(page.BufferSize(), std::make_pair(500, 362));
    const std::string mismatch = harness::TreeMismatch(page.Canvas(), 500, 362, "web-narrower");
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

TEST(Page, WithoutWebGlTheCanvasShowsTheFormColourANoticeAndOneLineNamesTheFailedCall) {
    OpenedPage page(1.0, {"--disable-webgl"});
    ASSERT_TRUE(page.Opened()) << page.Problem();
    ASSERT_TRUE(page.browser().WaitFor("true", milliseconds(100)));
    const harness::Image frame = page.Canvas();
    ASSERT_EQ(frame.width, 614);
    ASSERT_EQ(frame.height, 445);
    // The notice's box over the canvas, in the canvas's pixels, and its two paragraphs.
    const web::Json notice = page.browser().Evaluate(
        "(() => { const n = document.getElementById('Form1-notice'); if (!n) return null;"
        " const c = document.getElementById('Form1').getBoundingClientRect(), r = n.getBoundingClientRect();"
        " return [r.left - c.left, r.top - c.top, r.right - c.left, r.bottom - c.top,"
        "         ...[...n.querySelectorAll('p')].map((p) => (p.lang || document.documentElement.lang) + ':' +"
        "                                                  p.textContent)]; })()");
    ASSERT_EQ(notice.items.size(), 6u) << "no notice over the canvas";
    EXPECT_EQ(notice.items[4].text.rfind("ru:Дерево не рисуется: браузер не даёт этой странице WebGL", 0), 0u)
        << notice.items[4].text;
    EXPECT_EQ(notice.items[5].text.rfind("en:The tree cannot be drawn: the browser gives this page no WebGL", 0), 0u)
        << notice.items[5].text;
    long otherPixels = 0, textPixels = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const bool inNotice = x >= notice.items[0].number && x < notice.items[2].number &&
                                  y >= notice.items[1].number && y < notice.items[3].number;
            const bool formColour = frame.pixels[static_cast<std::size_t>(y) * frame.width + x] == 0xF0F0F0;
            otherPixels += !inNotice && !formColour;
            textPixels += inNotice && !formColour;
        }
    EXPECT_EQ(otherPixels, 0) << "pixels outside the notice not in the form's colour";
    EXPECT_GT(textPixels, 500) << "the notice's text is not drawn";
    EXPECT_TRUE(session::FailureLinesFollowTheRule(page.Console(), "ChoosePixelFormat", nullptr));
    EXPECT_NE(page.Console().find(" failed: the browser gives no WebGL context"), std::string::npos) << page.Console();
    EXPECT_TRUE(page.browser().Exceptions().empty()) << page.browser().Exceptions().front();
}

// A normal load asks for nothing the folder does not have (no /favicon.ico), and the browser
// logs nothing.
TEST(Page, LoadMakesNoFailingRequestAndLeavesTheConsoleClean) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.server().NotFound(), std::vector<std::string>{});
    EXPECT_EQ(page.server().RequestsStartingWith("GET /favicon"), std::vector<std::string>{});
    EXPECT_EQ(page.Console(), "");
}

// A screen reader meets the canvas as an image named by the caption.
TEST(Page, CanvasIsAnImageNamedByTheCaptionForAScreenReader) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Command("Accessibility.enable");
    const web::Json tree = page.browser().Command("Accessibility.getFullAXTree");
    std::vector<std::string> images;
    bool unnamedCanvas = false;
    for (const web::Json& node : tree["nodes"].items) {
        const std::string role = node["role"]["value"].text, name = node["name"]["value"].text;
        if (role == "image" || role == "img") images.push_back(name);
        unnamedCanvas = unnamedCanvas || (role == "Canvas" && name.empty());
    }
    EXPECT_EQ(images, std::vector<std::string>{"Дерево Пифагора"});
    EXPECT_FALSE(unnamedCanvas);
}

// What the page says where it cannot run, in Russian and in English.
TEST(Page, WithoutJavaScriptThePageSaysItNeedsIt) {
    web::StaticServer server(PROJECT1_WEB_DIR);
    web::Browser browser(OpenedPage::WithScaleFactor(1.0, {}));
    ASSERT_TRUE(browser.Started());
    browser.Command("Emulation.setScriptExecutionDisabled", R"({"value":true})");
    browser.Command("Page.navigate", "{\"url\":" + web::Quoted(server.Url("index.html")) + "}");
    ASSERT_TRUE(browser.WaitFor("document.readyState === 'complete'", kTimeout));
    const std::string text = browser.Evaluate("document.body.innerText").text;
    EXPECT_NE(text.find("в браузере выключен JavaScript"), std::string::npos) << text;
    EXPECT_NE(text.find("JavaScript is turned off in the browser"), std::string::npos) << text;
    EXPECT_EQ(browser.Evaluate("document.querySelectorAll('canvas').length").number, 0);
}

// Opened as a file, Chromium refuses the module's fetch: the page says to serve the folder, with
// the one command.
TEST(Page, OpenedAsAFileInChromiumThePageSaysToServeTheFolder) {
    web::Browser browser(OpenedPage::WithScaleFactor(1.0, {}));
    ASSERT_TRUE(browser.Started());
    browser.Command("Page.navigate", "{\"url\":" + web::Quoted("file://" PROJECT1_WEB_DIR "/index.html") + "}");
    const bool shown = browser.WaitFor("!document.getElementById('project1-served-from-file').hidden", kTimeout);
    std::string console;
    for (const std::string& line : browser.ConsoleLines()) console += line + "\n";
    for (const std::string& line : browser.Exceptions()) console += line + "\n";
    ASSERT_TRUE(shown) << console;
    const std::string text = browser.Evaluate("document.getElementById('project1-served-from-file').innerText").text;
    EXPECT_NE(text.find("страница открыта из файла"), std::string::npos) << text;
    EXPECT_NE(text.find("the page was opened from a file"), std::string::npos) << text;
    EXPECT_NE(text.find("python3 -m http.server 8000 --bind 127.0.0.1"), std::string::npos) << text;
    // The notice is what the visitor sees: inside the viewport, not under anything.
    EXPECT_TRUE(browser.Evaluate("(() => { const r = document.getElementById('project1-served-from-file')"
                                 ".getBoundingClientRect(); return r.width > 0 && r.height > 0 && r.top < innerHeight; })()")
                    .boolean);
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

// The page is hidden twice (a browser may send pagehide again) and then left: one exit.
TEST(Page, RepeatedPageHideReportsTheExitOnce) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Evaluate("dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false}));"
                            "dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false}))");
    EXPECT_TRUE(harness::WaitUntil([&] { return !page.server().RequestsStartingWith("POST ").empty(); }, kTimeout));
    page.browser().Command("Page.navigate", R"({"url":"about:blank"})");
    page.browser().Pump(milliseconds(1000));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{"POST /project1-exit/0"});
    EXPECT_TRUE(page.browser().Exceptions().empty()) << page.browser().Exceptions().front();
}

// Left, the program ends (one exit); brought back from the back-forward cache, the page loads
// afresh, a second life, and the ended one says nothing more; left again, the second life's exit.
TEST(Page, PageBroughtBackFromTheBackForwardCacheIsANewLifeWithItsOwnExit) {
    OpenedPage page(1.0);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Command("Page.navigate", R"({"url":"about:blank"})");
    ASSERT_TRUE(harness::WaitUntil([&] { return !page.server().RequestsStartingWith("POST ").empty(); }, kTimeout));
    ASSERT_TRUE(page.browser().WaitFor("location.href === 'about:blank'", kTimeout));
    page.browser().Evaluate("history.back()");
    ASSERT_TRUE(page.browser().WaitFor(std::string(ShownCanvas) + " && window.project1Paints >= 1", kTimeout));
    // NOTE: the page came back from the cache only if it was reloaded: a plain back navigation
    // would be 'back_forward'.
    EXPECT_EQ(page.browser().Evaluate("performance.getEntriesByType('navigation')[0].type").text, "reload");
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{"POST /project1-exit/0"});
    page.browser().Command("Page.navigate", R"({"url":"about:blank"})");
    EXPECT_TRUE(harness::WaitUntil([&] { return page.server().RequestsStartingWith("POST ").size() >= 2; }, kTimeout));
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "),
              (std::vector<std::string>{"POST /project1-exit/0", "POST /project1-exit/0"}));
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
