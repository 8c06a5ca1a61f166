// BREVANTO_CPU_CLONES: compiles a hot kernel twice, for AVX2 machines and for the rest,
// and lets the loader pick one (an ifunc), so the binary stays portable. The kernels it
// marks do the same IEEE operations in the same order in both forms (no contraction into
// fused multiply-adds), so both give the same bits.
//
// BREVANTO_CPU_CLONES_TEMPLATE marks a function template the same way where the compiler
// can: GCC clones every instance, clang refuses clones of templates, so its builds
// compile them once, for the baseline (same bits, only slower).
//
// Off under ThreadSanitizer: its runtime is not yet set up when the loader runs the
// resolvers, and an instrumented resolver crashes the program before main.
#pragma once

#include "base/sanitizers.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(BREVANTO_THREAD_SANITIZER)
#define BREVANTO_CPU_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BREVANTO_CPU_CLONES
#endif

#if defined(__clang__)
#define BREVANTO_CPU_CLONES_TEMPLATE
#else
#define BREVANTO_CPU_CLONES_TEMPLATE BREVANTO_CPU_CLONES
#endif
