// Under AddressSanitizer, points the leak checker at the suppressions of a test executable
// (tests/lsan.supp of the library, see brevanto_tests' LSAN), so that the binary runs clean
// without extra environment. The test objects are compiled once for the plain and the
// sanitizer executables; the plain one never calls this.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" BREVANTO_LSAN_SUPPRESSIONS;
}
