#pragma once
// Marks a symbol as one of the library's exported entry points.
#if defined(_WIN32)
#define SORN_EXPORT __declspec(dllexport)
#else
#define SORN_EXPORT __attribute__((visibility("default")))
#endif
