// Text for the Windows calls that take UTF-16 (window names, message boxes): the program's own
// text is UTF-8.
#pragma once

#include <string>

// The UTF-16 form of a UTF-8 string.
std::wstring Widen(const std::string& text);
