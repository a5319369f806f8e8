// What the class library does to the process first, at Initialize, before it reads the command
// line or connects to a window system: one definition per platform.
#pragma once

// On Linux: the standard descriptors made safe, then the heap set up for painting.
void PrepareProcess();
