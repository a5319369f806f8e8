// The process's start on Linux: closed standard descriptors given /dev/null, before anything opens
// a file, and the allocator's trim and mmap thresholds raised once, before the window system and
// OpenGL are loaded. Windows needs neither (measured under Wine, a steady repaint of the Windows
// program takes no page faults; its standard handles are the system's), so this file is Linux only.
#include <malloc.h>

#include "StandardDescriptors.h"
#include "ProcessStart.h"

namespace {

// NOTE: while it draws a frame of 32,767 line strips, Mesa's llvmpipe grows the main thread's heap
// by about 4.4 MiB (some 22 brk calls) and takes one buffer of 520 KiB, which glibc's dynamic
// threshold sends to mmap; it frees all of it once the frame is done. With glibc's defaults that
// free trims the heap's top back with brk and unmaps the buffer, and the next frame faults the
// same pages in again: about 1,280 minor faults a repaint. With both thresholds raised the pages
// stay in the heap from one frame to the next.
const int MmapThreshold = 32 * 1024 * 1024;  // glibc's largest: blocks up to this come from the heap
const int TrimThreshold = 64 * 1024 * 1024;  // free space at the top of the heap that stays

// Keeps the memory the OpenGL driver frees at the end of a frame in the heap, ready for the next
// frame, instead of returning it to the system and faulting it back in on every paint.
void KeepFrameMemoryInHeap() {
    // NOTE: set before any thread starts and before the driver is loaded, so every allocation the
    // driver makes sees them. A refusal is not reported: it costs only speed, and allocators that
    // replace glibc's (the sanitizers', valgrind's) may refuse it.
    mallopt(M_MMAP_THRESHOLD, MmapThreshold);
    mallopt(M_TRIM_THRESHOLD, TrimThreshold);
}

}  // namespace

void PrepareProcess() {
    OpenClosedStandardDescriptors();
    KeepFrameMemoryInHeap();
}
