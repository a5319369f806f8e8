// The choice of window system on Linux.
#include "vcl/forms_linux.h"

TWindowSystem* ConnectWindowSystem() { return ConnectX11(); }
