// The process's X error handling, which the X11 backend and GLX share: Xlib's handlers are
// process-wide, so there is one of each for the process, installed with the connection.
#pragma once

#include <X11/Xlib.h>

#include <string>

// Installs the handlers: a protocol error outside a trap is told in one line and the program goes
// on; a lost connection ends the program with one line and status 1.
void InstallX11ErrorHandlers();

// While held (the X11 backend's message loop holds them), protocol errors outside a trap are kept
// instead of told at once, until X11TellHeldErrors; the loop tells them once it has handled every
// event read before them.
// NOTE: an error on a window another client destroyed (a put-image of Mesa's during a resize)
// follows from the destroy, whose DestroyNotify comes before it: the program's line for the
// destroy is then the only one.
void X11HoldErrors(bool hold);
// Tells the errors held so far, one line each, and forgets them.
void X11TellHeldErrors();

// NOTE: calls that may raise a protocol error (context creation, make-current, window creation)
// are made between these two, so that the error becomes the call's own failure line and not a
// stray report.
void X11BeginErrorTrap(Display* display);
// Ends the trap after a round trip; the text of the first error trapped, empty when none was, and
// that error itself in *first when asked for.
std::string X11EndErrorTrap(Display* display, XErrorEvent* first = nullptr);
