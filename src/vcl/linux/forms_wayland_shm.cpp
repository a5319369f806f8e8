// The Wayland backend's shared-memory buffers: the erase in the form's colour, where OpenGL does
// not draw on the window (ErasesBeforePaint), so that a window with no usable GL still shows, and
// the icon's pixels.
//
// Implemented:
//   - wl_shm buffers in memfd memory, XRGB8888 for the erase and ARGB8888 for the icon;
//   - buffers kept while the compositor holds them (wl_buffer.release), those of an old size
//     dropped once released;
//   - memory that cannot be had: one line naming the call, and the paint goes on without the erase.
// Not implemented: a pool shared between buffers (each buffer has its own), damage smaller than
// the whole buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Report.h"
#include "forms_wayland.h"

namespace wayland {

namespace {

// The compositor is done with a buffer: it may be filled and attached again.
void OnBufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
const wl_buffer_listener BufferListener = {OnBufferRelease};

// The RGB value of a form colour, 0xRRGGBB.
uint32_t FormColorRGB(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)); }

}  // namespace

void DestroyShmBuffer(ShmBuffer* buffer) {
    if (buffer->buffer != nullptr) wl_buffer_destroy(buffer->buffer);
    if (buffer->pixels != nullptr) munmap(buffer->pixels, buffer->size);
}

std::unique_ptr<ShmBuffer> CreateShmBuffer(int width, int height, uint32_t format) {
    auto result = std::make_unique<ShmBuffer>();
    result->width = width;
    result->height = height;
    result->size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int fd = memfd_create("project1-shm", MFD_CLOEXEC);
    if (fd < 0) {
        ReportFailure("memfd_create", "no memory to share with the compositor", std::strerror(errno));
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(result->size)) != 0) {
        ReportFailure("ftruncate", "no memory to share with the compositor", std::strerror(errno));
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, result->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ReportFailure("mmap", "no memory to share with the compositor", std::strerror(errno));
        close(fd);
        return nullptr;
    }
    result->pixels = pixels;
    wl_shm_pool* pool = wl_shm_create_pool(Connection.shm, fd, static_cast<int32_t>(result->size));
    result->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(result->buffer, &BufferListener, result.get());
    return result;
}

// NOTE: buffers of other sizes that the compositor has released are dropped here.
ShmBuffer* EraseBuffer(WaylandFormWindow& window) {
    auto& buffers = window.eraseBuffers;
    ShmBuffer* found = nullptr;
    for (auto it = buffers.begin(); it != buffers.end();) {
        ShmBuffer* buffer = it->get();
        const bool fits = buffer->width == window.bufferWidth && buffer->height == window.bufferHeight;
        if (!fits && !buffer->busy) {
            DestroyShmBuffer(buffer);
            it = buffers.erase(it);
            continue;
        }
        if (fits && !buffer->busy && found == nullptr) found = buffer;
        ++it;
    }
    if (found != nullptr) return found;
    std::unique_ptr<ShmBuffer> created = CreateShmBuffer(window.bufferWidth, window.bufferHeight, WL_SHM_FORMAT_XRGB8888);
    if (created == nullptr) return nullptr;
    // NOTE: XRGB8888 ignores the top byte, but weston's screenshooter reads the output as ARGB;
    // an opaque top byte keeps the erase visible there too.
    const uint32_t pixel = 0xFF000000u | FormColorRGB(FormSettings(*window.form).Color);
    std::fill_n(static_cast<uint32_t*>(created->pixels), static_cast<size_t>(created->width) * created->height, pixel);
    buffers.push_back(std::move(created));
    return buffers.back().get();
}

}  // namespace wayland
