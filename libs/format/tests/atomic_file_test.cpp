#include "format/store/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/sanitizers.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "base/testing/scale.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace atomic_file_test {

namespace fs = std::filesystem;
using store_test::get_file;
using store_test::pattern;
using store_test::put_file;
using store_test::TempDir;

constexpr std::string_view kKept = "the original file was not changed";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool starts_with(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

// Every temporary file left anywhere under `dir`.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (ends_with(it->path().filename().string(), ".qvsave.tmp"))
      out.push_back(it->path().string());
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<mode_t>(st.st_mode & 07777) : 0;
}

mode_t current_umask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

IoStatus write_real(const fs::path& p, const std::vector<std::uint8_t>& data,
                    const PathScope& scope = PathScope::anywhere()) {
  return atomic_write_with(RealFs{}, 0, 0, p, data, scope);
}

// ---- A file layer that records every call and fails the ones a rule picks -------------

// One call through the file layer: its name and what it acted on (the path it was given,
// or for a descriptor the path the descriptor was opened with).
struct Call {
  std::string op;
  std::string subject;
};

bool is_temp(const Call& c) {
  return ends_with(c.subject, ".qvsave.tmp");
}

class FaultFs final : public AtomicFs {
 public:
  // Answers the errno value to fail call number `index` with, or 0 to let it through.
  using Rule = std::function<int(const Call&, std::size_t index)>;

  explicit FaultFs(Rule rule = {}) : rule_(std::move(rule)) {}

  const std::vector<Call>& calls() const { return calls_; }
  std::size_t count(std::string_view op, bool temp_only = false) const {
    std::size_t n = 0;
    for (const Call& c : calls_) n += c.op == op && (!temp_only || is_temp(c));
    return n;
  }

  int openat(int dirfd, const char* path, int flags, mode_t mode) const override {
    if (fails({"openat", path})) return -1;
    const int fd = real_.openat(dirfd, path, flags, mode);
    if (fd >= 0) names_[fd] = path;
    return fd;
  }
  ssize_t write(int fd, const void* data, std::size_t size) const override {
    return fails({"write", names_[fd]}) ? -1 : real_.write(fd, data, size);
  }
  int fsync(int fd) const override { return fails({"fsync", names_[fd]}) ? -1 : real_.fsync(fd); }
  int fchown(int fd, uid_t owner, gid_t group) const override {
    return fails({"fchown", names_[fd]}) ? -1 : real_.fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) const override {
    return fails({"fchmod", names_[fd]}) ? -1 : real_.fchmod(fd, mode);
  }
  int fstatat(int dirfd, const char* path, struct stat* out, int flags) const override {
    return fails({"fstatat", path}) ? -1 : real_.fstatat(dirfd, path, out, flags);
  }
  int mkdirat(int dirfd, const char* path, mode_t mode) const override {
    return fails({"mkdirat", path}) ? -1 : real_.mkdirat(dirfd, path, mode);
  }
  int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const override {
    return fails({"renameat", from}) ? -1 : real_.renameat(from_dirfd, from, to_dirfd, to);
  }
  int unlinkat(int dirfd, const char* path, int flags) const override {
    return fails({"unlinkat", path}) ? -1 : real_.unlinkat(dirfd, path, flags);
  }
  // Like the system's close, a failing close still releases the descriptor.
  int close(int fd) const override {
    const std::string name = names_[fd];
    names_.erase(fd);
    const bool failed = fails({"close", name});
    const int code = errno;
    const int r = real_.close(fd);
    if (failed) {
      errno = code;
      return -1;
    }
    return r;
  }

 private:
  bool fails(Call c) const {
    const std::size_t index = calls_.size();
    calls_.push_back(c);
    const int code = rule_ ? rule_(calls_.back(), index) : 0;
    if (code == 0) return false;
    errno = code;
    return true;
  }

  RealFs real_;
  Rule rule_;
  mutable std::vector<Call> calls_;
  mutable std::map<int, std::string> names_;
};

// Fails the first call that `pick` accepts with `code`.
FaultFs::Rule fail_first(std::function<bool(const Call&)> pick, int code) {
  auto done = std::make_shared<bool>(false);
  return [=](const Call& c, std::size_t) {
    if (*done || !pick(c)) return 0;
    *done = true;
    return code;
  };
}

// ---- Writes that succeed ---------------------------------------------------------------

TEST(AtomicWriteTest, CreatesReplacesAndKeepsLinks) {
  const mode_t fresh_mode = 0666 & ~current_umask();
  struct Row {
    const char* name;
    // Prepares the folder; returns the path to write.
    std::function<fs::path(const fs::path&)> setup;
    // Checks the folder after writing `data` to the path.
    std::function<void(const fs::path&, const std::vector<std::uint8_t>&)> check;
  };
  const std::vector<std::uint8_t> old_bytes = pattern(5000, 1);
  const Row rows[] = {
      {"missing folders are created",
       [](const fs::path& d) { return d / "a" / "b" / "c" / "doc.qvelt"; },
       [&](const fs::path& d, const std::vector<std::uint8_t>& data) {
         EXPECT_EQ(get_file(d / "a/b/c/doc.qvelt"), data);
         EXPECT_EQ(mode_of(d / "a/b/c/doc.qvelt"), fresh_mode);
       }},
      {"an existing file is replaced, not written in place",
       [&](const fs::path& d) {
         put_file(d / "doc.qvelt", old_bytes);
         fs::create_hard_link(d / "doc.qvelt", d / "other-name");
         return d / "doc.qvelt";
       },
       [&](const fs::path& d, const std::vector<std::uint8_t>& data) {
         EXPECT_EQ(get_file(d / "doc.qvelt"), data);
         // A second name of the old file still sees the old bytes: the new ones went to
         // another file that took the name.
         EXPECT_EQ(get_file(d / "other-name"), old_bytes);
       }},
      {"a link is written through and stays a link",
       [&](const fs::path& d) {
         fs::create_directory(d / "real");
         put_file(d / "real/doc.qvelt", old_bytes);
         fs::create_symlink("real/doc.qvelt", d / "link.qvelt");
         return d / "link.qvelt";
       },
       [&](const fs::path& d, const std::vector<std::uint8_t>& data) {
         EXPECT_TRUE(fs::is_symlink(d / "link.qvelt"));
         EXPECT_EQ(fs::read_symlink(d / "link.qvelt"), "real/doc.qvelt");
         EXPECT_EQ(get_file(d / "real/doc.qvelt"), data);
         EXPECT_TRUE(leftovers(d).empty());
       }},
      {"a dangling link is replaced by the file",
       [](const fs::path& d) {
         fs::create_symlink("nowhere/doc.qvelt", d / "link.qvelt");
         return d / "link.qvelt";
       },
       [&](const fs::path& d, const std::vector<std::uint8_t>& data) {
         EXPECT_FALSE(fs::is_symlink(d / "link.qvelt"));
         EXPECT_EQ(get_file(d / "link.qvelt"), data);
         EXPECT_FALSE(fs::exists(d / "nowhere"));
       }},
      {"repeated separators and inner dots",
       [](const fs::path& d) {
         fs::create_directory(d / "x");
         return fs::path(d.string() + "//x/./doc.qvelt");
       },
       [&](const fs::path& d, const std::vector<std::uint8_t>& data) {
         EXPECT_EQ(get_file(d / "x/doc.qvelt"), data);
       }},
      {"an empty file",
       [&](const fs::path& d) {
         put_file(d / "doc.qvelt", old_bytes);
         return d / "doc.qvelt";
       },
       [](const fs::path& d, const std::vector<std::uint8_t>&) {
         EXPECT_EQ(get_file(d / "doc.qvelt"), std::vector<std::uint8_t>{});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path p = row.setup(dir.path);
    const std::vector<std::uint8_t> data = std::string_view(row.name) == "an empty file"
                                               ? std::vector<std::uint8_t>{}
                                               : pattern(70000, 2);
    const IoStatus r = write_real(p, data);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    row.check(dir.path, data);
    EXPECT_TRUE(leftovers(dir.path).empty());
  }
}

TEST(AtomicWriteTest, PathsWithoutAFileNameTouchNothing) {
  TempDir dir;
  const std::string d = dir.path.string();
  const std::string paths[] = {
      "", "/", "//", ".", "./", "..", d + "/..", d + "/new/..", d + "/new/../.."};
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    FaultFs layer;
    const IoStatus r = atomic_write_with(layer, 0, 0, p, pattern(10, 3));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), IoKind::InvalidInput);
    EXPECT_EQ(r.error().message(), p + ": not a file path");
    EXPECT_TRUE(layer.calls().empty());
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(AtomicWriteTest, PermissionBitsCarryOver) {
  const mode_t modes[] = {0600, 0640, 0604, 0755, 0444, 0700, 02750, 04711, 01777};
  for (const mode_t m : modes) {
    SCOPED_TRACE(m);
    TempDir dir;
    const fs::path p = dir.path / "prefs.json";
    put_file(p, pattern(100, 4));
    ASSERT_EQ(::chmod(p.c_str(), m), 0);
    ASSERT_TRUE(write_real(p, pattern(200, 5)).has_value());
    EXPECT_EQ(mode_of(p), m);
    EXPECT_EQ(get_file(p), pattern(200, 5));
  }
}

TEST(AtomicWriteTest, OwnerCarriesOverWherePermitted) {
  TempDir dir;
  const fs::path p = dir.path / "doc.qvelt";
  put_file(p, pattern(100, 6));
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  if (::geteuid() == 0) {
    // Only the superuser can give a file away; it takes over the old file's owner.
    ASSERT_EQ(::chown(p.c_str(), 4321, 8765), 0);
    ASSERT_TRUE(write_real(p, pattern(100, 7)).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  // Where giving the file away is not permitted, the write goes on and the new file keeps
  // the writer as its owner, with the old permission bits.
  FaultFs layer([](const Call& c, std::size_t) { return c.op == "fchown" ? EPERM : 0; });
  const IoStatus r = atomic_write_with(layer, 0, 0, p, pattern(100, 8));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(layer.count("fchown"), 1u);
  EXPECT_EQ(get_file(p), pattern(100, 8));
  EXPECT_EQ(mode_of(p), 0640u);
}

// ---- Every failing call ----------------------------------------------------------------

// A folder prepared for one write: the path to write, what it held before and its mode.
struct Prepared {
  fs::path path;
  std::optional<std::vector<std::uint8_t>> before;  // none: no file there
  PathScope scope = PathScope::anywhere();
};

struct Scenario {
  const char* name;
  std::function<Prepared(const fs::path&)> setup;
};

const Scenario kScenarios[] = {
    {"an existing file",
     [](const fs::path& d) {
       put_file(d / "doc.qvelt", pattern(3000, 10));
       ::chmod((d / "doc.qvelt").c_str(), 0640);
       return Prepared{d / "doc.qvelt", pattern(3000, 10)};
     }},
    {"a new file",
     [](const fs::path& d) {
       return Prepared{d / "doc.qvelt", std::nullopt};
     }},
    {"an existing file of a bundle",
     [](const fs::path& d) {
       fs::create_directories(d / "b.qvelt/tiles");
       put_file(d / "b.qvelt/tiles/ab.zst", pattern(3000, 11));
       ::chmod((d / "b.qvelt/tiles/ab.zst").c_str(), 0640);
       return Prepared{d / "b.qvelt/tiles/ab.zst", pattern(3000, 11),
                       PathScope::bundle(d / "b.qvelt")};
     }},
    {"a new file in a new folder of a bundle",
     [](const fs::path& d) {
       fs::create_directories(d / "b.qvelt");
       return Prepared{d / "b.qvelt/composite/preview.png", std::nullopt,
                       PathScope::bundle(d / "b.qvelt")};
     }},
};

TEST(AtomicWriteTest, EveryFailingCallLeavesTheOriginalOrSaysTheNewFileIsInPlace) {
  const std::vector<std::uint8_t> data = pattern(20000, 12);
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    // The calls of a write that succeeds.
    std::vector<Call> trace;
    bool replaces = false;
    {
      TempDir dir;
      const Prepared prep = s.setup(dir.path);
      FaultFs layer;
      ASSERT_TRUE(atomic_write_with(layer, 0, 0, prep.path, data, prep.scope).has_value());
      trace = layer.calls();
      replaces = prep.before.has_value();
    }
    std::size_t rename_at = trace.size();
    for (std::size_t i = 0; i < trace.size(); ++i)
      if (trace[i].op == "renameat") rename_at = i;
    ASSERT_LT(rename_at, trace.size());
    std::set<std::string> ops;
    for (const Call& c : trace) ops.insert(c.op);
    for (const char* op : {"openat", "write", "fsync", "close", "renameat"})
      EXPECT_TRUE(ops.count(op)) << op;
    if (replaces) {
      EXPECT_TRUE(ops.count("fchmod"));
      EXPECT_TRUE(ops.count("fchown"));
    }

    for (std::size_t i = 0; i < trace.size(); ++i) {
      for (const int code : {ENOSPC, EACCES, EXDEV}) {
        SCOPED_TRACE(::testing::Message() << "call " << i << " (" << trace[i].op << " "
                                          << trace[i].subject << ") fails with " << code);
        TempDir dir;
        const Prepared prep = s.setup(dir.path);
        FaultFs layer([&](const Call&, std::size_t index) { return index == i ? code : 0; });
        const IoStatus r = atomic_write_with(layer, 0, 0, prep.path, data, prep.scope);
        EXPECT_TRUE(leftovers(dir.path).empty());
        if (trace[i].op == "close" && !is_temp(trace[i])) {
          // Closing a folder changes nothing on disk.
          EXPECT_TRUE(r.has_value());
          EXPECT_EQ(get_file(prep.path), data);
          continue;
        }
        ASSERT_FALSE(r.has_value());
        const std::string text = r.error().message();
        EXPECT_EQ(r.error().kind(), io_kind_of(code));
        if (i > rename_at) {
          // The folder was not flushed: the new file is in place, and the caller hears
          // that it may not survive a power loss.
          EXPECT_TRUE(starts_with(text, "saved " + prep.path.string() + ", but the folder "))
              << text;
          EXPECT_TRUE(ends_with(text,
                                "the new file is in place, but a power loss may still bring back "
                                "the previous version"))
              << text;
          EXPECT_EQ(get_file(prep.path), data);
          continue;
        }
        if (trace[i].op == "mkdirat") {
          EXPECT_TRUE(starts_with(text, "cannot create the folder ")) << text;
        } else {
          EXPECT_TRUE(starts_with(text, "cannot save " + prep.path.string() + ": ") &&
                      ends_with(text, kKept))
              << text;
        }
        EXPECT_EQ(get_file(prep.path), prep.before);
        if (prep.before) {
          EXPECT_EQ(mode_of(prep.path), 0640u);
        }
      }
    }
  }
}

// ---- Writes whose bytes are handed over while they are made --------------------------

// `data` handed over in `pieces` nearly equal pieces (the last may be empty), each piece's
// answer noted; the producer goes on after a refusal, as a careless one would.
struct PieceProducer {
  const std::vector<std::uint8_t>& data;
  std::size_t pieces;
  std::vector<bool> answers;
  std::optional<std::size_t> fail_after;  // fails on its own after this many pieces

  IoStatus operator()(ByteWriter write) {
    const std::size_t step = (data.size() + pieces - 1) / std::max<std::size_t>(1, pieces);
    for (std::size_t k = 0; k < pieces; ++k) {
      if (fail_after && k == *fail_after)
        return std::unexpected(IoError::with_message(IoKind::Other, "cancelled"));
      const std::size_t from = std::min(data.size(), k * step);
      const std::size_t to = std::min(data.size(), from + step);
      answers.push_back(write(std::span<const std::uint8_t>(data).subspan(from, to - from)));
    }
    return {};
  }
};

IoStatus write_streamed(const AtomicFs& layer, const Prepared& prep, PieceProducer& producer) {
  return atomic_write_stream_with(layer, 0, 0, prep.path,
                                  [&](ByteWriter w) { return producer(w); }, prep.scope);
}

TEST(AtomicStreamTest, PiecesMakeTheSameFileWithTheSameCallsButTheWrites) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{20000}}) {
    for (const std::size_t pieces : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
      for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(::testing::Message() << s.name << ", " << size << " bytes in " << pieces);
        const std::vector<std::uint8_t> data = pattern(size, 21);
        // The calls with the test folder's name taken out.
        auto without_writes = [](const std::vector<Call>& calls, const fs::path& folder) {
          std::vector<std::string> out;
          for (const Call& c : calls) {
            if (c.op == "write") continue;
            std::string subject = is_temp(c) ? "<temp>" : c.subject;
            if (starts_with(subject, folder.string())) subject = "<dir>" + subject.substr(folder.string().size());
            out.push_back(c.op + " " + subject);
          }
          return out;
        };
        std::vector<std::string> one_write;
        {
          TempDir dir;
          const Prepared prep = s.setup(dir.path);
          FaultFs layer;
          ASSERT_TRUE(atomic_write_with(layer, 0, 0, prep.path, data, prep.scope).has_value());
          one_write = without_writes(layer.calls(), dir.path);
        }
        TempDir dir;
        const Prepared prep = s.setup(dir.path);
        FaultFs layer;
        PieceProducer producer{data, pieces, {}, {}};
        const IoStatus r = write_streamed(layer, prep, producer);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(get_file(prep.path), data);
        EXPECT_TRUE(leftovers(dir.path).empty());
        EXPECT_EQ(std::count(producer.answers.begin(), producer.answers.end(), false), 0);
        // Apart from the writes (one per non-empty piece), the very same calls in order:
        // the file is flushed once, after its last byte, then renamed, then the folder.
        const std::vector<Call> streamed = layer.calls();
        EXPECT_EQ(without_writes(streamed, dir.path), one_write);
        const std::size_t nonempty = size == 0 ? 0 : std::min(pieces, size);
        EXPECT_EQ(layer.count("write"), nonempty);
        std::size_t last_write = 0, flush = 0;
        for (std::size_t i = 0; i < streamed.size(); ++i) {
          if (streamed[i].op == "write") last_write = i;
          if (streamed[i].op == "fsync" && is_temp(streamed[i]) && flush == 0) flush = i;
        }
        if (nonempty > 0) EXPECT_LT(last_write, flush);
      }
    }
  }
}

TEST(AtomicStreamTest, AWriteFailingMidwayLeavesTheOriginalAndRefusesTheRest) {
  const std::vector<std::uint8_t> data = pattern(20000, 22);
  for (const Scenario& s : kScenarios) {
    for (const std::size_t failing : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
      for (const int code : {ENOSPC, EIO, EDQUOT}) {
        SCOPED_TRACE(::testing::Message() << s.name << ": write " << failing << " fails with " << code);
        TempDir dir;
        const Prepared prep = s.setup(dir.path);
        auto writes = std::make_shared<std::size_t>(0);
        FaultFs layer([&, writes](const Call& c, std::size_t) {
          if (c.op != "write") return 0;
          return (*writes)++ == failing ? code : 0;
        });
        PieceProducer producer{data, 5, {}, {}};
        const IoStatus r = write_streamed(layer, prep, producer);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), io_kind_of(code));
        const std::string text = r.error().message();
        EXPECT_TRUE(starts_with(text, "cannot save " + prep.path.string() + ": ") && ends_with(text, kKept))
            << text;
        EXPECT_EQ(get_file(prep.path), prep.before);
        EXPECT_TRUE(leftovers(dir.path).empty());
        // The failing piece and every later one are refused, and nothing more is written,
        // flushed or renamed.
        ASSERT_EQ(producer.answers.size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(producer.answers[k], k < failing) << k;
        EXPECT_EQ(layer.count("write"), failing + 1);
        EXPECT_EQ(layer.count("fsync", true), 0u);
        EXPECT_EQ(layer.count("renameat"), 0u);
      }
    }
  }
}

TEST(AtomicStreamTest, AProducerThatFailsLeavesTheOriginalWithItsOwnError) {
  const std::vector<std::uint8_t> data = pattern(20000, 23);
  for (const Scenario& s : kScenarios) {
    for (const std::size_t after : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE(::testing::Message() << s.name << ": fails after " << after << " pieces");
      TempDir dir;
      const Prepared prep = s.setup(dir.path);
      FaultFs layer;
      PieceProducer producer{data, 5, {}, after};
      const IoStatus r = write_streamed(layer, prep, producer);
      ASSERT_FALSE(r.has_value());
      const std::string text = r.error().message();
      EXPECT_NE(text.find("cancelled"), std::string::npos) << text;
      EXPECT_TRUE(ends_with(text, kKept)) << text;
      EXPECT_EQ(get_file(prep.path), prep.before);
      EXPECT_TRUE(leftovers(dir.path).empty());
      EXPECT_EQ(layer.count("write"), after);
      EXPECT_EQ(layer.count("fsync", true), 0u);
      EXPECT_EQ(layer.count("renameat"), 0u);
    }
  }
}

// The real file system, counting the requests to start writing a file out.
class CountingWriteback final : public AtomicFs {
 public:
  int openat(int d, const char* p, int f, mode_t m) const override { return real_.openat(d, p, f, m); }
  ssize_t write(int fd, const void* data, std::size_t size) const override { return real_.write(fd, data, size); }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override { return real_.fstatat(d, p, out, f); }
  int mkdirat(int d, const char* p, mode_t m) const override { return real_.mkdirat(d, p, m); }
  int renameat(int fd, const char* f, int td, const char* t) const override { return real_.renameat(fd, f, td, t); }
  int unlinkat(int d, const char* p, int f) const override { return real_.unlinkat(d, p, f); }
  int close(int fd) const override { return real_.close(fd); }
  int start_writeback(int fd) const override {
    ++starts;
    return real_.start_writeback(fd);
  }
  mutable std::size_t starts = 0;

 private:
  RealFs real_;
};

// A file of many pieces has the system start writing it out every 16 MiB written, before
// the next piece; one piece, however large, is written and flushed without it.
TEST(AtomicStreamTest, ManyPiecesStartTheWritingOutAsTheyGo) {
  const std::vector<std::uint8_t> data = pattern(std::size_t{40} << 20, 24);
  TempDir dir;
  const Prepared prep{dir.path / "big.bin", std::nullopt};
  const CountingWriteback pieces;
  PieceProducer producer{data, 40, {}, {}};
  ASSERT_TRUE(write_streamed(pieces, prep, producer).has_value());
  EXPECT_EQ(pieces.starts, 2u);  // before the 17th and the 33rd MiB
  EXPECT_EQ(get_file(prep.path), data);
  const CountingWriteback whole;
  ASSERT_TRUE(atomic_write_with(whole, 0, 0, prep.path, data).has_value());
  EXPECT_EQ(whole.starts, 0u);
  EXPECT_EQ(get_file(prep.path), data);
}

TEST(AtomicWriteTest, FailureTexts) {
  struct Row {
    const char* op;
    bool temp;  // the call acts on the temporary file (false: on anything but it)
    int code;
    // The text, with {p} for the path and {d} for its folder; empty: the write succeeds.
    std::string want;
  };
  const Row rows[] = {
      {"openat", true, EACCES,
       "cannot save {p}: the folder {d} is not writable (Permission denied (os error 13)); " +
           std::string(kKept)},
      {"openat", true, EROFS,
       "cannot save {p}: the folder {d} is not writable (Read-only file system (os error 30)); " +
           std::string(kKept)},
      {"write", true, ENOSPC,
       "cannot save {p}: the disk is full (No space left on device (os error 28)); " +
           std::string(kKept)},
      // A quota is not a full disk.
      {"write", true, EDQUOT,
       "cannot save {p}: Disk quota exceeded (os error 122); " + std::string(kKept)},
      {"fsync", true, EIO,
       "cannot save {p}: Input/output error (os error 5); " + std::string(kKept)},
      {"close", true, EIO,
       "cannot save {p}: Input/output error (os error 5); " + std::string(kKept)},
      {"fchmod", true, EPERM,
       "cannot save {p}: the new file could not be given the permissions of the old one (Operation "
       "not "
       "permitted (os error 1)); " +
           std::string(kKept)},
      {"fchown", true, EIO,
       "cannot save {p}: the new file could not be given the permissions of the old one "
       "(Input/output "
       "error (os error 5)); " +
           std::string(kKept)},
      {"fstatat", false, EIO,
       "cannot save {p}: Input/output error (os error 5); " + std::string(kKept)},
      {"renameat", true, EXDEV,
       "cannot save {p}: the temporary file is on a different volume than the destination (Invalid "
       "cross-device link (os error 18)); " +
           std::string(kKept)},
      {"renameat", true, EACCES,
       "cannot save {p}: the file is locked or read-only (Permission denied (os error 13)); " +
           std::string(kKept)},
      {"renameat", true, EBUSY,
       "cannot save {p}: Device or resource busy (os error 16); " + std::string(kKept)},
      {"fsync", false, EIO,
       "saved {p}, but the folder {d} could not be flushed to the disk (Input/output error (os "
       "error 5)): the "
       "new file is in place, but a power loss may still bring back the previous version"},
      // A file system that cannot flush folders at all has nothing to flush.
      {"fsync", false, EINVAL, ""},
      {"fchown", true, EPERM, ""},
      // Closing a folder changes nothing on disk.
      {"close", false, EIO, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.op << (row.temp ? " of the temporary file" : "")
                                      << " fails with " << row.code);
    TempDir dir;
    const fs::path p = dir.path / "doc.qvelt";
    put_file(p, pattern(100, 13));
    FaultFs layer(fail_first(
        [&](const Call& c) { return c.op == row.op && is_temp(c) == row.temp; }, row.code));
    const IoStatus r = atomic_write_with(layer, 0, 0, p, pattern(200, 14));
    EXPECT_TRUE(leftovers(dir.path).empty());
    if (row.want.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(get_file(p), pattern(200, 14));
      continue;
    }
    std::string want = row.want;
    for (std::size_t at; (at = want.find("{p}")) != std::string::npos;)
      want.replace(at, 3, p.string());
    for (std::size_t at; (at = want.find("{d}")) != std::string::npos;)
      want.replace(at, 3, dir.path.string());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), want);
    EXPECT_EQ(r.error().kind(), io_kind_of(row.code));
  }
}

TEST(AtomicWriteTest, TakenTemporaryNamesAreSkippedUpToEightTimes) {
  for (const std::size_t taken : {7u, 8u, 20u}) {
    SCOPED_TRACE(taken);
    TempDir dir;
    const fs::path p = dir.path / "doc.qvelt";
    put_file(p, pattern(100, 15));
    std::size_t seen = 0;
    FaultFs layer([&](const Call& c, std::size_t) {
      return c.op == "openat" && is_temp(c) && seen++ < taken ? EEXIST : 0;
    });
    const IoStatus r = atomic_write_with(layer, 0, 0, p, pattern(100, 16));
    std::set<std::string> names;
    for (const Call& c : layer.calls())
      if (c.op == "openat" && is_temp(c)) names.insert(c.subject);
    EXPECT_EQ(layer.count("openat", true), std::min<std::size_t>(taken + 1, 8));
    EXPECT_EQ(names.size(), layer.count("openat", true));  // a new name each time
    EXPECT_EQ(layer.count("unlinkat"), 0u);                // a name that is taken is never removed
    if (taken < 8) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(get_file(p), pattern(100, 16));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), IoKind::AlreadyExists);
      EXPECT_EQ(r.error().message(),
                dir.path.string() + ": could not create a temporary file; " + std::string(kKept));
      EXPECT_EQ(get_file(p), pattern(100, 15));
    }
  }
}

TEST(AtomicWriteTest, RefusedRenamesAreRetriedWithDoublingWaits) {
  struct Row {
    std::uint32_t retries;
    bool succeeds;
    std::size_t renames;
  };
  for (const Row row : {Row{2, true, 3}, Row{5, true, 3}, Row{1, false, 2}, Row{0, false, 1}}) {
    SCOPED_TRACE(row.retries);
    TempDir dir;
    const fs::path p = dir.path / "doc.qvelt";
    put_file(p, pattern(100, 17));
    std::size_t refused = 0;
    FaultFs layer([&](const Call& c, std::size_t) {
      return c.op == "renameat" && refused++ < 2 ? EACCES : 0;
    });
    const auto start = std::chrono::steady_clock::now();
    const IoStatus r = atomic_write_with(layer, 10, row.retries, p, pattern(100, 18));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(layer.count("renameat"), row.renames);
    EXPECT_TRUE(leftovers(dir.path).empty());
    if (row.succeeds) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(get_file(p), pattern(100, 18));
      EXPECT_GE(waited, std::chrono::milliseconds(30));  // 10 ms, then 20 ms
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(),
                "cannot save " + p.string() +
                    ": the file is locked or read-only (Permission denied (os error 13)); " +
                    std::string(kKept));
      EXPECT_EQ(get_file(p), pattern(100, 17));
    }
  }
}

TEST(AtomicWriteTest, ConcurrentWritersEachLeaveAWholeVersion) {
  // Threads replacing one file at once all succeed; the file always ends as one of the
  // versions, whole, and no temporary file stays behind.
  TempDir dir;
  const fs::path p = dir.path / "recovery.json";
  constexpr int kThreads = 6;
  const std::size_t rounds = brevanto::testing::scaled(20, 5);
  std::vector<std::vector<std::uint8_t>> versions;
  for (int t = 0; t < kThreads; ++t) versions.push_back(pattern(30000 + 1000 * t, 100 + t));
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (std::size_t r = 0; r < rounds; ++r)
        if (!write_real(p, versions[t])) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  const auto now = get_file(p);
  EXPECT_NE(std::find(versions.begin(), versions.end(), now), versions.end());
  EXPECT_TRUE(leftovers(dir.path).empty());
}

// ---- Links inside a bundle --------------------------------------------------------------

TEST(AtomicWriteTest, LinksInsideABundleAreRefused) {
  struct Row {
    const char* name;
    // Plants links in the bundle `b` pointing into `outside`; returns the entry to write.
    std::function<std::string(const fs::path& b, const fs::path& outside)> plant;
    std::string link;  // the entry named in the refusal
  };
  const Row rows[] = {
      {"a link in place of an object file",
       [](const fs::path& b, const fs::path& outside) {
         fs::create_directories(b / "tiles");
         fs::create_symlink(outside / "victim", b / "tiles/ab.zst");
         return std::string("tiles/ab.zst");
       },
       "tiles/ab.zst"},
      {"a link in place of the manifest",
       [](const fs::path& b, const fs::path& outside) {
         fs::create_symlink(outside / "victim", b / "manifest.json");
         return std::string("manifest.json");
       },
       "manifest.json"},
      {"a dangling link in place of the manifest",
       [](const fs::path& b, const fs::path& outside) {
         fs::create_symlink(outside / "absent", b / "manifest.json");
         return std::string("manifest.json");
       },
       "manifest.json"},
      {"a link in place of a folder",
       [](const fs::path& b, const fs::path& outside) {
         fs::create_symlink(outside, b / "composite");
         return std::string("composite/preview.png");
       },
       "composite"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path b = dir.path / "doc.qvelt", outside = dir.path / "outside";
    fs::create_directories(b);
    fs::create_directories(outside);
    put_file(outside / "victim", pattern(50, 19));
    put_file(outside / "preview.png", pattern(50, 20));
    const std::string entry = row.plant(b, outside);
    const IoStatus w = write_real(b / entry, pattern(60, 21), PathScope::bundle(b));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().kind(), IoKind::InvalidInput);
    EXPECT_EQ(w.error().message(),
              "cannot save " + (b / entry).string() + ": " + (b / row.link).string() +
                  " is a symbolic link inside the bundle folder " + b.string() +
                  ", and links there are not followed; " + std::string(kKept));
    EXPECT_TRUE(fs::is_symlink(b / row.link));
    EXPECT_EQ(get_file(outside / "victim"), pattern(50, 19));
    EXPECT_EQ(get_file(outside / "preview.png"), pattern(50, 20));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    EXPECT_TRUE(leftovers(dir.path).empty());

    const IoBytes r = read_file_with(b / entry, kReadChunk, PathScope::bundle(b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), IoKind::InvalidInput);
    EXPECT_EQ(r.error().message(), "cannot read " + (b / entry).string() + ": " +
                                       (b / row.link).string() +
                                       " is a symbolic link inside the bundle folder " +
                                       b.string() + ", and links there are not followed");
  }
}

TEST(AtomicWriteTest, BundleRootMayBeReachedThroughALink) {
  TempDir dir;
  fs::create_directories(dir.path / "real.qvelt/tiles");
  fs::create_symlink("real.qvelt", dir.path / "via-link.qvelt");
  const fs::path root = dir.path / "via-link.qvelt";
  const IoStatus w = write_real(root / "tiles/cd.zst", pattern(300, 22), PathScope::bundle(root));
  ASSERT_TRUE(w.has_value()) << w.error().message();
  EXPECT_EQ(get_file(dir.path / "real.qvelt/tiles/cd.zst"), pattern(300, 22));
  const IoBytes r = read_file_with(root / "tiles/cd.zst", kReadChunk, PathScope::bundle(root));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, pattern(300, 22));
}

TEST(AtomicWriteTest, BundlePathsMustLieInsideTheBundle) {
  TempDir dir;
  const fs::path b = dir.path / "doc.qvelt";
  fs::create_directories(b);
  const fs::path paths[] = {dir.path / "elsewhere.json", b, b / "tiles/../../escape.json", b / "..",
                            dir.path / "doc.qvelt2/x"};
  for (const fs::path& p : paths) {
    SCOPED_TRACE(p);
    const IoStatus w = write_real(p, pattern(10, 23), PathScope::bundle(b));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().message(), "cannot save " + p.string() +
                                       ": the path is not a file inside the bundle folder " +
                                       b.string() + "; " + std::string(kKept));
    const IoBytes r = read_file_with(p, kReadChunk, PathScope::bundle(b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "cannot read " + p.string() +
                                       ": the path is not a file inside the bundle folder " +
                                       b.string());
  }
  EXPECT_FALSE(fs::exists(dir.path / "escape.json"));
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere.json"));
}

// ---- Temporary names --------------------------------------------------------------------

TEST(TempNameTest, Format) {
  const std::string pid = std::to_string(::getpid());
  const std::string first = temp_name("photo.qvelt");
  const std::string prefix = ".photo.qvelt." + pid + "-";
  ASSERT_TRUE(starts_with(first, prefix)) << first;
  ASSERT_TRUE(ends_with(first, ".qvsave.tmp")) << first;
  const std::string counter = first.substr(prefix.size(), first.size() - prefix.size() - 11);
  const std::uint64_t n = std::stoull(counter);
  EXPECT_EQ(std::to_string(n), counter);
  // Each call takes the next counter value.
  EXPECT_EQ(temp_name("photo.qvelt"), prefix + std::to_string(n + 1) + ".qvsave.tmp");
  EXPECT_EQ(temp_name(std::string(100, 'a')),
            "." + std::string(64, 'a') + "." + pid + "-" + std::to_string(n + 2) + ".qvsave.tmp");
}

// The name part of a temporary name: between the leading "." and ".{pid}-".
std::string name_part(const std::string& temp) {
  const std::string marker = "." + std::to_string(::getpid()) + "-";
  return temp.substr(1, temp.rfind(marker) - 1);
}

TEST(TempNameTest, CharactersNotBytesAndInvalidUtf8ReplacedAsPythonDoes) {
  const std::string names[] = {
      "photo.qvelt",
      std::string(100, 'a'),
      [] {  // 70 two-byte characters: 64 of them are 128 bytes
        std::string s;
        for (int i = 0; i < 70; ++i) s += "\xC3\xA9";
        return s;
      }(),
      std::string(63, 'a') + "\xE2\x82\xAC" + "tail",  // the 64th character is three bytes
      std::string(63, 'a') + "\xF0\x9F\x98\x80" + "tail",
      "\xF0\x9F\x98"
      "x",  // a four-byte sequence cut short: one replacement
      "\xED\xA0\x80"
      "a",                 // an encoded surrogate: three replacements
      "\xC0\x80\xC1\xBF",  // overlong forms
      "\xFF\xFE\xF5\x80",  // bytes that never start a character
      "a\x80"
      "b\xE2\x82",                     // stray continuation, truncated end
      "\xE0\x9F\x80\xF4\x90\x80\x80",  // below U+0800, above U+10FFFF
      std::string(62, 'b') +
          "\xE2\x82"
          "\xE2\x82\xAC"
          "zz",
  };
  const auto python = store_test::find_tool("python3");
  if (!python) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  // One run for all names: each name's first 64 characters, decoded with replacement,
  // written as UTF-8 and ended by a NUL.
  std::vector<std::string> argv = {*python, "-c",
                                   "import os, sys\n"
                                   "for a in sys.argv[1:]:\n"
                                   "    s = os.fsencode(a).decode('utf-8', 'replace')[:64]\n"
                                   "    sys.stdout.buffer.write(s.encode('utf-8') + b'\\0')\n"};
  for (const std::string& name : names) argv.push_back(name);
  TempDir dir;
  const testing::ToolRun run = testing::run_tool(argv, store_test::kQuietTool);
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> want;
  for (std::size_t start = 0, end; (end = run.out.find('\0', start)) != std::string::npos;
       start = end + 1)
    want.push_back(run.out.substr(start, end - start));
  ASSERT_EQ(want.size(), std::size(names));
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(name_part(temp_name(names[i])), want[i]) << names[i];
}

// ---- Whole-file reads -------------------------------------------------------------------

TEST(ReadFileTest, ReadsWholeFilesInOneAllocation) {
  const std::size_t sizes[] = {1, 4095, 4096, 4097, 8192, 8193, 100000};
  const std::uint64_t chunks[] = {0, 1, 7, 4096, kReadChunk};
  TempDir dir;
  for (const std::size_t size : sizes) {
    const fs::path p = dir.path / ("f" + std::to_string(size));
    put_file(p, pattern(size, static_cast<std::uint32_t>(size)));
    for (const std::uint64_t chunk : chunks) {
      SCOPED_TRACE(::testing::Message() << size << " bytes in passes of " << chunk);
      const IoBytes r = read_file_with(p, chunk);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(*r, pattern(size, static_cast<std::uint32_t>(size)));
      EXPECT_EQ(r->capacity(), size);  // the first buffer was never replaced
    }
  }
}

TEST(ReadFileTest, EmptyAndMissingFiles) {
  TempDir dir;
  put_file(dir.path / "empty", {});
  const IoBytes empty = read_file_with(dir.path / "empty", kReadChunk);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(empty->capacity(), 0u);

  const IoBytes missing = read_file_with(dir.path / "missing", kReadChunk);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), IoKind::NotFound);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  const IoBytes in_bundle =
      read_file_with(dir.path / "tiles/missing.zst", kReadChunk, PathScope::bundle(dir.path));
  ASSERT_FALSE(in_bundle.has_value());
  EXPECT_EQ(in_bundle.error().kind(), IoKind::NotFound);
}

// Runs `check` in a child process that a 20-second alarm ends, so that a read that blocks
// fails the test instead of hanging it. Returns the child's report: empty when `check`
// held, else what it said.
std::string in_bounded_child(const std::function<std::string()>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    const std::string report = check();
    if (!report.empty()) (void)!::write(fds[1], report.data(), report.size());
    ::_exit(report.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status))
    return "the child was ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && report.empty())) return "the child failed";
  return report;
}

TEST(ReadFileTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir.path / "folder");
  fs::create_directories(dir.path / "b.qvelt/tiles");
  ASSERT_EQ(::mkfifo((dir.path / "b.qvelt/tiles/ab.zst").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir.path / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Row {
    fs::path path;
    const char* what;
    PathScope scope = PathScope::anywhere();
  };
  fs::create_symlink("pipe", dir.path / "link-to-pipe");
  const Row rows[] = {
      {dir.path / "pipe", "a named pipe"},
      {dir.path / "link-to-pipe", "a named pipe"},
      {"/dev/zero", "a character device"},
      {"/dev/null", "a character device"},
      {dir.path / "folder", "a folder"},
      {dir.path / "sock", "a socket"},
      {dir.path / "b.qvelt/tiles/ab.zst", "a named pipe", PathScope::bundle(dir.path / "b.qvelt")},
      {dir.path / "b.qvelt/tiles", "a folder", PathScope::bundle(dir.path / "b.qvelt")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string report = in_bounded_child([&]() -> std::string {
      const IoBytes r = read_file_with(row.path, kReadChunk, row.scope);
      const std::string want =
          "cannot read " + row.path.string() + ": it is " + row.what + ", not a regular file";
      if (r.has_value()) return "read " + std::to_string(r->size()) + " bytes";
      if (r.error().kind() != IoKind::InvalidInput || r.error().message() != want)
        return r.error().message();
      return {};
    });
    EXPECT_EQ(report, "");
  }
  ::close(sock);
}

// A mapped file reads as the file's bytes; stretches handed back read the same bytes
// again (from the file); stretches outside the mapping are ignored; an empty file maps to
// no bytes, and what read_file_with refuses is refused with its words.
TEST(MappedFileTest, ReleasedStretchesStillReadTheFile) {
  TempDir dir;
  std::vector<std::uint8_t> want(5 * 4096 + 123);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  put_file(dir.path / "big", want);
  auto m = MappedFile::open(dir.path / "big");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  const auto bytes = m->bytes();
  ASSERT_EQ(bytes.size(), want.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin()));
  m->release(bytes.subspan(100, 3 * 4096));
  m->release(bytes);
  const std::vector<std::uint8_t> elsewhere(8192, 1);
  m->release(elsewhere);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin()));
  MappedFile moved = std::move(*m);
  EXPECT_TRUE(m->bytes().empty());
  EXPECT_TRUE(std::equal(moved.bytes().begin(), moved.bytes().end(), want.begin()));

  put_file(dir.path / "empty", {});
  auto empty = MappedFile::open(dir.path / "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->bytes().empty());
  fs::create_directories(dir.path / "folder");
  for (const fs::path& p : {dir.path / "folder", dir.path / "missing"}) {
    auto refused = MappedFile::open(p);
    const IoBytes read = read_file_with(p, kReadChunk);
    ASSERT_FALSE(refused.has_value());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(refused.error().message(), read.error().message());
  }
}

// The SIGBUS action in force, as its handler's address.
void* bus_action() {
  struct sigaction now {};
  ::sigaction(SIGBUS, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(now.sa_sigaction)
                                          : reinterpret_cast<void*>(now.sa_handler);
}

// A mapped file shortened by another program while it is mapped: a read past its new end,
// on a thread of its own, reads zeros instead of ending the process, and the mapping says
// it changed; what lies before the new end still reads the file, a second mapping of an
// untouched file is not marked, and the bus-error action that was there before is back
// once the last mapping ends.
TEST(MappedFileTest, AFileShortenedWhileMappedReadsAsZerosAndSaysSo) {
  TempDir dir;
  std::vector<std::uint8_t> want(6 * 4096 + 77);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(i % 251 + 1);
  put_file(dir.path / "cut", want);
  put_file(dir.path / "whole", want);
  void* const before = bus_action();
  {
    auto cut = MappedFile::open(dir.path / "cut");
    auto whole = MappedFile::open(dir.path / "whole");
    ASSERT_TRUE(cut.has_value() && whole.has_value());
    EXPECT_EQ(cut->bytes()[5 * 4096], want[5 * 4096]);
    EXPECT_FALSE(cut->changed());
    fs::resize_file(dir.path / "cut", 2 * 4096 + 10);
    std::uint32_t past_end = 1;
    std::thread reader([&] {
      past_end = 0;
      for (std::size_t i = 3 * 4096; i < want.size(); ++i) past_end += cut->bytes()[i];
    });
    reader.join();
    EXPECT_EQ(past_end, 0u);
    EXPECT_TRUE(cut->changed());
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 2 * 4096 + 10, cut->bytes().begin()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), whole->bytes().begin()));
    EXPECT_FALSE(whole->changed());
  }
  EXPECT_EQ(bus_action(), before);
}

// A bus error outside every mapped file goes to the handler that was there before: here,
// in a child, a handler that ends it with 42, reached by a read past the end of a file
// mapped by hand while a MappedFile is open.
TEST(MappedFileTest, ABusErrorElsewhereGoesToTheHandlerBefore) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes(3 * 4096, 7);
  put_file(dir.path / "guarded", bytes);
  put_file(dir.path / "other", bytes);
  const std::string other = (dir.path / "other").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction mine {};
    mine.sa_handler = [](int) { ::_exit(42); };
    ::sigemptyset(&mine.sa_mask);
    ::sigaction(SIGBUS, &mine, nullptr);
    auto guarded = MappedFile::open(dir.path / "guarded");
    const int fd = ::open(other.c_str(), O_RDWR);
    void* at = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    if (!guarded || fd < 0 || at == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(1);
    const volatile std::uint8_t* p = static_cast<const std::uint8_t*>(at);
    (void)p[2 * 4096];
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(ReadFileTest, FilesLongerThanTheyReportAreReadToTheEnd) {
  // System files report a length of 0 and still hold text.
  for (const char* p : {"/proc/version", "/proc/self/cmdline", "/proc/filesystems"}) {
    SCOPED_TRACE(p);
    struct stat st {};
    if (::stat(p, &st) != 0 || st.st_size != 0) continue;
    const IoBytes r = read_file_with(p, kReadChunk);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(r->empty());
    EXPECT_EQ(*r, store_test::get_stream(p));
  }
}

TEST(ReadFileTest, AFileGrowingWhileItIsReadIsReadToItsEnd) {
  // A writer appends while the read runs, with small passes so the read takes long: the
  // bytes read are a start of the final file, at least as long as the file was at first.
  TempDir dir;
  const fs::path p = dir.path / "growing.log";
  const std::size_t first = 200000, blocks = 64, block = 20000;
  const std::vector<std::uint8_t> all = pattern(first + blocks * block, 24);
  put_file(p, std::vector<std::uint8_t>(all.begin(), all.begin() + first));
  std::latch start(2);
  std::thread writer([&] {
    const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
    start.arrive_and_wait();
    for (std::size_t i = 0; i < blocks; ++i)
      (void)!::write(fd, all.data() + first + i * block, block);
    ::close(fd);
  });
  start.arrive_and_wait();
  const IoBytes r = read_file_with(p, 512);
  writer.join();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_GE(r->size(), first);
  ASSERT_LE(r->size(), all.size());
  EXPECT_TRUE(std::equal(r->begin(), r->end(), all.begin()));
  // Read again once the writer is done: all of it.
  EXPECT_EQ(read_file_with(p, 512).value(), all);
}

// The read into storage that is not zero-filled gives what the vector form gives, for
// every length and pass size, files that report no length, and each refusal.
TEST(ReadFileTest, UnfilledReadsMatchTheVectorForm) {
  TempDir dir;
  std::vector<std::pair<fs::path, PathScope>> paths;
  for (const std::size_t size : {0, 1, 4095, 4097, 100000}) {
    const fs::path p = dir.path / ("f" + std::to_string(size));
    put_file(p, pattern(size, static_cast<std::uint32_t>(size) + 3));
    paths.emplace_back(p, PathScope::anywhere());
  }
  fs::create_directories(dir.path / "b.qvelt/tiles");
  put_file(dir.path / "b.qvelt/tiles/cd.zst", pattern(5000, 8));
  fs::create_symlink(dir.path / "f1", dir.path / "b.qvelt/tiles/link.zst");
  for (const char* name : {"tiles/cd.zst", "tiles/link.zst", "tiles/missing.zst", "tiles"})
    paths.emplace_back(dir.path / "b.qvelt" / name, PathScope::bundle(dir.path / "b.qvelt"));
  for (const char* p : {"/proc/version", "/proc/self/cmdline"}) paths.emplace_back(p, PathScope::anywhere());
  paths.emplace_back(dir.path / "missing", PathScope::anywhere());
  paths.emplace_back(dir.path / "b.qvelt", PathScope::anywhere());
  for (const auto& [p, scope] : paths) {
    for (const std::uint64_t chunk : {std::uint64_t{1}, std::uint64_t{4096}, kReadChunk}) {
      SCOPED_TRACE(::testing::Message() << p << " in passes of " << chunk);
      const IoBytes want = read_file_with(p, chunk, scope);
      const auto got = read_file_unfilled(p, chunk, scope);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_TRUE(std::ranges::equal(got->bytes(), *want));
      } else {
        EXPECT_EQ(got.error().kind(), want.error().kind());
        EXPECT_EQ(got.error().message(), want.error().message());
      }
    }
  }
}

// A file large enough to be read in pieces in parallel, of a length that is not a whole
// number of pieces, reads as it was written, in either pass size.
TEST(ReadFileTest, ALargeUnfilledReadIsWhole) {
  TempDir dir;
  const fs::path p = dir.path / "large";
  const std::vector<std::uint8_t> written = pattern((std::size_t{33} << 20) + 4097, 21);
  put_file(p, written);
  for (const std::uint64_t chunk : {std::uint64_t{65536}, kReadChunk}) {
    SCOPED_TRACE(chunk);
    const auto got = read_file_unfilled(p, chunk);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_TRUE(std::ranges::equal(got->bytes(), written));
  }
}

// A read with a limit: a file of at most the limit whole; one whose length at the open is
// above it refused before a byte is read (a sparse 2 GiB file under a 1 GiB limit as
// well), in both storage forms; a file that reports no length read up to one byte past
// the limit, which tells the caller it is too long. A head read gives the first bytes of
// any length of file.
TEST(ReadFileAtMostTest, FilesLongerThanTheLimitAreRefusedBeforeTheyAreRead) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = pattern(1001, 5);
  const fs::path p = dir.path / "f";
  put_file(p, bytes);
  const fs::path sparse = dir.path / "sparse";
  put_file(sparse, {});
  fs::resize_file(sparse, std::uint64_t{2} << 30);
  struct Row {
    fs::path path;
    std::uint64_t max;
    std::optional<std::string> refusal;  // none: the first min(length, max + 1) bytes
  };
  const std::vector<Row> rows = {
      {p, 5000, std::nullopt},
      {p, 1001, std::nullopt},
      {p, 1000, "the file is larger than 1.00 KB"},
      {p, 0, "the file is larger than 0 bytes"},
      {sparse, std::uint64_t{1} << 30, "the file is larger than 1.07 GB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.path << " at most " << row.max);
    const IoBytes got = read_file_at_most(row.path, row.max, 256);
    const auto unfilled = read_file_at_most_unfilled(row.path, row.max, 256);
    if (row.refusal) {
      ASSERT_FALSE(got.has_value()) << got->size() << " bytes read";
      EXPECT_EQ(got.error().kind(), IoKind::FileTooLarge);
      EXPECT_EQ(got.error().os_code(), 0);
      EXPECT_EQ(got.error().message(), *row.refusal);
      EXPECT_TRUE(too_long_refusal(got.error()));
      ASSERT_FALSE(unfilled.has_value());
      EXPECT_EQ(unfilled.error(), got.error());
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, bytes);
      ASSERT_TRUE(unfilled.has_value()) << unfilled.error().message();
      EXPECT_TRUE(std::ranges::equal(unfilled->bytes(), bytes));
    }
  }
  EXPECT_FALSE(too_long_refusal(IoError::from_os(EFBIG))) << "the system's own EFBIG is no refusal";
  // The kernel's files report no length: read as far as one byte past the limit.
  struct stat st {};
  if (::stat("/proc/self/cmdline", &st) == 0 && st.st_size == 0) {
    const IoBytes proc = read_file_at_most("/proc/self/cmdline", 3, 1);
    ASSERT_TRUE(proc.has_value()) << proc.error().message();
    EXPECT_EQ(proc->size(), 4u);
  }
  // Heads.
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{43}, std::uint64_t{1001}, std::uint64_t{5000}}) {
    SCOPED_TRACE(n);
    const IoBytes head = read_file_head(p, n, 16);
    ASSERT_TRUE(head.has_value()) << head.error().message();
    EXPECT_EQ(*head, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::min<std::uint64_t>(n, bytes.size())));
  }
  EXPECT_EQ(read_file_head(dir.path, 4, 16).error(), read_file_with(dir.path, 16).error()) << "a folder is refused";
}

// A range of an open file: the bytes as written, in passes of any size; a range that runs
// past the end stops there, one from the end on reads nothing; a descriptor that cannot be
// read gives the system's error.
TEST(ReadRangeTest, ReadsTheRangeUpToTheEndOfTheFile) {
  TempDir dir;
  const fs::path p = dir.path / "range";
  const std::vector<std::uint8_t> written = pattern(10000, 5);
  put_file(p, written);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    std::uint64_t at;
    std::size_t size, step, got;
  };
  const Case cases[] = {
      {0, 10000, 10000, 10000}, {0, 10000, 1, 10000},  {0, 10000, 4096, 10000},
      {0, 10000, 0, 10000},     {123, 500, 7, 500},    {9000, 1000, 333, 1000},
      {9000, 5000, 4096, 1000}, {0, 20000, 3000, 10000}, {9999, 10, 1, 1},
      {10000, 10, 4, 0},        {50000, 10, 4, 0},     {77, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes from " << c.at << " in passes of " << c.step);
    std::vector<std::uint8_t> out(c.size, 0xee);
    const auto n = read_range(fd, out.data(), out.size(), c.at, c.step);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    ASSERT_EQ(*n, c.got);
    for (std::size_t i = 0; i < c.got; ++i) ASSERT_EQ(out[i], written[c.at + i]) << i;
    for (std::size_t i = c.got; i < c.size; ++i) ASSERT_EQ(out[i], 0xee) << i;  // untouched
  }
  ::close(fd);

  std::uint8_t byte = 0;
  const int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const auto& [bad, code] : {std::pair{folder, EISDIR}, std::pair{-1, EBADF}}) {
    const auto n = read_range(bad, &byte, 1, 0, 1);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().message(), IoError::from_os(code).message());
    EXPECT_EQ(n.error().kind(), IoError::from_os(code).kind());
  }
  ::close(folder);
}

// ---- Buffers ----------------------------------------------------------------------------

TEST(BufferForTest, SizesForPeople) {
  const std::pair<std::uint64_t, const char*> rows[] = {
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1.00 KB"},
      {1024, "1.02 KB"},
      {999994, "999.99 KB"},
      {1000000, "1.00 MB"},
      {1500000000, "1.50 GB"},
      {8589934592, "8.59 GB"},
      {1000000000000, "1.00 TB"},
      {2500000000000000, "2500.00 TB"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744.07 TB"},
  };
  for (const auto& [bytes, want] : rows) EXPECT_EQ(readable_size(bytes), want) << bytes;
}

TEST(BufferForTest, RoomForExactlyTheSize) {
  const IoBytes none = buffer_for(0);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->capacity(), 0u);
  const IoBytes some = buffer_for(12345);
  ASSERT_TRUE(some.has_value());
  EXPECT_TRUE(some->empty());
  EXPECT_EQ(some->capacity(), 12345u);
  // Beyond what any buffer can hold: refused before asking for memory.
  const IoBytes huge = buffer_for(std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind(), IoKind::OutOfMemory);
  EXPECT_EQ(huge.error().message(), "not enough memory to read the whole file (18446744.07 TB)");
}

TEST(BufferForTest, AFailedAllocationIsAnError) {
  // In a child limited to 1 GiB of address space, 8 GiB cannot be had. The address
  // sanitizer reserves terabytes of shadow, so no such limit can be set under it: there the
  // test runs in a child whose allocator refuses any one allocation above 1 GiB.
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("allocator_may_return_null=1:max_allocation_size_mb=1024");
    return;
  }
  const std::string report = in_bounded_child([]() -> std::string {
    rlimit lim{1ull << 30, 1ull << 30};
    if (!address_sanitizer_linked() && ::setrlimit(RLIMIT_AS, &lim) != 0) return "no limit";
    const IoBytes r = buffer_for(8'000'000'000ull);
    if (r.has_value()) return "allocated";
    if (r.error().kind() != IoKind::OutOfMemory) return "wrong kind";
    return r.error().message() == "not enough memory to read the whole file (8.00 GB)"
               ? ""
               : r.error().message();
  });
  EXPECT_EQ(report, "");
}

}  // namespace atomic_file_test
}  // namespace brevanto
