// Under AddressSanitizer, points the leak checker at the suppressions of this test
// executable (lsan.supp beside this file), so that the binary runs clean without extra
// environment. The test objects are compiled once for the plain and the sanitizer
// executables; the plain one never calls this.
#if defined(BREVANTO_LSAN_SUPPRESSIONS)
extern "C" const char* __lsan_default_options() { return "suppressions=" BREVANTO_LSAN_SUPPRESSIONS; }
#endif
