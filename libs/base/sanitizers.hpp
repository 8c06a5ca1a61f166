// Which sanitizer a translation unit is built with, for g++ and clang alike (g++ defines
// __SANITIZE_*__, clang answers __has_feature): BREVANTO_THREAD_SANITIZER and
// BREVANTO_ADDRESS_SANITIZER are defined to 1 when the sanitizer is on.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define BREVANTO_THREAD_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BREVANTO_ADDRESS_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(BREVANTO_THREAD_SANITIZER)
#define BREVANTO_THREAD_SANITIZER 1
#endif
#if __has_feature(address_sanitizer) && !defined(BREVANTO_ADDRESS_SANITIZER)
#define BREVANTO_ADDRESS_SANITIZER 1
#endif
#endif

namespace brevanto {

// Whether the base library this program links was built with AddressSanitizer. Test code
// is compiled once and linked both with the plain libraries and with their sanitizer
// builds, so its own compile flags say nothing about the libraries it runs against: tests
// whose expectations depend on the sanitizer ask this at run time.
bool address_sanitizer_linked() noexcept;

}  // namespace brevanto
