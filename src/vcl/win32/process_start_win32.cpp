// The process's start on Windows: nothing to prepare. The standard handles are the system's (null
// ones are told apart where a line is written), and the heap needs no setting for painting.
#include "ProcessStart.h"

void PrepareProcess() {}
