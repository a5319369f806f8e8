// What the compositor drivers share: the rows each compositor offers, the waits on its window list,
// the private runtime directory and grim's PPM pictures.
#include "compositor.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace compositors {

std::string KindName(CompositorKind kind) {
    switch (kind) {
        case CompositorKind::Weston: return "Weston";
        case CompositorKind::WestonGL: return "WestonGL";
        case CompositorKind::Sway: return "Sway";
        case CompositorKind::KWin: return "KWin";
        case CompositorKind::GnomeShell: return "GnomeShell";
        case CompositorKind::Phoc: return "Phoc";
    }
    return "Unknown";
}

// NOTE: weston 10's headless output takes only integer scales; sway 1.7 has no fractional-scale
// protocol, so at 1.5 a client draws at 2 and sway scales it down: no exact frame to compare.
CompositorOffers OffersOf(CompositorKind kind) {
    switch (kind) {
        case CompositorKind::Weston: return {{1, 2}, true, true};
        case CompositorKind::WestonGL: return {{1, 2}, true, true};
        case CompositorKind::Sway: return {{1, 2}, false, true};
        case CompositorKind::KWin: return {{1, 1.5, 2}, true, false};
        case CompositorKind::GnomeShell: return {{1, 2}, true, true};
        case CompositorKind::Phoc: return {{1, 2}, false, false, false, true};
    }
    return {};
}

void StopStarted(std::unique_ptr<harness::ChildProcess>& process) {
    if (!process) return;
    process->Signal(SIGTERM);
    if (!process->WaitExit(Milliseconds(5000))) process->Signal(SIGKILL);
    process->WaitExit(Milliseconds(5000));
    process.reset();
}

std::unique_ptr<Compositor> StartCompositor(CompositorKind kind, double scale) {
    switch (kind) {
        case CompositorKind::Weston: return StartWeston(scale);
        case CompositorKind::WestonGL: return StartWeston(scale, true);
        case CompositorKind::Sway: return StartSway(scale);
        case CompositorKind::KWin: return StartKWin(scale);
        case CompositorKind::GnomeShell: return StartGnomeShell(scale);
        case CompositorKind::Phoc: return StartPhoc(scale);
    }
    return nullptr;
}

std::optional<ShownWindow> Compositor::WaitWindow(pid_t pid, const std::function<bool(const ShownWindow&)>& condition,
                                                  Milliseconds timeout) {
    std::optional<ShownWindow> found;
    harness::WaitUntil(
        [&] {
            for (const ShownWindow& window : Windows()) {
                if (window.pid == pid && condition(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool Compositor::WaitNoWindow(pid_t pid, Milliseconds timeout) {
    return harness::WaitUntil(
        [&] {
            const std::vector<ShownWindow> windows = Windows();
            return std::none_of(windows.begin(), windows.end(), [&](const ShownWindow& w) { return w.pid == pid; });
        },
        timeout);
}

RuntimeDirectory::RuntimeDirectory(const std::string& stem, uid_t owner, gid_t group) {
    // NOTE: in /tmp, not TMPDIR: the directory is handed to an unprivileged compositor, which could
    // not reach it through a TMPDIR of mode 0700 (as mktemp -d makes it); it is removed all the same.
    std::string pattern = "/tmp/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;  // NOTE: mkdtemp makes it with mode 0700
    path_ = pattern;
    if (owner != static_cast<uid_t>(-1) && chown(path_.c_str(), owner, group) != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }
}

RuntimeDirectory::~RuntimeDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

harness::Image ReadPpm(const std::string& bytes) {
    harness::Image image;
    std::istringstream header(bytes);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    if (!header || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return image;
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;  // one white-space byte
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < start + count * 3) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(count);
    const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + start);
    for (std::size_t i = 0; i < count; ++i)
        image.pixels[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return image;
}

}  // namespace compositors
