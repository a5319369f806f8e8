// The unit tests' view of the world: every OpenGL and Win32 call the program makes, in order,
// with its arguments bit for bit, and the knobs of the fake platform behind them.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "vcl/Forms.h"

// One call: its name, up to four arguments (floats as their bit patterns, integers sign-extended,
// handles as addresses) and, for the pixel format calls, the descriptor's bytes.
struct RecordedCall {
    std::string_view name;
    std::array<std::uint64_t, 4> args{};
    std::vector<std::uint8_t> bytes{};

    bool operator==(const RecordedCall&) const = default;
};

void PrintTo(const RecordedCall& call, std::ostream* out);

// How each kind of argument is kept.
inline std::uint64_t Arg(float value) { return std::bit_cast<std::uint32_t>(value); }
inline std::uint64_t Arg(int value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }
inline std::uint64_t Arg(unsigned value) { return value; }
inline std::uint64_t Arg(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The calls made since the log was last cleared.
std::vector<RecordedCall>& CallLog();
void Record(RecordedCall call);
// Runs after each call is recorded, while the program is still inside the call.
extern std::function<void(const RecordedCall&)> AfterEachCall;

// The fake platform's fixed handles and choices.
HWND FakeWindow();
HDC FakeDeviceContext();
HGLRC FakeRenderingContext();
constexpr int FakePixelFormat = 7;
// The client size the fake window reports; unset, the form's stored size at 96 dpi.
extern std::optional<TClientSize> FakeClientSize;
