// The web page in headless Chromium and in Firefox ESR, both with WebGL on Mesa, a row a browser:
// the canvas as the browser shows it against the reference raster at the size the form opens
// with, after resizes and at other device pixel ratios, one paint for a burst of resizes, the
// page's title and icon, a load without a failing request, the page without WebGL, and the
// page's close ending the program once. In Chromium alone (its DevTools protocol emulates what
// Marionette cannot): a phone's screen, turned; a narrower window; the canvas's accessible name;
// the page without JavaScript and opened as a file (which Firefox, unlike Chromium, runs); the
// back-forward cache.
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
// the browser delivers while the page goes away), a count of paints (a WebGL clear, or a 2D fill
// where there is no WebGL) for the tests to wait on, and what the console is given and the
// page's uncaught errors, for a browser whose protocol does not report them.
const char* const PageProbe = R"(
window.Module = { onExit: (status) => navigator.sendBeacon('/project1-exit/' + status) };
window.project1Console = [];
for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
  const original = console[level];
  console[level] = function (...args) {
    window.project1Console.push(args.map(String).join(' '));
    return original.apply(this, args);
  };
}
addEventListener('error', (event) => window.project1Console.push('uncaught: ' + event.message));
addEventListener('unhandledrejection', (event) => window.project1Console.push('unhandled: ' + event.reason));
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

// The browsers the page is tested in.
enum class Engine { Chromium, Firefox };

std::string EngineName(Engine engine) { return engine == Engine::Chromium ? "Chromium" : "Firefox"; }

// What a page is opened with: the screen's device pixel ratio, WebGL or none, a script that
// makes the browser another one (after the probe), the phone whose screen it opens on (Chromium
// only), the folder served.
struct PageOptions {
    double ratio = 1.0;
    bool webgl = true;
    const char* browserScript = nullptr;
    PhoneScreen phone = {};
    std::string directory = PROJECT1_WEB_DIR;
};

// The switches with the screen's scale factor, as a HiDPI screen gives it.
std::vector<std::string> WithScaleFactor(double ratio, std::vector<std::string> switches = {}) {
    std::ostringstream factor;
    factor << "--force-device-scale-factor=" << ratio;
    switches.push_back(factor.str());
    return switches;
}

// The browser started for the options: Chromium with its scale factor and, without WebGL,
// --disable-webgl; Firefox with its pixels per CSS pixel and webgl.disabled.
std::unique_ptr<web::PageBrowser> StartBrowser(Engine engine, const PageOptions& options) {
    if (engine == Engine::Chromium) {
        std::vector<std::string> switches;
        if (!options.webgl) switches.push_back("--disable-webgl");
        return std::make_unique<web::Browser>(WithScaleFactor(options.ratio, switches));
    }
    std::ostringstream ratio;
    ratio << '"' << options.ratio << '"';
    std::vector<std::pair<std::string, std::string>> preferences = {{"layout.css.devPixelsPerPx", ratio.str()}};
    if (!options.webgl) preferences.emplace_back("webgl.disabled", "true");
    return std::make_unique<web::Firefox>(preferences);
}

// A browser with the page opened, after its first paint.
class OpenedPage {
public:
    explicit OpenedPage(Engine engine = Engine::Chromium, PageOptions options = {})
        : engine_(engine), server_(options.directory) {
        if (options.directory == PROJECT1_WEB_DIR) problem_ = StalePage();
        if (!problem_.empty()) return;
        server_.SetPageScript(std::string(PageProbe) + "\n" + (options.browserScript ? options.browserScript : ""));
        browser_ = StartBrowser(engine, options);
        if (!browser_->Started()) {
            const auto* firefox = dynamic_cast<const web::Firefox*>(browser_.get());
            problem_ = EngineName(engine) + " did not start" + (firefox ? ": " + firefox->Problem() : "");
            return;
        }
        if (options.phone.width > 0) chromium().Command("Emulation.setDeviceMetricsOverride", DeviceMetrics(options.phone));
        browser_->Navigate(server_.Url("index.html"));
        opened_ = browser_->WaitFor(std::string(ShownCanvas) + " && window.project1Paints >= 1", kTimeout);
    }

    // Whether the page opened and painted; when not, Problem() says what is wrong.
    bool Opened() const { return opened_; }
    std::string Problem() {
        return problem_.empty() ? "the page did not paint; its console:\n" + browser_->Console() : problem_;
    }
    const web::StaticServer& server() const { return server_; }
    Engine engine() const { return engine_; }
    web::PageBrowser& browser() { return *browser_; }
    // The browser as Chromium, for what only its protocol does.
    web::Browser& chromium() { return dynamic_cast<web::Browser&>(*browser_); }

    // The canvas's drawing buffer size.
    std::pair<int, int> BufferSize() {
        const web::Json size = browser_->Evaluate("[document.getElementById('Form1').width, "
                                                  "document.getElementById('Form1').height]");
        if (size.items.size() != 2) return {0, 0};
        return {static_cast<int>(size.items[0].number), static_cast<int>(size.items[1].number)};
    }
    int Paints() { return static_cast<int>(browser_->Evaluate("window.project1Paints").number); }

    // The canvas as shown: its CSS box read back from the browser in device pixels.
    harness::Image Canvas() {
        const web::Json box = browser_->Evaluate(
            "(() => { const r = document.getElementById('Form1').getBoundingClientRect();"
            " return [r.x, r.y, r.width, r.height]; })()");
        if (box.items.size() != 4) return {};
        return browser_->Screenshot(box.items[0].number, box.items[1].number, box.items[2].number, box.items[3].number);
    }

    // All console lines, one a line.
    std::string Console() { return browser_->Console(); }
    // The page's uncaught exceptions, one a line (in Firefox, the probe puts them in the console).
    std::string Exceptions() {
        std::string text;
        if (engine_ == Engine::Chromium)
            for (const std::string& line : chromium().Exceptions()) text += line + "\n";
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

    Engine engine_;
    std::string problem_;
    web::StaticServer server_;
    std::unique_ptr<web::PageBrowser> browser_;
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
    PhoneScreen phone = {};               // the phone the page opens on (Chromium), or none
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
void PrintTo(Engine engine, std::ostream* out) { *out << EngineName(engine); }

class CanvasSizeTest : public ::testing::TestWithParam<std::tuple<SizeCase, Engine>> {};

TEST_P(CanvasSizeTest, CanvasShowsTheReferenceTreeAtItsDevicePixels) {
    const auto& [size, engine] = GetParam();
    PageOptions options;
    options.ratio = size.ratio;
    options.browserScript = size.browserScript;
    options.phone = size.phone;
    OpenedPage page(engine, options);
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
    // Whole on the screen: the canvas lies within the viewport.
    EXPECT_TRUE(page.browser()
                    .Evaluate("(() => { const r = document.getElementById('Form1').getBoundingClientRect(),"
                              " v = document.documentElement; return r.left >= 0 && r.top >= 0 &&"
                              " r.right <= v.clientWidth && r.bottom <= v.clientHeight; })()")
                    .boolean);
    const harness::Image frame = page.Canvas();
    const std::string mismatch = harness::TreeMismatch(frame, size.bufferWidth, size.bufferHeight,
                                                       "web-" + EngineName(engine) + "-" + size.name);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    EXPECT_EQ(page.Exceptions(), "");
    EXPECT_EQ(page.Console(), "");
}

// The test's name: the size's, then the browser's.
std::string SizeCaseName(const ::testing::TestParamInfo<std::tuple<SizeCase, Engine>>& info) {
    return std::string(std::get<0>(info.param).name) + "In" + EngineName(std::get<1>(info.param));
}

// At dpr r the form's dpi is 96 r: the text height 13 scales to round(13 r) and the client size
// by that over 13 (at 1.5: 20/13, so 614 x 445 becomes 945 x 685, shown on 630 x 456.67 CSS px).
INSTANTIATE_TEST_SUITE_P(Page, CanvasSizeTest,
                         ::testing::Combine(
                             ::testing::Values(SizeCase{"AsItOpens", 1.0, 0, 0, 614, 445},
                                               SizeCase{"Smaller", 1.0, 320, 240, 320, 240},
                                               SizeCase{"Larger", 1.0, 1000, 760, 1000, 760},
                                               SizeCase{"AsItOpensAtRatio1_5", 1.5, 0, 0, 945, 685},
                                               SizeCase{"AsItOpensAtRatio2", 2.0, 0, 0, 1228, 890},
                                               SizeCase{"SmallerAtRatio2", 2.0, 400, 300, 800, 600},
                                               SizeCase{"NoDevicePixelBoxAtRatio1_5", 1.5, 0, 0, 945, 685,
                                                        NoDevicePixelBox},
                                               SizeCase{"NoDevicePixelBoxLargerAtRatio1_5", 1.5, 700, 500, 1050, 750,
                                                        NoDevicePixelBox}),
                             ::testing::Values(Engine::Chromium, Engine::Firefox)),
                         SizeCaseName);

// On a phone of 390 x 844 CSS px at dpr 3 the form (1842 x 1335, on 614 x 445 CSS px) does not
// fit: it takes the screen's width, 1170 device pixels, and 445 * 1170 / 614 = 847.96 of height,
// whole pixels down: 847. (DevTools emulates the phone; Marionette has no such emulation.)
INSTANTIATE_TEST_SUITE_P(Phone, CanvasSizeTest,
                         ::testing::Combine(::testing::Values(SizeCase{"AtRatio3", 3.0, 0, 0, 1170, 847, nullptr,
                                                                       {390, 844, 3.0}}),
                                            ::testing::Values(Engine::Chromium)),
                         SizeCaseName);

// The cases every browser is held to, a row a browser.
class PageTest : public ::testing::TestWithParam<Engine> {};

INSTANTIATE_TEST_SUITE_P(Page, PageTest, ::testing::Values(Engine::Chromium, Engine::Firefox),
                         [](const auto& info) { return EngineName(info.param); });

TEST_P(PageTest, BurstOfResizesGivesOnePaintOfTheLastSize) {
    OpenedPage page(GetParam());
    ASSERT_TRUE(page.Opened()) << page.Problem();
    const int before = page.Paints();
    page.browser().Evaluate("(() => { const s = document.getElementById('Form1').style;"
                            " for (const [w, h] of [[500, 400], [450, 350], [400, 300]]) {"
                            "   s.width = w + 'px'; s.height = h + 'px'; document.body.offsetWidth; } })()");
    ASSERT_TRUE(page.browser().WaitFor("window.project1Paints > " + std::to_string(before), kTimeout));
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.Paints(), before + 1);
    EXPECT_EQ(page.BufferSize(), std::make_pair(400, 300));
    const std::string mismatch = harness::TreeMismatch(page.Canvas(), 400, 300, "web-burst-" + EngineName(GetParam()));
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

TEST_P(PageTest, TitleIsTheCaption) {
    OpenedPage page(GetParam());
    ASSERT_TRUE(page.Opened()) << page.Problem();
    EXPECT_EQ(page.browser().Evaluate("document.title").text, "Дерево Пифагора");
    // The browser's own record of the tab.
    EXPECT_EQ(page.browser().TabTitle(), "Дерево Пифагора");
}

TEST_P(PageTest, IconIsMainIcon) {
    OpenedPage page(GetParam());
    ASSERT_TRUE(page.Opened()) << page.Problem();
    // The icon the program gives the page, decoded by the browser, as "WxH:" and a 6-digit hex
    // value a pixel, "!" after a pixel that is not opaque.
    // NOTE: until the program's own PNG replaces it, soon after the first frame, the page links the
    // packaged MAINICON.ico, whose largest image the browser decodes; the check waits for the PNG.
    const std::string icon = page.browser().Evaluate(R"(new Promise((resolve) => {
        const started = performance.now();
        const programsIcon = () => {
          const link = document.querySelector('link[rel="icon"]');
          if (link && link.href.startsWith('data:image/png')) return decode(link);
          if (performance.now() - started > 10000)
            return resolve(link ? 'the program never set its icon' : 'no icon link');
          setTimeout(programsIcon, 20);
        };
        const decode = (link) => {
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
        };
        programsIcon();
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

// A normal load asks for nothing the folder does not have (no /favicon.ico), and the console
// stays clean (in Chromium with the browser's own log: a failed request is one of its lines).
TEST_P(PageTest, LoadMakesNoFailingRequestAndLeavesTheConsoleClean) {
    OpenedPage page(GetParam());
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.server().NotFound(), std::vector<std::string>{});
    EXPECT_EQ(page.server().RequestsStartingWith("GET /favicon"), std::vector<std::string>{});
    EXPECT_EQ(page.Console(), "");
    EXPECT_EQ(page.Exceptions(), "");
}

TEST_P(PageTest, WithoutWebGlTheCanvasShowsTheFormColourANoticeAndOneLineNamesTheFailedCall) {
    PageOptions options;
    options.webgl = false;
    OpenedPage page(GetParam(), options);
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
    const std::string console = page.Console();
    EXPECT_TRUE(session::FailureLinesFollowTheRule(console, "ChoosePixelFormat", nullptr)) << console;
    EXPECT_NE(console.find(" failed: the browser gives no WebGL context"), std::string::npos) << console;
    EXPECT_EQ(page.Exceptions(), "");
}

TEST_P(PageTest, LeavingThePageEndsTheProgramWithStatusZero) {
    OpenedPage page(GetParam());
    ASSERT_TRUE(page.Opened()) << page.Problem();
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{});
    page.browser().Navigate("about:blank");
    EXPECT_TRUE(harness::WaitUntil([&] { return !page.server().RequestsStartingWith("POST ").empty(); }, kTimeout));
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{"POST /project1-exit/0"});
}

// The page is hidden twice (a browser may send pagehide again) and then left: one exit.
TEST_P(PageTest, RepeatedPageHideReportsTheExitOnce) {
    OpenedPage page(GetParam());
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Evaluate("[0, 1].forEach(() => dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false})))");
    EXPECT_TRUE(harness::WaitUntil([&] { return !page.server().RequestsStartingWith("POST ").empty(); }, kTimeout));
    EXPECT_EQ(page.Exceptions(), "");
    page.browser().Navigate("about:blank");
    page.browser().Pump(milliseconds(1000));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{"POST /project1-exit/0"});
}

// Turned to landscape (844 x 390), the form fits the screen's height: 390 * 3 = 1170 device
// pixels, and 614 * 1170 / 445 = 1614.3 of width: 1614; one paint, and the tree whole at that
// size. Turned back, the first size again.
TEST(Page, TurnedPhoneGivesOnePaintOfTheTreeFittedToTheNewScreen) {
    PageOptions options;
    options.ratio = 3.0;
    options.phone = {390, 844, 3.0};
    OpenedPage page(Engine::Chromium, options);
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
        page.chromium().Command("Emulation.setDeviceMetricsOverride", DeviceMetrics(turn.screen));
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
    OpenedPage page(Engine::Chromium);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    const int before = page.Paints();
    page.chromium().Command("Emulation.setDeviceMetricsOverride",
                            R"({"width":700,"height":500,"deviceScaleFactor":1,"mobile":false})");
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.Paints(), before);
    EXPECT_EQ(page.BufferSize(), std::make_pair(614, 445));
    page.chromium().Command("Emulation.setDeviceMetricsOverride",
                            R"({"width":500,"height":600,"deviceScaleFactor":1,"mobile":false})");
    ASSERT_TRUE(page.browser().WaitFor("window.project1Paints > " + std::to_string(before), kTimeout));
    // 445 * 500 / 614 = 362.38
    EXPECT_EQ(page.BufferSize(), std::make_pair(500, 362));
    const std::string mismatch = harness::TreeMismatch(page.Canvas(), 500, 362, "web-narrower");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

// A screen reader meets the canvas as an image named by the caption.
TEST(Page, CanvasIsAnImageNamedByTheCaptionForAScreenReader) {
    OpenedPage page(Engine::Chromium);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.chromium().Command("Accessibility.enable");
    const web::Json tree = page.chromium().Command("Accessibility.getFullAXTree");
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
    web::Browser browser(WithScaleFactor(1.0));
    ASSERT_TRUE(browser.Started());
    browser.Command("Emulation.setScriptExecutionDisabled", R"({"value":true})");
    browser.Navigate(server.Url("index.html"));
    ASSERT_TRUE(browser.WaitFor("document.readyState === 'complete'", kTimeout));
    const std::string text = browser.Evaluate("document.body.innerText").text;
    EXPECT_NE(text.find("в браузере выключен JavaScript"), std::string::npos) << text;
    EXPECT_NE(text.find("JavaScript is turned off in the browser"), std::string::npos) << text;
    EXPECT_EQ(browser.Evaluate("document.querySelectorAll('canvas').length").number, 0);
}

// Opened as a file, Chromium refuses the module's fetch: the page says to serve the folder, with
// the one command.
TEST(Page, OpenedAsAFileInChromiumThePageSaysToServeTheFolder) {
    web::Browser browser(WithScaleFactor(1.0));
    ASSERT_TRUE(browser.Started());
    browser.Navigate("file://" PROJECT1_WEB_DIR "/index.html");
    const bool shown = browser.WaitFor("!document.getElementById('project1-served-from-file').hidden", kTimeout);
    ASSERT_TRUE(shown) << browser.Console();
    const std::string text = browser.Evaluate("document.getElementById('project1-served-from-file').innerText").text;
    EXPECT_NE(text.find("страница открыта из файла"), std::string::npos) << text;
    EXPECT_NE(text.find("the page was opened from a file"), std::string::npos) << text;
    EXPECT_NE(text.find("python3 -m http.server 8000 --bind 127.0.0.1"), std::string::npos) << text;
    // The notice is what the visitor sees: inside the viewport, not under anything.
    EXPECT_TRUE(browser.Evaluate("(() => { const r = document.getElementById('project1-served-from-file')"
                                 ".getBoundingClientRect(); return r.width > 0 && r.height > 0 && r.top < innerHeight; })()")
                    .boolean);
}

// Opened as a file, Firefox lets the page fetch its module: the page runs and draws the tree,
// and the notice stays hidden.
TEST(Page, OpenedAsAFileInFirefoxThePageDrawsTheTree) {
    web::Firefox browser;
    ASSERT_TRUE(browser.Started()) << browser.Problem();
    browser.Navigate("file://" PROJECT1_WEB_DIR "/index.html");
    // NOTE: no probe counts the paints here (nothing serves the page to put it in): the first
    // paint follows the canvas's showing within a frame or two.
    ASSERT_TRUE(browser.WaitFor(ShownCanvas, kTimeout));
    browser.Pump(milliseconds(1000));
    EXPECT_TRUE(browser.Evaluate("document.getElementById('project1-served-from-file').hidden").boolean);
    const web::Json box = browser.Evaluate("(() => { const r = document.getElementById('Form1').getBoundingClientRect();"
                                           " return [r.x, r.y, r.width, r.height]; })()");
    ASSERT_EQ(box.items.size(), 4u);
    const harness::Image frame =
        browser.Screenshot(box.items[0].number, box.items[1].number, box.items[2].number, box.items[3].number);
    const std::string mismatch = harness::TreeMismatch(frame, 614, 445, "web-Firefox-file");
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

// Left, the program ends (one exit); brought back from the back-forward cache, the page loads
// afresh, a second life, and the ended one says nothing more; left again, the second life's exit.
TEST(Page, PageBroughtBackFromTheBackForwardCacheIsANewLifeWithItsOwnExit) {
    OpenedPage page(Engine::Chromium);
    ASSERT_TRUE(page.Opened()) << page.Problem();
    page.browser().Navigate("about:blank");
    ASSERT_TRUE(harness::WaitUntil([&] { return !page.server().RequestsStartingWith("POST ").empty(); }, kTimeout));
    ASSERT_TRUE(page.browser().WaitFor("location.href === 'about:blank'", kTimeout));
    page.browser().Evaluate("history.back()");
    ASSERT_TRUE(page.browser().WaitFor(std::string(ShownCanvas) + " && window.project1Paints >= 1", kTimeout));
    // NOTE: the page came back from the cache only if it was reloaded: a plain back navigation
    // would be 'back_forward'.
    EXPECT_EQ(page.browser().Evaluate("performance.getEntriesByType('navigation')[0].type").text, "reload");
    page.browser().Pump(milliseconds(500));
    EXPECT_EQ(page.server().RequestsStartingWith("POST "), std::vector<std::string>{"POST /project1-exit/0"});
    page.browser().Navigate("about:blank");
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
        PageOptions options;
        options.directory = (unpacked / ("Project1-" PROJECT1_VERSION "-web")).string();
        OpenedPage page(Engine::Chromium, options);
        EXPECT_TRUE(page.Opened()) << page.Problem();
        if (page.Opened()) {
            const std::string mismatch = harness::TreeMismatch(page.Canvas(), 614, 445, "web-zip");
            EXPECT_TRUE(mismatch.empty()) << mismatch;
        }
    }
    fs::remove_all(unpacked, error);
}

}  // namespace
