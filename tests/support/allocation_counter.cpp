/*
 * Replaces the global new and delete operators so that a test can count the allocations a stretch
 * of code makes. The forms of new end in counted_alloc, which adds to a per-thread counter while
 * that thread is armed. An AllocationScope arms its thread, remembers the counter's value and
 * reports the difference. Direct calls to malloc are not seen, nor are allocations on other
 * threads.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

namespace {

// Plain thread-locals without destructors: safe to touch from operator new
// at any point of a thread's life.
thread_local bool t_armed = false;
// Never reset; scopes subtract their starting value instead, which lets them nest.
thread_local std::size_t t_count = 0;

// Counts the request before trying it, so a failed one counts too. Returns null on failure and
// leaves it to the caller to throw or not.
void* counted_alloc(std::size_t size, std::size_t align) {
    if (t_armed) {
        ++t_count;
    }
    // operator new must not return null for a zero size, which malloc(0) may do.
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
#ifdef _WIN32
        p = _aligned_malloc(size, align);
#else
        // For 100 bytes aligned to 64, (100 + 63) / 64 * 64 gives 128.
        const std::size_t rounded = (size + align - 1) / align * align;
        p = std::aligned_alloc(align, rounded);
#endif
    }
    return p;
}

void* throwing_alloc(std::size_t size, std::size_t align) {
    void* p = counted_alloc(size, align);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Memory from _aligned_malloc must go back through _aligned_free, while aligned_alloc pairs with
// plain free.
void aligned_free(void* p) noexcept {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

namespace sorn::test {

AllocationScope::AllocationScope() : start_(t_count), was_armed_(t_armed) {
    t_armed = true;
}

AllocationScope::~AllocationScope() {
    // Restoring the old value rather than clearing it keeps an outer scope counting after an inner
    // one ends.
    t_armed = was_armed_;
}

std::size_t AllocationScope::count() const {
    // Starting at 7 with the counter now at 10 gives 3, inner scopes' allocations included. Read
    // it on the thread that made the scope.
    return t_count - start_;
}

std::size_t counted_allocations() {
    return t_count;
}

}  // namespace sorn::test

// Replacements of every global allocation function.
void* operator new(std::size_t size) {
    // Alignment 0 selects the malloc branch, which the plain delete forms match with free.
    return throwing_alloc(size, 0);
}
void* operator new[](std::size_t size) {
    return throwing_alloc(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Null passes straight to the caller, as the nothrow forms promise.
    return counted_alloc(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return throwing_alloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return throwing_alloc(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(align));
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    // The size is not needed, as the heap keeps its own record.
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    // The nothrow forms of delete run when a constructor throws inside a nothrow new expression.
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    aligned_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    aligned_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    aligned_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    aligned_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    aligned_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    aligned_free(p);
}
