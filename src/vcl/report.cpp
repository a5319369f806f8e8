// One line on stderr for each failure, as Report.h says.
#include "vcl/Report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "vcl/Identity.h"

namespace {

// The calls whose failure has been told.
std::set<std::string>& ReportedCalls() {
    static std::set<std::string> calls;
    return calls;
}

}  // namespace

void ReportFailure(const char* call, const char* reason, const char* detail) {
    if (!ReportedCalls().insert(call).second) return;
    if (detail != nullptr && detail[0] != '\0')
        std::fprintf(stderr, "%s: %s failed: %s (%s)\n", ApplicationIdentity.Title, call, reason, detail);
    else
        std::fprintf(stderr, "%s: %s failed: %s\n", ApplicationIdentity.Title, call, reason);
    std::fflush(stderr);
}

void ReportLine(const char* text) {
    std::fprintf(stderr, "%s: %s\n", ApplicationIdentity.Title, text);
    std::fflush(stderr);
}

void ReportFatal(const char* text) {
    ReportLine(text);
    _exit(1);
}
