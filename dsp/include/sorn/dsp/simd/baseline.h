#pragma once
// The instruction set every Sorn build may assume: SSE2, the base of both
// targets (x86-64 Linux and x86-64 Windows). The vector paths are written for
// it alone; a build without it stops here rather than compile paths no build
// has ever run. Wider sets (AVX) are chosen at run time, in kernels of their
// own files.

#if !defined(__SSE2__)
#error "Sorn's DSP needs SSE2 (x86-64): build for an x86-64 target"
#endif

#include <emmintrin.h>
