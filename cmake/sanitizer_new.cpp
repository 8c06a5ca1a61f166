// The throwing forms of operator new in every sanitizer test executable: a refused
// allocation throws std::bad_alloc where the runtime is told to return null
// (base/testing/sanitizer_new.hpp says why). Linked into those executables only, never into
// a plain one, whose C++ library's nothrow forms call these. The definitions are weak so
// that a test file replacing operator new itself (engine/tests/registry_test.cpp) keeps its
// own; it forwards to the same functions under the sanitizer.
#include <cstddef>
#include <new>

#include "base/testing/sanitizer_new.hpp"

using brevanto::testing::sanitizer_new;

[[gnu::weak]] void* operator new(std::size_t n) { return sanitizer_new(n, false); }
[[gnu::weak]] void* operator new[](std::size_t n) { return sanitizer_new(n, true); }
[[gnu::weak]] void* operator new(std::size_t n, std::align_val_t a) { return sanitizer_new(n, a, false); }
[[gnu::weak]] void* operator new[](std::size_t n, std::align_val_t a) { return sanitizer_new(n, a, true); }
