// File › Save's writer (services::write_atomic): the store's atomic writer, so a file keeps
// its mode and its link; its errors name the file and say the original is intact; and the
// hidden temporary files of saves killed before their rename go with the next save of the
// path and at the next start, whatever moment the kill came at.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "format/store/atomic_file.hpp"
#include "io/export.hpp"
#include "shell/services/document_io.hpp"
#include "shell/services/services.hpp"

namespace brevanto {
namespace save_file_test {

namespace fs = std::filesystem;
namespace services = shell::services;

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The names in the folder other than the listed ones.
std::vector<std::string> others(const fs::path& dir, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

// The id of a process that has ended (started, waited for).
pid_t ended_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// The real file system with writes cut into pieces of at most 4 KiB, so that a save takes
// many calls; call number `stop_at` (counted from 1) first writes one byte to `signal_fd`,
// then waits to be killed: the kill lands exactly there.
class StoppingFs final : public AtomicFs {
 public:
  StoppingFs(std::size_t stop_at, int signal_fd) : stop_at_(stop_at), signal_fd_(signal_fd) {}
  int openat(int dirfd, const char* path, int flags, mode_t mode) const override {
    hit();
    return real_.openat(dirfd, path, flags, mode);
  }
  ssize_t write(int fd, const void* data, std::size_t size) const override {
    hit();
    return real_.write(fd, data, std::min<std::size_t>(size, 4096));
  }
  int fsync(int fd) const override {
    hit();
    return real_.fsync(fd);
  }
  int fchown(int fd, uid_t owner, gid_t group) const override {
    hit();
    return real_.fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) const override {
    hit();
    return real_.fchmod(fd, mode);
  }
  int fstatat(int dirfd, const char* path, struct stat* out, int flags) const override {
    hit();
    return real_.fstatat(dirfd, path, out, flags);
  }
  int mkdirat(int dirfd, const char* path, mode_t mode) const override {
    hit();
    return real_.mkdirat(dirfd, path, mode);
  }
  int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const override {
    hit();
    return real_.renameat(from_dirfd, from, to_dirfd, to);
  }
  int unlinkat(int dirfd, const char* path, int flags) const override {
    hit();
    return real_.unlinkat(dirfd, path, flags);
  }
  int close(int fd) const override {
    hit();
    return real_.close(fd);
  }
  std::size_t calls() const { return calls_; }

 private:
  void hit() const {
    if (++calls_ != stop_at_) return;
    (void)!::write(signal_fd_, "k", 1);
    for (;;) ::pause();
  }
  RealFs real_;
  std::size_t stop_at_;
  int signal_fd_;
  mutable std::size_t calls_ = 0;
};

// The real file system whose writes find the disk full.
class FullDiskFs final : public AtomicFs {
 public:
  int openat(int dirfd, const char* path, int flags, mode_t mode) const override {
    return real_.openat(dirfd, path, flags, mode);
  }
  ssize_t write(int, const void*, std::size_t) const override {
    errno = ENOSPC;
    return -1;
  }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t owner, gid_t group) const override { return real_.fchown(fd, owner, group); }
  int fchmod(int fd, mode_t mode) const override { return real_.fchmod(fd, mode); }
  int fstatat(int dirfd, const char* path, struct stat* out, int flags) const override {
    return real_.fstatat(dirfd, path, out, flags);
  }
  int mkdirat(int dirfd, const char* path, mode_t mode) const override { return real_.mkdirat(dirfd, path, mode); }
  int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const override {
    return real_.renameat(from_dirfd, from, to_dirfd, to);
  }
  int unlinkat(int dirfd, const char* path, int flags) const override { return real_.unlinkat(dirfd, path, flags); }
  int close(int fd) const override { return real_.close(fd); }

 private:
  RealFs real_;
};

TEST(SaveFile, APrivateFileKeepsItsModeAndALinkStaysALink) {
  testing::TempDir dir;
  const fs::path file = dir.path / "private.png";
  put(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(services::write_atomic(file, "new"), std::nullopt);
  EXPECT_EQ(testing::read_file_bytes(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());

  // A document reached through a link: the file behind it gets the bytes, the link stays.
  const fs::path real = dir.path / "real.png";
  const fs::path link = dir.path / "link.png";
  put(real, "old");
  fs::create_symlink(real, link);
  ASSERT_EQ(services::write_atomic(link, "through"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(testing::read_file_bytes(real), "through");
  std::vector<std::string> left = others(dir.path, {"private.png", "real.png", "link.png"});
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(SaveFile, AFailedSaveNamesTheFileAndKeepsTheOriginal) {
  testing::TempDir dir;
  const fs::path file = dir.path / "work.png";
  put(file, "original");
  const shell::ErrorText failed = services::write_atomic_with(FullDiskFs{}, file, "new bytes");
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find(file.string()), std::string::npos) << *failed;
  EXPECT_NE(failed->find("the original file was not changed"), std::string::npos) << *failed;
  EXPECT_EQ(testing::read_file_bytes(file), "original");
  EXPECT_TRUE(others(dir.path, {"work.png"}).empty());
  // A path holding a NUL names no file: refused, nothing written.
  const std::string nul = (dir.path / "a").string() + std::string(1, '\0') + "b";
  EXPECT_EQ(services::write_atomic(nul, "x"), std::optional<std::string>(nul + ": not a file path"));
  EXPECT_TRUE(others(dir.path, {"work.png"}).empty());
}

// A document of two painted 8-bit layers over six tiles.
Document painted_doc() {
  Document d = Document::create("doc", 600, 300, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_pixel_format(d);
  for (std::uint32_t l = 0; l < 2; ++l) {
    Surface s = Surface::create(f);
    std::vector<float> samples(std::size_t{600} * 300 * f.channels());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 7 + l * 13) % 256) / 255.0f;
    s.write_region(Rect{0, 0, 600, 300}, samples);
    d.layers.push_back(Layer::create("Layer " + std::to_string(l), s));
  }
  return d;
}

// A native document is written into the temporary file while it is encoded: the file is
// the export's bytes, the save claimed it before the replace, and a save cancelled before
// the claim, or one whose writes find the disk full, leaves the original whole.
TEST(SaveFile, ANativeSaveWritesTheExportsBytesAndACancelKeepsTheOriginal) {
  testing::TempDir dir;
  const fs::path file = dir.path / "doc.qvelt";
  const Document doc = painted_doc();
  ASSERT_TRUE(io::streams(file.string(), io::ExportOptions{}));
  EXPECT_FALSE(io::streams((dir.path / "doc.png").string(), io::ExportOptions{}));
  put(file, "original");
  {
    JobCtx ctx;
    ctx.cancel();
    std::atomic<std::uint8_t> phase{services::kSavePreparing};
    const auto r = services::save_file(doc, file.string(), io::ExportOptions{}, ctx, phase);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_EQ(phase.load(), services::kSavePreparing);
  }
  {
    JobCtx ctx;
    std::atomic<std::uint8_t> phase{services::kSaveCancelled};
    const auto r = services::save_file(doc, file.string(), io::ExportOptions{}, ctx, phase);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cancelled");
  }
  EXPECT_EQ(testing::read_file_bytes(file), "original");
  EXPECT_TRUE(others(dir.path, {"doc.qvelt"}).empty());

  // The disk full at the first write.
  const shell::ErrorText full = services::write_atomic_stream_with(FullDiskFs{}, file, [&](ByteWriter out) -> IoStatus {
    auto made = io::export_to(doc, file.string(), io::ExportOptions{}, out);
    if (!made) return std::unexpected(IoError::with_message(IoKind::Other, made.error().message()));
    return {};
  });
  ASSERT_TRUE(full);
  EXPECT_NE(full->find("the disk is full"), std::string::npos) << *full;
  EXPECT_NE(full->find("the original file was not changed"), std::string::npos) << *full;
  EXPECT_EQ(testing::read_file_bytes(file), "original");
  EXPECT_TRUE(others(dir.path, {"doc.qvelt"}).empty());

  JobCtx ctx;
  std::atomic<std::uint8_t> phase{services::kSavePreparing};
  const auto saved = services::save_file(doc, file.string(), io::ExportOptions{}, ctx, phase);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(phase.load(), services::kSaveWriting);
  auto want = io::export_(doc, file.string(), io::ExportOptions{});
  ASSERT_TRUE(want.has_value());
  const std::string got = testing::read_file_bytes(file);
  EXPECT_TRUE(got == std::string(want->bytes.begin(), want->bytes.end())) << got.size() << " bytes";
  EXPECT_TRUE(others(dir.path, {"doc.qvelt"}).empty());
}

TEST(SaveFile, TheNextSaveAndTheNextStartRemoveWhatKilledSavesLeft) {
  testing::TempDir dir;
  const fs::path file = dir.path / "work.png";
  const fs::path other = dir.path / "other.png";
  put(file, "v1");
  const std::string dead = std::to_string(ended_pid());
  const std::string running = std::to_string(::getppid());
  const std::string dead_temp = ".work.png." + dead + "-3.qvsave.tmp";
  const std::string live_temp = ".work.png." + running + "-1.qvsave.tmp";
  const std::string other_temp = ".other.png." + dead + "-1.qvsave.tmp";
  for (const std::string& name : {dead_temp, live_temp, other_temp}) put(dir.path / name, "part");
  // The next save of the path removes the files of its dead savers only.
  ASSERT_EQ(services::write_atomic(file, "v2"), std::nullopt);
  EXPECT_EQ(testing::read_file_bytes(file), "v2");
  EXPECT_FALSE(fs::exists(dir.path / dead_temp));
  EXPECT_TRUE(fs::exists(dir.path / live_temp)) << "a running process's file was removed";
  EXPECT_TRUE(fs::exists(dir.path / other_temp)) << "another file's was removed";
  // The start-up's sweep of the recent files removes the other path's.
  EXPECT_EQ(services::remove_stale_save_temps({other.string(), std::string("a\0b", 3), ""}), 1u);
  EXPECT_FALSE(fs::exists(dir.path / other_temp));
  EXPECT_TRUE(fs::exists(dir.path / live_temp));
}

// Saves of a file killed (SIGKILL) at every kind of moment: each child stops at a chosen
// system call of its save and says so, and is killed there. The file is always the old or
// the new bytes, and after the next start's sweep no temporary file is left.
TEST(SaveFile, KilledSavesLeaveNoTemporaryFileAfterTheNextStart) {
  testing::TempDir dir;
  const fs::path file = dir.path / "work.png";
  const std::string old_bytes(50000, 'o');
  const std::string new_bytes(60000, 'n');
  // How many calls a whole save makes, so that the stops cover all of them.
  put(file, old_bytes);
  std::size_t calls = 0;
  {
    StoppingFs counting(0, -1);
    ASSERT_EQ(services::write_atomic_with(counting, file, new_bytes), std::nullopt);
    calls = counting.calls();
  }
  ASSERT_GT(calls, 10u);
  const std::size_t trials = testing::scaled(400, 40);
  std::mt19937_64 rng(0x5a7e);
  std::size_t killed_with_temp = 0;
  put(file, old_bytes);
  for (std::size_t t = 0; t < trials; ++t) {
    SCOPED_TRACE(::testing::Message() << "trial " << t);
    const std::size_t stop_at = 1 + rng() % calls;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const bool write_new = rng() % 2 == 0;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      const StoppingFs stopping(stop_at, ready[1]);
      const bool ok = !services::write_atomic_with(stopping, file, write_new ? new_bytes : old_bytes);
      ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    char c = 0;
    const bool stopped = ::read(ready[0], &c, 1) == 1;  // the child is at its kill point
    ::close(ready[0]);
    if (stopped) ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(stopped ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string now = testing::read_file_bytes(file);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << now.size() << " other bytes";
    killed_with_temp += !others(dir.path, {"work.png"}).empty();
  }
  RecordProperty("kills that left a temporary file", static_cast<int>(killed_with_temp));
  EXPECT_GT(killed_with_temp, 0u) << "no kill landed between the temporary file and the rename";
  // The next start.
  (void)services::remove_stale_save_temps({file.string()});
  const std::vector<std::string> left = others(dir.path, {"work.png"});
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
}

}  // namespace save_file_test
}  // namespace brevanto
