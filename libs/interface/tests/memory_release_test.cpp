// Memory a closed document held goes back to the system: the process's resident size
// after a large document closes, read from /proc/self/statm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/json.hpp"
#include "base/sanitizers.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"

namespace brevanto::interface {
namespace {

std::int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(MemoryRelease, AClosedLargeDocumentsPixelsLeaveTheProcess) {
  // The sanitizer's allocator keeps freed memory in quarantine by design: there the test runs
  // in a child whose allocator has none, so that freed blocks go back as they are freed.
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    return;
  }
  Seams seams;
  document_area::install(seams);
  file_open::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  testing::TempDir dir;
  const std::filesystem::path png = dir.path / "noise.png";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "4096x4096", "xc:", "-seed", "3", "+noise", "Random",
                               "PNG32:" + png.string()}).status, 0);
  constexpr std::int64_t kPixels = 4096 * 4096;  // 64 MiB of 8-bit RGBA
  // Twice: the first free of large blocks raises the allocator's threshold for giving
  // blocks their own mapping, so the second document's tiles come from its heaps.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::optional<std::string> failed = file_open::open_path(*app, png.string());
    ASSERT_FALSE(failed.has_value()) << *failed;
    ASSERT_EQ(app->session->docs.size(), 1u);
    const std::int64_t open = resident_bytes();
    ASSERT_TRUE(app->run("file.close", json::Value(json::Object{})));
    ASSERT_TRUE(app->session->docs.empty());
    const std::int64_t closed = resident_bytes();
    EXPECT_LT(closed, open - kPixels * 4 / 2) << "open " << open / 1048576 << " MiB, closed " << closed / 1048576
                                              << " MiB";
  }
}

}  // namespace
}  // namespace brevanto::interface
