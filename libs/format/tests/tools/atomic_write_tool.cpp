// A test tool: writes one file atomically, for tests that watch or fail its system calls
// from outside (strace).
//
//   brevanto_format_write_tool PATH SIZE SEED [BUNDLE_ROOT]
//
// Writes SIZE bytes of the test pattern SEED to PATH (as a file of the bundle BUNDLE_ROOT
// when given). Exits 0 on success; otherwise prints the error's text and exits 1.
//
//   brevanto_format_write_tool --autosave ROOT KEY REVISION
//
// Autosaves the test document of REVISION into the recovery entry KEY of the folder ROOT:
// writes one byte to standard output once the document is built, just before the request,
// then waits for the save. Exits 0 when it succeeded; otherwise prints its text, exits 1.
//
//   brevanto_format_write_tool --save folder|zip PATH REVISION
//
// Saves the kill test's document of REVISION to PATH as a folder bundle or a ZIP file, as
// the editor saves it: writes one byte to standard output once the document is built, just
// before the save. Exits 0 when it succeeded; otherwise prints the error's text, exits 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "format/autosave/autosave.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/writer.hpp"
#include "format/tests/autosave_test_util.hpp"
#include "format/tests/store_test_util.hpp"

namespace {

int autosave_mode(char** argv) {
  using namespace brevanto;
  const std::uint64_t revision = std::strtoull(argv[4], nullptr, 10);
  auto doc = std::make_shared<const Document>(autosave_doc::at_revision(revision));
  autosave::Autosaver saver(argv[2], argv[3]);
  (void)!::write(STDOUT_FILENO, "r", 1);
  auto queued = saver.request_checked(doc, revision, std::nullopt, {});
  saver.shutdown();
  auto last = saver.last_result();
  const bool ok = queued && last && *last;
  if (!ok) {
    const std::string text = !queued ? queued.error() : last ? last->error() : "no result";
    std::fputs(text.c_str(), stdout);
  }
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

int save_mode(char** argv) {
  using namespace brevanto;
  const std::string form = argv[2];
  const std::filesystem::path path = argv[3];
  const Document doc = autosave_doc::saved_at_revision(std::strtoull(argv[4], nullptr, 10));
  (void)!::write(STDOUT_FILENO, "r", 1);
  std::string error;
  if (form == "folder") {
    store::QveltWriter writer;
    if (auto r = writer.save_dir(doc, path, {}); !r) error = r.error().message();
  } else {
    // Streamed into the atomic replace while the objects compress, as File > Save does.
    store::QveltWriter writer;
    auto r = atomic_write_stream_with(RealFs{}, 0, 0, path, [&](ByteWriter out) -> IoStatus {
      auto saved = writer.save_zip_to(doc, {}, out);
      if (!saved) return std::unexpected(IoError::with_message(IoKind::Other, saved.error().message()));
      return {};
    });
    if (!r) error = r.error().message();
  }
  std::fputs(error.c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(error.empty() ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brevanto;
  if (argc == 5 && std::strcmp(argv[1], "--autosave") == 0) return autosave_mode(argv);
  if (argc == 5 && std::strcmp(argv[1], "--save") == 0) return save_mode(argv);
  if (argc != 4 && argc != 5) {
    std::fputs("usage: brevanto_format_write_tool PATH SIZE SEED [BUNDLE_ROOT]\n", stderr);
    return 2;
  }
  const auto data =
      store_test::pattern(std::strtoull(argv[2], nullptr, 10),
                          static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  const PathScope scope = argc == 5 ? PathScope::bundle(argv[4]) : PathScope::anywhere();
  const IoStatus r = atomic_write_with(RealFs{}, 0, 0, argv[1], data, scope);
  if (!r) std::fputs(r.error().message().c_str(), stdout);
  std::fflush(stdout);
  // Leaves without running the exit handlers: the leak checker of sanitizer builds runs
  // there and cannot work under strace.
  std::_Exit(r ? 0 : 1);
}
