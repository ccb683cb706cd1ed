#pragma once
// Loads a built plug-in library the way a host does: dlopen on Linux,
// LoadLibraryW on Windows. Host-level tests use it so the same driver runs
// natively and under Wine.

#include <string>

namespace sorn::test {

class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
    // Why loading failed, for test messages.
    [[nodiscard]] const std::string& error() const { return error_; }
    // The address of an exported symbol (function or data), or null.
    [[nodiscard]] void* symbol(const char* name) const;

    template <typename T>
    [[nodiscard]] T symbol_as(const char* name) const {
        return reinterpret_cast<T>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace sorn::test
