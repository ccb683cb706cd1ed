/*
 * Reads environment variables and, on Windows, converts between UTF-8 and wide strings. There the
 * name is widened, the wide environment is queried and the result narrowed, so callers see UTF-8
 * only; elsewhere the bytes from getenv pass through unchanged.
 */
#include "environment.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace sorn::framework::detail {

#ifdef _WIN32
std::wstring widen(std::string_view utf8) {
    // MultiByteToWideChar fails on a source length of zero, so empty text returns early.
    if (utf8.empty()) return {};
    // The first call has no output buffer and returns the length needed. The explicit source
    // length means that no terminator is counted.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

std::optional<std::string> environment_variable(const char* name) {
    const wchar_t* value = _wgetenv(widen(name).c_str());
    if (value == nullptr) return std::nullopt;
    return narrow(value);
}
#else
std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer.
    return std::string(value);
}
#endif

}  // namespace sorn::framework::detail
