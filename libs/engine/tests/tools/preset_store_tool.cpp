// A test tool: works on a brush-preset store folder, for tests that watch its system calls
// (strace) or kill it in the middle of a write-back.
//
//   brevanto_preset_store_tool write ROOT NAME TEXT
//
// Writes TEXT as the store file NAME through the folder back end. Exits 0 on success;
// otherwise prints the error and exits 1.
//
//   brevanto_preset_store_tool read ROOT NAME LIMIT
//
// Reads the store file NAME with the limit and prints its size or the error; exits 0.
//
//   brevanto_preset_store_tool sync ROOT ROUND
//
// Opens the store, writes one byte to standard output, then writes back the kill test's
// preset list of ROUND (engine/tests/preset_store_rounds.hpp). Exits 0 when the write-back
// left no message; otherwise prints the messages and exits 1.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/tests/preset_store_rounds.hpp"

using namespace brevanto;

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
    preset_store::DirBackend be(argv[2]);
    const std::string text = argv[4];
    auto r = be.write(argv[3], std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!r) {
      std::printf("%s\n", r.error().c_str());
      return 1;
    }
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "read") == 0) {
    preset_store::DirBackend be(argv[2]);
    auto r = be.read(argv[3], std::stoull(argv[4]));
    std::printf("%s\n", r ? std::to_string(r->size()).c_str() : r.error().c_str());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "sync") == 0) {
    preset_store::Opened o = preset_store::open(std::make_unique<preset_store::DirBackend>(argv[2]));
    auto list = preset_store::rounds::list(std::stoi(argv[3]));
    if (::write(STDOUT_FILENO, "1", 1) != 1) return 2;
    o.store.sync(list);
    for (const std::string& m : o.store.messages) std::printf("%s\n", m.c_str());
    return o.store.messages.empty() ? 0 : 1;
  }
  std::fprintf(stderr, "usage: brevanto_preset_store_tool write ROOT NAME TEXT | read ROOT NAME LIMIT | sync ROOT ROUND\n");
  return 2;
}
