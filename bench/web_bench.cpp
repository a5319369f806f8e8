// The web page's first frame and repaint in headless Chromium (WebGL on Mesa), against a minimal
// raw WebGL page that draws the same frame (bench/web/raw_tree.html), in one run: the pages take
// turns, each loaded afresh per round, and every repaint follows a change of the canvas's size.
// Times are the page's own clock (performance.now), read from outside over the DevTools protocol.
// With --against, another build of the page (a copy of build/web from before a change) takes
// turns with the two as well, and a second table compares the page with it.
//
//   web_bench [--rounds N] [--repaints N] [--against DIR]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "browser.h"

using benchclock::Median;

namespace {

// Set before each page's own scripts: for every WebGL clear (one a paint), the time from it to
// the end of the task that paints; for the first, the time since the navigation began at which
// that task ended and at which the next frame began.
const char* const TimingProbe = R"(
window.benchPaints = 0;
window.benchPaintTimes = [];
const prototype = WebGLRenderingContext.prototype;
const clear = prototype.clear;
prototype.clear = function (mask) {
  const start = performance.now();
  const first = ++window.benchPaints === 1;
  queueMicrotask(() => {
    const end = performance.now();
    window.benchPaintTimes.push(end - start);
    if (first) {
      window.benchFirstPaint = end;
      requestAnimationFrame(() => { window.benchFirstFrame = performance.now(); });
    }
  });
  return clear.call(this, mask);
};)";

// What one page gave over all rounds.
struct PageTimes {
    const char* name;
    std::string directory;
    std::string file;
    std::vector<double> firstPaint, firstFrame, repaint;
};

// Loads the page once, waits for its first frame, then repaints it at alternating sizes; false
// when the page does not paint.
bool MeasureOnce(web::Browser& browser, const web::StaticServer& server, PageTimes& page, int repaints) {
    browser.Command("Page.navigate", "{\"url\":" + web::Quoted(server.Url(page.file)) + "}");
    if (!browser.WaitFor("window.benchFirstFrame !== undefined", std::chrono::seconds(30))) return false;
    page.firstPaint.push_back(browser.Evaluate("window.benchFirstPaint").number);
    page.firstFrame.push_back(browser.Evaluate("window.benchFirstFrame").number);
    for (int i = 0; i < repaints; ++i) {
        const int before = static_cast<int>(browser.Evaluate("window.benchPaints").number);
        const char* size = i % 2 == 0 ? "'600px', '440px'" : "'614px', '445px'";
        browser.Evaluate(std::string("((w, h) => { const s = document.getElementById('Form1').style;"
                                     " s.width = w; s.height = h; })(") + size + ")");
        if (!browser.WaitFor("window.benchPaints > " + std::to_string(before), std::chrono::seconds(30))) return false;
    }
    const web::Json times = browser.Evaluate("window.benchPaintTimes");
    for (std::size_t i = 1; i < times.items.size(); ++i) page.repaint.push_back(times.items[i].number);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int repaints = 20;
    const char* against = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repaints") == 0) repaints = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--against") == 0) against = argv[i + 1];
    }
    PageTimes program{"Project1 page", PROJECT1_WEB_DIR, "index.html", {}, {}, {}};
    PageTimes raw{"raw WebGL page", PROJECT1_SOURCE_DIR "/bench/web", "raw_tree.html", {}, {}, {}};
    web::StaticServer programServer(program.directory);
    web::StaticServer rawServer(raw.directory);
    PageTimes other{"other build", against != nullptr ? against : "", "index.html", {}, {}, {}};
    std::unique_ptr<web::StaticServer> otherServer;
    if (against != nullptr) otherServer = std::make_unique<web::StaticServer>(other.directory);
    web::Browser browser;
    if (!browser.Started()) {
        std::fprintf(stderr, "web_bench: Chromium did not start\n");
        return 1;
    }
    browser.Command("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + web::Quoted(TimingProbe) + "}");
    for (int round = 0; round < rounds; ++round) {
        if (!MeasureOnce(browser, programServer, program, repaints) || !MeasureOnce(browser, rawServer, raw, repaints) ||
            (otherServer && !MeasureOnce(browser, *otherServer, other, repaints))) {
            std::fprintf(stderr, "web_bench: a page did not paint (round %d)\n", round + 1);
            return 1;
        }
    }
    std::printf("Web page in headless Chromium, WebGL on Mesa (ANGLE over EGL, llvmpipe): medians of %d loads\n"
                "and %d repaints of each page, taking turns, 614 x 445 and 600 x 440 CSS px at scale 1\n\n",
                rounds, rounds * repaints);
    std::printf("%-44s %14s %14s %8s\n", "", program.name, raw.name, "ratio");
    const auto row = [](const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
        const double a = Median(ours), b = Median(theirs);
        std::printf("%-44s %14.2f %14.2f %8.2f\n", what, a, b, b > 0 ? a / b : 0.0);
    };
    row("first paint done, ms from navigation", program.firstPaint, raw.firstPaint);
    row("first frame begun, ms from navigation", program.firstFrame, raw.firstFrame);
    row("repaint, ms from the clear to the task's end", program.repaint, raw.repaint);
    if (otherServer) {
        std::printf("\n%-44s %14s %14s %8s\n", "", program.name, other.name, "ratio");
        row("first paint done, ms from navigation", program.firstPaint, other.firstPaint);
        row("first frame begun, ms from navigation", program.firstFrame, other.firstFrame);
        row("repaint, ms from the clear to the task's end", program.repaint, other.repaint);
        std::printf("(%s: %s; against the raw page: first paint %.2f, repaint %.2f)\n", other.name, against,
                    Median(other.firstPaint) / Median(raw.firstPaint), Median(other.repaint) / Median(raw.repaint));
    }
    return 0;
}
