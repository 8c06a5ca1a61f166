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
