// The process's start in a web page: nothing to prepare. The page has no standard descriptors to
// make safe (emscripten gives stdout and stderr to the console), and the heap needs no setting.
#include "ProcessStart.h"

void PrepareProcess() {}
