// The system's error codes on Windows as a failure line gives them.
#pragma once

#include <string>

// "error N: text" for a code of GetLastError, the text being the system's own for it ("error N"
// alone when the system has none).
std::string SystemErrorDetail(unsigned long error);
