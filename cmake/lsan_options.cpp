// The leak checker's defaults for every executable built with AddressSanitizer (the test
// executables, the program and the helper programs the tests start), so that each runs clean
// without extra environment. The test objects are compiled once for the plain and the
// sanitizer executables; the plain one never calls this.
//
// intercept_tls_get_addr=0: the checker's own record of the thread-local blocks that
// libraries loaded at run time allocate per thread (the GL driver, and the LLVM it loads)
// can hold a block start that is no address at all: for a block that glibc placed on the
// heap 16 bytes past a page boundary the checker takes the 16 bytes before it, the
// allocator's own chunk header, for a glibc block header and reads a "start" from it. The
// check at exit then faults while scanning it ("Tracer caught signal 11: addr=0xd618",
// "LeakSanitizer has encountered a fatal error", exit status 1) after everything else has
// passed, depending on where the heap happens to place the blocks. Without that record
// nothing is missed: glibc allocates those blocks on the heap from its loader, whose
// allocations the checker treats as reachable and scans.
//
// suppressions: what system libraries keep for the process's life (the executable's
// lsan.supp), where it has one.
extern "C" const char* __lsan_default_options() {
  return "intercept_tls_get_addr=0"
#ifdef BREVANTO_LSAN_SUPPRESSIONS
         ":suppressions=" BREVANTO_LSAN_SUPPRESSIONS
#endif
      ;
}
