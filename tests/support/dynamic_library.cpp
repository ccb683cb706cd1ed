/*
 * Both halves fill the same two members: the constructor stores either a handle or an error text,
 * symbol() looks addresses up through that handle, and the destructor releases it. Addresses from
 * symbol() must not be used after that.
 */
#include "support/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sorn::test {

#ifdef _WIN32

DynamicLibrary::DynamicLibrary(const std::string& path) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    // The first call only measures: length -1 counts the terminating null, so "a.dll" gives 6. If
    // it returns 0, one null element still leaves a valid empty path.
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    HMODULE module = LoadLibraryW(wide.c_str());
    handle_ = reinterpret_cast<void*>(module);
    if (module == nullptr) {
        error_ = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
    }
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

DynamicLibrary::DynamicLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // Reading dlerror() clears it, so the message is fetched once and kept.
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

#endif

}  // namespace sorn::test
