// std::bit_cast for a standard library that lacks it (emscripten 3.1.6's libc++), from the
// compiler's builtin; put ahead of every test file of the build for node.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
// The object representation of from, read as a To of the same size.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
