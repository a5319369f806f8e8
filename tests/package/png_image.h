// PNG files read back for the icon checks, with libpng.
#pragma once

#include <optional>
#include <string>

#include "x11_harness.h"

namespace package {

// The picture of a PNG file as 0xRRGGBB pixels (alpha dropped); nothing when it cannot be read.
std::optional<harness::Image> ReadPng(const std::string& path);

}  // namespace package
