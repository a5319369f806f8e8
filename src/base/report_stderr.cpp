// Where the reporter's lines go on Linux: stderr, which OpenClosedStandardDescriptors makes sure
// is a descriptor of its own (/dev/null when the program was started without one). The unit tests
// on either platform use it too.
#include <cstdio>
#include <string>

#include "Report.h"

void WriteReportLine(const std::string& line, bool) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}
