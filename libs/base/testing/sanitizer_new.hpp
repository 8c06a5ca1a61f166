// operator new for the sanitizer test executables. AddressSanitizer's own throwing forms of
// operator new end the process on a refused allocation even when its allocator is told to
// return null (allocator_may_return_null=1), where the language has them throw
// std::bad_alloc; only malloc and the nothrow forms return null. So code that turns a refused
// allocation into an error by catching std::bad_alloc could not be shown doing so under the
// sanitizer. The sanitizer test executables replace the throwing forms with these, which ask
// the runtime's nothrow forms (the same allocation kind, so new/delete mismatches are still
// reported) and throw std::bad_alloc on null. A test then runs its body in a child whose
// allocator refuses one allocation above a bound:
//
//   testing::run_in_sanitizer_child("allocator_may_return_null=1:max_allocation_size_mb=1024");
//
// With the runtime's defaults the nothrow forms end the process with the same report the
// throwing forms would have given, so nothing else changes.
//
// These call the nothrow forms of the sanitizer runtime: in a plain build the C++ library's
// nothrow forms call the throwing ones, which would call these again. A test file that
// replaces operator new itself (to count allocations, say) forwards to these under the
// sanitizer (address_sanitizer_linked()).
#pragma once

#include <cstddef>
#include <new>

namespace brevanto::testing {

inline void* sanitizer_new(std::size_t n, bool array) {
  void* p = array ? ::operator new[](n, std::nothrow) : ::operator new(n, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void* sanitizer_new(std::size_t n, std::align_val_t align, bool array) {
  void* p = array ? ::operator new[](n, align, std::nothrow) : ::operator new(n, align, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace brevanto::testing
