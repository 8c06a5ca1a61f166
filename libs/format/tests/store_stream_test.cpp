// The ZIP save streamed while it compresses (QveltWriter::save_zip_to) against the writer
// that builds the archive in memory (save_zip): the same bytes over a table of documents,
// in memory and as a file written through the atomic replace, with the same statistics and
// the same memo for the next save; a write refused at any piece ends the save, leaves the
// writer's memo as it was and, through the atomic replace, the old file whole. Run under
// ThreadSanitizer too: the objects are compressed and written from the pool's threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "format/store/atomic_file.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/tests/store_doc_util.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace store_stream_test {

namespace fs = std::filesystem;
using store_test::get_file;
using store_test::put_file;
using store_test::TempDir;

// A stand-in encoder: the store keeps whatever bytes it returns.
std::expected<std::vector<std::uint8_t>, std::string> fake_png(std::uint32_t w, std::uint32_t h,
                                                               std::span<const std::uint8_t> rgba) {
  // The two header bytes keep only the low 8 bits of width and height, enough for the tiny
  // previews here: a 2 x 1 image with 8 bytes of pixels becomes 10 bytes, 2 and 1 first.
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h)};
  out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

// Each buffer holds width x height x 4 bytes: 2 x 1 x 4 = 8 and 3 x 2 x 4 = 24. The sizes and fill
// values differ, so an archive that mixed up the two previews would not compare equal.
SaveOptions with_previews() {
  SaveOptions o;
  o.encoder = &fake_png;
  o.thumbnail = PreviewImage{2, 1, std::vector<std::uint8_t>(8, 7)};
  o.composite = PreviewImage{3, 2, std::vector<std::uint8_t>(24, 9)};
  return o;
}

// `layers` painted 8-bit RGBA layers over w x h pixels, every `empty_every`-th one
// without pixels.
Document rasters(std::uint32_t w, std::uint32_t h, std::uint32_t layers, std::uint32_t empty_every = 0) {
  Document d = Document::create("stream", w, h, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_pixel_format(d);
  for (std::uint32_t l = 0; l < layers; ++l) {
    // Zero turns the empty layers off and is tested first, because the remainder by zero is
    // undefined. Counting starts at layer 0, so five layers with `empty_every` 2 leave 0, 2 and 4
    // empty and paint 1 and 3.
    const bool empty = empty_every != 0 && l % empty_every == 0;
    Surface s = empty ? Surface::create(f)
                      : store_doc::painted(f, Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, l + 3);
    d.layers.push_back(Layer::create("Layer " + std::to_string(l), s));
  }
  return d;
}

// `make` is a plain function pointer, so the lambdas in the table cannot capture; each call builds
// a fresh document, which the test may then repaint.
struct Case {
  const char* name;
  Document (*make)();
  bool previews;
};

const Case kCases[] = {
    {"no layers", [] { return rasters(64, 64, 0); }, false},
    {"one pixel", [] { return rasters(1, 1, 1); }, false},
    {"three layers over six tiles", [] { return rasters(600, 300, 3); }, true},
    {"empty layers between painted ones", [] { return rasters(300, 520, 5, 2); }, false},
    {"every layer kind, RGB 8-bit", [] { return store_doc::every_kind(ColorMode::Rgb, SampleType::U8); }, true},
    {"every layer kind, CMYK 16-bit", [] { return store_doc::every_kind(ColorMode::Cmyk, SampleType::U16); }, false},
};

// The archive save_zip_to hands over, gathered.
struct Gathered {
  // Holds a placeholder until the save returns, then either its statistics or its error; `bytes`
  // may be partial in the error case.
  std::expected<store::SaveStats, FormatError> stats;
  std::vector<std::uint8_t> bytes;
  std::size_t pieces = 0;
};

// Runs one streamed save with a sink that accepts everything. Pieces are appended in the order
// they arrive and without a lock, so the result is the archive only if the writer hands them over
// one at a time and in file order. The bytes are copied inside the callback, so no span is kept
// after it returns.
Gathered stream(store::QveltWriter& writer, const Document& doc, const SaveOptions& options) {
  Gathered g{store::SaveStats{}, {}, 0};
  g.stats = writer.save_zip_to(doc, options, [&](std::span<const std::uint8_t> piece) {
    g.bytes.insert(g.bytes.end(), piece.begin(), piece.end());
    ++g.pieces;
    return true;
  });
  return g;
}

TEST(StoreStream, TheStreamedArchiveIsTheInMemoryOneByteForByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Document doc = c.make();
    const SaveOptions options = c.previews ? with_previews() : SaveOptions{};
    // Two writers, because each keeps its own memo between saves: sharing one would let the second
    // save reuse what the first had compressed and change its statistics.
    store::QveltWriter built, streamed;
    auto want = built.save_zip(doc, options);
    ASSERT_TRUE(want.has_value()) << want.error().message();
    Gathered got = stream(streamed, doc, options);
    ASSERT_TRUE(got.stats.has_value()) << got.stats.error().message();
    EXPECT_EQ(got.bytes, want->bytes);
    EXPECT_EQ(*got.stats, want->stats);
    // Only the number of memo entries is compared here. Their use is tested by the rounds below,
    // where both writers must again agree on bytes and statistics.
    EXPECT_EQ(streamed.compressed.size(), built.compressed.size());

    // A second save with the kept writers: unchanged, then with one layer repainted.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "unchanged" : "one layer repainted");
      // The repaint touches a single pixel of the first layer and needs that layer to be a raster
      // one. With no layers, or with another kind in front, the second round repeats the unchanged
      // save.
      if (round == 1 && !doc.layers.empty())
        if (Surface* s = doc.layers.front().content.get_if<LayerContent::Raster>())
          store_doc::paint(*s, Rect{0, 0, 1, 1}, 99);
      auto again_want = built.save_zip(doc, options);
      ASSERT_TRUE(again_want.has_value());
      Gathered again = stream(streamed, doc, options);
      ASSERT_TRUE(again.stats.has_value()) << again.stats.error().message();
      EXPECT_EQ(again.bytes, again_want->bytes);
      EXPECT_EQ(*again.stats, again_want->stats);
    }
    // The archive reads back as the document.
    auto loaded = load_from_bytes_with(got.bytes, LoadLimits{});
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  }
}

// Written through the atomic replace, the file is the in-memory archive.
TEST(StoreStream, TheFileWrittenThroughTheAtomicReplaceIsTheInMemoryArchive) {
  const Document doc = rasters(600, 300, 3);
  TempDir dir;
  const fs::path file = dir.path / "doc.qvelt";
  // An old file of 100 bytes is put in place first, so the write has to replace something rather
  // than create a new file.
  put_file(file, store_test::pattern(100, 5));
  store::QveltWriter writer;
  const IoStatus r = atomic_write_stream_with(RealFs(), 0, 0, file, [&](ByteWriter out) -> IoStatus {
    // The sink given by the atomic replace goes straight to the writer. The two sides use
    // different error types, so a failed save is passed on as an IoError that carries the same
    // text.
    if (auto s = writer.save_zip_to(doc, {}, out); !s)
      return std::unexpected(IoError::with_message(IoKind::Other, s.error().message()));
    return {};
  });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  auto want = save_to_bytes(doc, {});
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(get_file(file), *want);
}

TEST(StoreStream, ARefusedPieceEndsTheSaveAndKeepsTheWritersMemo) {
  const Document doc = rasters(600, 300, 3);
  // A full save first, to learn how many pieces there are and what the bytes should be.
  store::QveltWriter counting;
  const Gathered whole = stream(counting, doc, {});
  ASSERT_TRUE(whole.stats.has_value());
  // More than four pieces keep the refused positions below distinct: with 5 they are 0, 1, 2 and
  // 4.
  ASSERT_GT(whole.pieces, 4u);
  // The last position relies on each save of this document giving the same number of pieces; with
  // fewer, nothing would be refused and the save would succeed.
  for (const std::size_t refused : {std::size_t{0}, std::size_t{1}, whole.pieces / 2, whole.pieces - 1}) {
    SCOPED_TRACE(::testing::Message() << "piece " << refused << " of " << whole.pieces << " refused");
    store::QveltWriter writer;
    std::size_t seen = 0, after_refusal = 0;
    auto r = writer.save_zip_to(doc, {}, [&](std::span<const std::uint8_t>) {
      // Pieces before `refused` are accepted and that one is turned down. With `refused` 1, piece
      // 0 returns true, piece 1 returns false, and a piece 2 would be counted as handed over too
      // late.
      const std::size_t k = seen++;
      if (k > refused) ++after_refusal;
      return k < refused;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), FormatError::Io("the archive could not be written").message());
    EXPECT_EQ(after_refusal, 0u) << "pieces were handed over after the refusal";
    // The writer is new, so its memo was empty before the save and must still be, even when
    // objects had been compressed before the refusal.
    EXPECT_TRUE(writer.compressed.empty());
    // The writer saves whole afterwards.
    const Gathered next = stream(writer, doc, {});
    ASSERT_TRUE(next.stats.has_value());
    EXPECT_EQ(next.bytes, whole.bytes);
  }
}

// The real file system with the n-th write (counted from 0) failing with `code`.
class FailingWrite final : public AtomicFs {
 public:
  FailingWrite(std::size_t n, int code) : n_(n), code_(code) {}
  int openat(int d, const char* p, int f, mode_t m) const override { return real_.openat(d, p, f, m); }
  // Counts every call, the failing one included, and fails only the one whose index equals `n_`:
  // with 3, calls 0 to 2 reach the real file system, the fourth returns -1, and later ones would
  // pass again.
  ssize_t write(int fd, const void* data, std::size_t size) const override {
    if (writes_++ == n_) {
      // The cause has to be left in errno, as write(2) does, for the caller to report it.
      errno = code_;
      return -1;
    }
    return real_.write(fd, data, size);
  }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override { return real_.fstatat(d, p, out, f); }
  int mkdirat(int d, const char* p, mode_t m) const override { return real_.mkdirat(d, p, m); }
  int renameat(int fd, const char* f, int td, const char* t) const override { return real_.renameat(fd, f, td, t); }
  int unlinkat(int d, const char* p, int f) const override { return real_.unlinkat(d, p, f); }
  int close(int fd) const override { return real_.close(fd); }
  std::size_t writes() const { return writes_; }

 private:
  RealFs real_;
  std::size_t n_;
  int code_;
  // Mutable because the interface's `write` is const. It is a plain counter, so calls must not
  // overlap.
  mutable std::size_t writes_ = 0;
};

TEST(StoreStream, AWriteFailingMidwayLeavesTheOldFileWholeAndNoTemporary) {
  const Document doc = rasters(600, 300, 3);
  const std::vector<std::uint8_t> old = store_test::pattern(5000, 4);
  for (const int code : {ENOSPC, EIO}) {
    // The save must make at least 21 writes for the last position to be reached; otherwise it
    // would succeed and the test fail.
    for (const std::size_t failing : {std::size_t{0}, std::size_t{3}, std::size_t{20}}) {
      SCOPED_TRACE(::testing::Message() << "write " << failing << " fails with " << code);
      TempDir dir;
      const fs::path file = dir.path / "doc.qvelt";
      put_file(file, old);
      const FailingWrite layer(failing, code);
      store::QveltWriter writer;
      const IoStatus r = atomic_write_stream_with(layer, 0, 0, file, [&](ByteWriter out) -> IoStatus {
        if (auto s = writer.save_zip_to(doc, {}, out); !s)
          return std::unexpected(IoError::with_message(IoKind::Other, s.error().message()));
        return {};
      });
      ASSERT_FALSE(r.has_value());
      // The callback returns kind Other when the writer gives up, yet the kind expected is that of
      // the system error: the atomic replace must report its own failed write in preference to the
      // callback's error.
      EXPECT_EQ(r.error().kind(), io_kind_of(code));
      const std::string text = r.error().message();
      EXPECT_EQ(text.rfind("cannot save " + file.string() + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(IoError::from_os(code).message()), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with("; the original file was not changed")) << text;
      // Nothing more is written once a write has failed: failing at index 3 makes exactly 4 calls.
      EXPECT_EQ(layer.writes(), failing + 1);
      EXPECT_EQ(get_file(file), old);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
      // The whole folder is listed, so a leftover temporary file would show up under whatever name
      // it had.
      EXPECT_EQ(names, std::vector<std::string>{"doc.qvelt"});
    }
  }
}

}  // namespace store_stream_test
}  // namespace brevanto
