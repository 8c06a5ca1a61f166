// BREVANTO_CPU_CLONES: compiles a hot kernel twice, for AVX2 machines and for the rest,
// and lets the loader pick one (an ifunc), so the binary stays portable. The kernels it
// marks do the same IEEE operations in the same order in both forms (no contraction into
// fused multiply-adds), so both give the same bits.
//
// BREVANTO_CPU_CLONES_TEMPLATE marks a function template the same way.
//
// GCC only, which builds the program and the test command's libraries. clang's builds
// (the fuzzing tree of scripts/clang-check; the ThreadSanitizer tree) compile the kernels
// once, for the baseline (same bits, only slower): clang 19 refuses clones of templates, and
// where a clone's body calls an inline function that nothing else in its unit calls
// (std::span's constructors, std::allocator's) it emits the call but not the function, so
// the link fails on the undefined symbol. Off under ThreadSanitizer whatever the compiler:
// its runtime is not yet set up when the loader runs the resolvers, and an instrumented
// resolver crashes the program before main.
#pragma once

#include "base/sanitizers.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(BREVANTO_THREAD_SANITIZER)
#define BREVANTO_CPU_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BREVANTO_CPU_CLONES
#endif

#define BREVANTO_CPU_CLONES_TEMPLATE BREVANTO_CPU_CLONES
