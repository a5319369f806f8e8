// The process's X error handlers and the trap around calls that may fail, as XErrorTrap.h says.
#include "XErrorTrap.h"

#include <cstdio>
#include <vector>

#include "Report.h"

namespace {

// NOTE: Xlib's error handlers are process-wide functions with no user data; they reach the trap
// through this.
struct TrapState {
    bool trapping = false;
    bool caught = false;
    XErrorEvent first{};
    std::string firstText;
    bool holding = false;
    std::vector<std::string> held;  // the lines of errors held, in the order they came
};
TrapState Trap;

// The text of an X error, with its request and resource.
std::string ErrorDescription(Display* display, const XErrorEvent* error) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof(text));
    char line[400];
    std::snprintf(line, sizeof line, "%s (request %d.%d, resource 0x%lx)", text, error->request_code, error->minor_code,
                  error->resourceid);
    return line;
}

// Reports a protocol error instead of ending the process; while trapping, keeps the first one.
int OnXError(Display* display, XErrorEvent* error) {
    if (Trap.trapping) {
        if (!Trap.caught) {
            Trap.caught = true;
            Trap.first = *error;
            Trap.firstText = ErrorDescription(display, error);
        }
        return 0;
    }
    if (Trap.holding)
        Trap.held.push_back("X error: " + ErrorDescription(display, error));
    else
        ReportLine("X error: " + ErrorDescription(display, error));
    return 0;
}

// NOTE: Xlib calls this when the server goes away and ends the process if it returns.
int OnXIOError(Display*) { ReportFatal("lost the connection to the X server"); }

}  // namespace

void InstallX11ErrorHandlers() {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
}

void X11HoldErrors(bool hold) { Trap.holding = hold; }

void X11TellHeldErrors() {
    std::vector<std::string> held;
    held.swap(Trap.held);
    for (const std::string& line : held) ReportLine(line);
}

void X11BeginErrorTrap(Display* display) {
    XSync(display, False);
    Trap.trapping = true;
    Trap.caught = false;
    Trap.firstText.clear();
}

std::string X11EndErrorTrap(Display* display, XErrorEvent* first) {
    XSync(display, False);
    Trap.trapping = false;
    if (first != nullptr) *first = Trap.caught ? Trap.first : XErrorEvent{};
    return std::move(Trap.firstText);
}
