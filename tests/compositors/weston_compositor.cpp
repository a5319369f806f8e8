// weston 10 or 14 headless, with the pixman renderer or its GL renderer on llvmpipe, through the tests'
// window-control module (tests/wayland): it lists the windows, sends configures of a size and a
// state, reads a window's buffer and closes it.
// Implemented: start at an integer scale, list, resize, fullscreen, maximize, an output scale change
// at run time as the clients see it (wl_output.scale and done from the module), capture, close,
// kill.
#include <signal.h>

#include "compositor.h"
#include "weston_session.h"

namespace compositors {

namespace {

constexpr int kOutputWidth = 1600;  // logical pixels
constexpr int kOutputHeight = 1200;

class WestonCompositor : public Compositor {
public:
    WestonCompositor(int scale, bool glRenderer) {
        weston::WestonOptions options;
        options.glRenderer = glRenderer;
        options.scale = scale;
        options.width = kOutputWidth * scale;
        options.height = kOutputHeight * scale;
        server_ = std::make_unique<weston::WestonServer>(options);
    }

    bool ready() const override { return server_->ready(); }
    pid_t pid() const override { return server_->pid(); }
    Environment ClientEnvironment() const override { return server_->ClientEnvironment(); }
    std::string Log() const override { return server_->Log(); }

    std::vector<ShownWindow> Windows() override {
        std::vector<ShownWindow> windows;
        for (const weston::WestonWindow& w : server_->Windows()) {
            if (!w.mapped || w.bufferWidth <= 0 || w.bufferScale <= 0) continue;
            windows.push_back({std::to_string(w.id), w.pid, w.title, w.appId, w.bufferWidth / w.bufferScale,
                               w.bufferHeight / w.bufferScale});
        }
        return windows;
    }

    // NOTE: a configure sizes the window geometry, which holds the title bar the client draws
    // (libdecor); the client area is what is left of it.
    bool Resize(const ShownWindow& window, int width, int height) override {
        const auto shown = server_->Window(Id(window));
        if (!shown || shown->bufferScale <= 0) return false;
        const int decorationWidth = shown->geometryWidth - shown->bufferWidth / shown->bufferScale;
        const int decorationHeight = shown->geometryHeight - shown->bufferHeight / shown->bufferScale;
        return server_->Resize(Id(window), width + decorationWidth, height + decorationHeight);
    }

    bool SetFullscreen(const ShownWindow& window, bool fullscreen) override {
        return fullscreen ? server_->SetState(Id(window), "fullscreen", kOutputWidth, kOutputHeight)
                          : server_->SetState(Id(window), "normal", 0, 0);
    }

    bool SetMaximized(const ShownWindow& window, bool maximized) override {
        return maximized ? server_->SetState(Id(window), "maximized", kOutputWidth, kOutputHeight)
                         : server_->SetState(Id(window), "normal", 0, 0);
    }

    // NOTE: the module sends the scale to the clients; weston's own output keeps its scale, and the
    // capture is the window's buffer either way.
    bool SetOutputScale(double scale) override {
        return server_->Do("output-scale " + std::to_string(static_cast<int>(scale)));
    }

    harness::Image Capture(const ShownWindow& window) override { return server_->Capture(Id(window)); }

    bool Close(const ShownWindow& window) override { return server_->Close(Id(window)); }

    void Kill() override { server_->Signal(SIGKILL); }

private:
    static unsigned Id(const ShownWindow& window) { return static_cast<unsigned>(std::stoul(window.handle)); }

    std::unique_ptr<weston::WestonServer> server_;
};

}  // namespace

std::unique_ptr<Compositor> StartWeston(double scale, bool glRenderer) {
    return std::make_unique<WestonCompositor>(static_cast<int>(scale), glRenderer);
}

}  // namespace compositors
