// A writer killed at any moment leaves the target whole: the old bytes or the new ones,
// never a mix. Only a hidden temporary file of the killed process may stay behind.
#include "format/store/atomic_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scale.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace atomic_kill_test {

namespace fs = std::filesystem;
using store_test::get_file;
using store_test::pattern;
using store_test::put_file;
using store_test::TempDir;

// The real file system with writes cut into pieces of at most 64 KiB, as a slow or remote
// file system may accept them: a write then takes many system calls, and a kill can land
// between any two.
class PieceFs final : public AtomicFs {
 public:
  int openat(int dirfd, const char* path, int flags, mode_t mode) const override {
    return real_.openat(dirfd, path, flags, mode);
  }
  ssize_t write(int fd, const void* data, std::size_t size) const override {
    return real_.write(fd, data, std::min<std::size_t>(size, 64 << 10));
  }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t owner, gid_t group) const override {
    return real_.fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) const override { return real_.fchmod(fd, mode); }
  int fstatat(int dirfd, const char* path, struct stat* out, int flags) const override {
    return real_.fstatat(dirfd, path, out, flags);
  }
  int mkdirat(int dirfd, const char* path, mode_t mode) const override {
    return real_.mkdirat(dirfd, path, mode);
  }
  int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const override {
    return real_.renameat(from_dirfd, from, to_dirfd, to);
  }
  int unlinkat(int dirfd, const char* path, int flags) const override {
    return real_.unlinkat(dirfd, path, flags);
  }
  int close(int fd) const override { return real_.close(fd); }

 private:
  RealFs real_;
};

TEST(AtomicWriteKillTest, AKilledWriterLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const fs::path target = dir.path / "doc.qvelt";
  const std::vector<std::uint8_t> old_bytes = pattern((1 << 19) + 17, 1);
  const std::vector<std::uint8_t> new_bytes = pattern((3 << 18) + 5, 2);

  // How long a whole write takes here: the kills are spread over twice that, since a kill
  // during a flush lands only when the flush is done. The fastest of three writes: a write
  // that a busy machine stalls would spread the kills past the end of every later write.
  std::chrono::microseconds span = std::chrono::microseconds::max();
  for (int timed = 0; timed < 3; ++timed) {
    put_file(target, old_bytes);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(atomic_write_with(PieceFs{}, 0, 0, target, new_bytes).has_value());
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
    ASSERT_EQ(get_file(target), new_bytes);
  }

  const std::size_t trials = brevanto::testing::scaled(200, 100);
  std::mt19937_64 rng(0x5eed);
  std::uniform_int_distribution<std::int64_t> moment(0, span.count() * 2);
  std::size_t old_seen = 0, new_seen = 0, temp_left = 0;
  for (std::size_t t = 0; t < trials; ++t) {
    put_file(target, old_bytes);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "x", 1);
      const bool ok = atomic_write_with(PieceFs{}, 0, 0, target, new_bytes).has_value();
      ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the child is about to write
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    SCOPED_TRACE(::testing::Message() << "trial " << t);
    const auto now = get_file(target);
    const bool is_old = now == old_bytes, is_new = now == new_bytes;
    ASSERT_TRUE(is_old || is_new) << "the target holds " << (now ? now->size() : 0)
                                  << " other bytes";
    old_seen += is_old;
    new_seen += is_new;
    // Anything else in the folder is the killed writer's hidden temporary file, holding a
    // start of the new bytes; after the rename there is none.
    const std::regex temp_name("\\.doc\\.qvelt\\." + std::to_string(pid) + "-\\d+\\.qvsave\\.tmp");
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      if (entry.path() == target) continue;
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(std::regex_match(name, temp_name)) << name;
      ASSERT_TRUE(is_old) << "a temporary file beside the new target";
      const auto part = get_file(entry.path());
      ASSERT_TRUE(part && part->size() <= new_bytes.size() &&
                  std::equal(part->begin(), part->end(), new_bytes.begin()));
      ++temp_left;
      fs::remove(entry.path());
    }
  }
  RecordProperty("old", static_cast<int>(old_seen));
  RecordProperty("new", static_cast<int>(new_seen));
  RecordProperty("temporary files left", static_cast<int>(temp_left));
  // Kills spread over the whole write land before the rename many times.
  EXPECT_GT(old_seen, 0u);

  // A temporary file left behind does not stand in the way of later writes.
  put_file(dir.path / ".doc.qvelt.1-0.qvsave.tmp", {1, 2, 3});
  ASSERT_TRUE(atomic_write_with(RealFs{}, 0, 0, target, old_bytes).has_value());
  EXPECT_EQ(get_file(target), old_bytes);
}

}  // namespace atomic_kill_test
}  // namespace brevanto
