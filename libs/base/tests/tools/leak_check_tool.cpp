// A test tool: loads the thread-local module (thread_local_module.cpp) and has glibc put the
// calling thread's block of it 16 bytes past a page start, where the leak checker's record
// of such blocks, when it keeps one, reads a block start that is no address; then exits and
// leaves the leak check to the sanitizer's runtime.
//
//   brevanto_leak_check_tool MODULE keep|lose
//
// Prints "block at N past a page start" (N the block's offset in its page: 16 in the
// sanitizer build, whose allocator hands out blocks of one size slot after slot, which the
// plain build's need not). With "lose" a heap block is left unreferenced: a leak the check
// must report. Exits 0 (the leak check's report and status aside); 2 when the module cannot
// be loaded or the arguments are wrong.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The pads are the size of the module's block (five pointers), so that the allocator hands
// them out from the slots the block takes next.
constexpr std::size_t kPadSize = 5 * sizeof(void*);
constexpr int kMostPads = 4096;
constexpr std::uintptr_t kPage = 4096;

// Kept for the process's life, so that no pad is freed or left out by the compiler.
void* pads[kMostPads];

// Where a fresh block's only pointer is dropped, in a frame of its own that is gone by the
// check.
void* volatile lost_block;
[[gnu::noinline]] void lose_a_block() {
  lost_block = std::malloc(555);
  lost_block = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "keep") != 0 && std::strcmp(argv[2], "lose") != 0)) {
    std::fprintf(stderr, "usage: brevanto_leak_check_tool MODULE keep|lose\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto* touch = reinterpret_cast<void* (*)()>(dlsym(module, "brevanto_thread_local_touch"));
  if (touch == nullptr) {
    std::fprintf(stderr, "the module has no brevanto_thread_local_touch\n");
    return 2;
  }
  // Pads until the slot after the last one starts 16 bytes past a page start: blocks of one
  // size come one slot after the other, so the next, the module's block, takes that slot.
  for (int i = 1; i < kMostPads; ++i) {
    pads[i] = std::malloc(kPadSize);
    const auto at = reinterpret_cast<std::uintptr_t>(pads[i]);
    const auto before = reinterpret_cast<std::uintptr_t>(pads[i - 1]);
    if (before != 0 && at > before && at - before < kPage && (at + (at - before)) % kPage == 16)
      break;
  }
  const auto block = reinterpret_cast<std::uintptr_t>(touch());
  std::printf("block at %ju past a page start\n", static_cast<std::uintmax_t>(block % kPage));
  std::fflush(stdout);
  if (std::strcmp(argv[2], "lose") == 0) lose_a_block();
  return 0;
}
