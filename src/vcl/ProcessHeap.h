// How the process's heap is set up for painting on Linux, before the window system and OpenGL
// are loaded. The Linux choice of window system calls it first, whichever backend it takes.
#pragma once

// Keeps the memory the OpenGL driver frees at the end of a frame in the heap, ready for the next
// frame, instead of returning it to the system and faulting it back in on every paint.
void KeepFrameMemoryInHeap();
