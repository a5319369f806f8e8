// Test support for running the real program on a private X server: the server and the program as
// child processes (process.h), an Xlib client that finds and drives its window and reads back its
// pixels (x_client.h), PNG files of what it read (image.h), an independently computed picture of
// the tree (reference_tree.h) and the frame compared with it (frame_comparison.h).
#pragma once

#include "frame_comparison.h"
#include "image.h"
#include "process.h"
#include "reference_tree.h"
#include "x_client.h"
