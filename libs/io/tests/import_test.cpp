// The import front door: which reader a file reaches, by signatures first and the name's
// extension after, and the cancel checks around the reader.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "base/testing/scale.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace import_test {

using Bytes = std::vector<std::uint8_t>;

// The raw buffer must match the shape exactly: 2 x 2 pixels x 3 channels = 12 bytes, all of them
// 80. The tests below open these bytes as they are, cut them, flip them or rewrite their header.
Bytes png_bytes() {
  const auto img = *codecs::Image::from_raw(2, 2, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, Bytes(12, 80));
  return *codecs::encode(img, codecs::Format::Png, {});
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A ZIP local header for "mimetype" holding "image/openraster", stored or deflated.
Bytes ora_zip(std::uint16_t method, std::uint16_t extra = 0) {
  // A ZIP local header has 30 fixed bytes with little-endian fields, so writing only the low byte
  // is enough for values under 256. The fields left at zero include the CRC.
  Bytes b(30, 0);
  b[0] = 0x50, b[1] = 0x4B, b[2] = 0x03, b[3] = 0x04;
  // Only this field tells stored (0) from deflated (8); the content bytes that follow are the same
  // plain text in both cases.
  b[8] = static_cast<std::uint8_t>(method);
  b[18] = 16;  // compressed size
  b[22] = 16;
  b[26] = 8;
  // The extra field sits between the name and the content, so the content starts at 30 + 8 +
  // extra: offset 38 without one, 43 with extra = 5.
  b[28] = static_cast<std::uint8_t>(extra);
  const std::string rest = "mimetype" + std::string(extra, 'x') + "image/openraster";
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Boils an import down to one comparable string: the reader's short name, "flat" with the
// document's name, or the error text.
std::string route(std::string_view name, const Bytes& bytes) {
  const auto r = io::import(name, bytes, io::ImportOptions{100, io::interrupt::never()});
  // The SVG reader's documents and errors are told by its "SVG: " texts.
  if (r && std::any_of(r->warnings.begin(), r->warnings.end(), [](const std::string& w) { return w.starts_with("SVG: "); }))
    return "svg";
  // This must follow the SVG check, since an SVG that opened with its warning is a success too.
  if (r) return "flat " + r->document.name;
  const std::string m = r.error().message();
  if (m.starts_with("SVG: ")) return "svg";
  if (m.starts_with("qvelt: ")) return "qvelt";
  // "unsupported: " is 13 characters long, so both the start and the count skip it. For
  // "unsupported: abc cannot be opened" cut is 16 and 16 - 13 = 3 characters remain: "abc".
  // Messages without the phrase come back whole.
  const auto cut = m.find(" cannot be opened");
  return cut == std::string::npos ? m : m.substr(std::string("unsupported: ").size(), cut - 13);
}

TEST(ImportDoor, RoutesByBytesThenName) {
  const Bytes png = png_bytes();
  Bytes psd = text("8BPS");
  // The zero padding makes the version field read 0, which is the number the expected PSD error
  // names.
  psd.resize(40, 0);
  // A gzip signature and method byte with no usable stream behind them: enough to reach the SVG
  // reader, whose error then identifies it.
  Bytes gz = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* want;
  };
  // The rows work by contrast. PNG bytes named .svg or .SVGZ still open flat, while the same bytes
  // named .QVELT or .pdn go to the reader the name asks for. A stored mimetype entry is recognised
  // under .zip, a deflated one only through the .ora name. In "dir.ora/.ora" neither part counts
  // as an extension, so the PNG opens flat.
  const Case cases[] = {
      {"x.png", {}, "codec: unrecognized image format"},
      {"x.svg", {}, "svg"},
      {"Picture.QVELT", png, "qvelt"},
      {"x.pdn", psd, "PSD: unsupported file version 0"},
      {"x.png", Bytes{0x00, 0xFF, 0x4B, 0x41, 1, 2},
       "unsupported: damaged Affinity file: truncated data; its embedded preview can't be read either (damaged "
       "Affinity file: truncated data)"},
      {"a.AFPhoto", Bytes{1},
       "unsupported: damaged Affinity file: missing container signature; its embedded preview can't be read either "
       "(damaged Affinity file: missing container signature)"},
      {"image.zip", ora_zip(0), "OpenRaster: zip end-of-central-directory not found"},
      {"image.zip", ora_zip(0, 5), "OpenRaster: zip end-of-central-directory not found"},
      {"image.zip", ora_zip(8), "codec: unrecognized image format"},
      {"image.Ora", ora_zip(8), "OpenRaster: zip end-of-central-directory not found"},
      {"dir.ora/.ora", png, "flat dir.ora/.ora"},
      {"x.orax", png, "flat x.orax"},
      {"x.pdn", png, "PDN: unsupported document signature (expected PDN3)"},
      {"x.bin", text("PDN3 and more"), "PDN: truncated document"},
      {"x.svg", png, "flat x.svg"},
      {"x.txt", text("\xEF\xBB\xBF \n<svg xmlns=''/>"), "svg"},
      {"x.txt", text("<?xml version='1.0'?>\n<svg/>"), "svg"},
      {"x.txt", text("<?xml version='1.0'?>\n<html/>"), "codec: unrecognized image format"},
      {"x.txt", text(" <sv"), "codec: unrecognized image format"},
      {"photo.SVGZ", png, "flat photo.SVGZ"},
      {"photo.svgz", gz, "svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(route(c.name, c.bytes), c.want) << c.name;
}

TEST(ImportDoor, ExtensionRule) {
  struct Case {
    const char* name;
    std::optional<std::string_view> want;
  };
  // The extension follows the last dot of the last path part, with its case kept and both slash
  // kinds ending a folder. A leading dot gives no extension, but a trailing dot gives an empty
  // one, which is a different answer from nullopt.
  const Case cases[] = {{"a.b.PNG", "PNG"}, {".ora", std::nullopt}, {"dir.x/file", std::nullopt},
                        {"c:\\x.y\\z.tif", "tif"}, {"noext", std::nullopt}, {"trail.", ""}};
  for (const auto& c : cases) EXPECT_EQ(io::extension_of(c.name), c.want) << c.name;
}

TEST(ImportDoor, CancelBeforeAndAfterTheReader) {
  const Bytes png = png_bytes();
  int calls = 0;
  float last = -1;
  // The first check answers false and the second true, so the reader runs and its finished result
  // is still thrown away. Both lambdas capture by reference, which lets the test count the checks.
  io::Interrupt late{[&] { return ++calls > 1; }, [&](float p) { last = p; }};
  const auto r = io::import("a.png", png, io::ImportOptions{100, late});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "cancelled");
  EXPECT_EQ(calls, 2);
  // The starting value is untouched: a cancelled import never reports progress, not even after its
  // reader ran.
  EXPECT_EQ(last, -1.0f);

  io::Interrupt early{[] { return true; }, [](float) {}};
  EXPECT_EQ(io::import("a.png", png, io::ImportOptions{100, early}).error().message(), "cancelled");

  // An import that is never cancelled ends by reporting 1.0, the last value seen.
  io::Interrupt watch{[] { return false; }, [&](float p) { last = p; }};
  ASSERT_TRUE(io::import("a.png", png, io::ImportOptions{100, watch}).has_value());
  EXPECT_EQ(last, 1.0f);
}

// Damaged files of every signature this door tests come back as a document or an error,
// never a crash: each seed cut short and with bytes flipped at fixed pseudo-random places.
TEST(ImportDoor, MutatedInputNeverCrashes) {
  Bytes psd = text("8BPS");
  psd.resize(40, 1);
  const std::vector<std::pair<const char*, Bytes>> seeds = {
      {"a.png", png_bytes()}, {"a.zip", ora_zip(0, 3)}, {"a.txt", text("<?xml?><svg width='1'/>")},
      {"a.psd", psd},         {"a.svgz", Bytes{0x1F, 0x8B, 8}}, {"a.qvelt", Bytes{'P', 'K', 3, 4}}};
  // The fixed start makes each run repeat the same mutations. The state carries over from seed to
  // seed, so reordering the seeds or changing the rounds alters the later inputs.
  std::uint32_t state = 12345;
  const std::size_t rounds = testing::scaled(200, 20);
  for (const auto& [name, seed] : seeds)
    for (std::size_t r = 0; r < rounds; ++r) {
      Bytes b = seed;
      state = state * 1664525u + 1013904223u;
      // The remainder runs from 0 to the full size, so a 3-byte seed can end up with 0, 1, 2 or 3
      // bytes. An empty result skips the flips below, where the modulo would divide by zero.
      b.resize(b.empty() ? 0 : state % (b.size() + 1));
      for (int k = 0; k < 3 && !b.empty(); ++k) {
        state = state * 1664525u + 1013904223u;
        // The place comes from the remainder and the flipped bits from the top byte of the state;
        // a top byte of zero leaves the data as it was.
        b[state % b.size()] ^= static_cast<std::uint8_t>(state >> 24);
      }
      const auto res = io::import(name, b, io::ImportOptions{100, io::interrupt::never()});
      if (!res) {
        EXPECT_FALSE(res.error().message().empty());
      }
    }
}

// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320), bit by bit.
std::uint32_t chunk_crc(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// A valid small PNG whose header claims `w` x `h`, its CRC mended so only the size lies.
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = png_bytes();
  for (int i = 0; i < 4; ++i) {
    // Width fills bytes 16 to 19 and height 20 to 23, high byte first, after the 8-byte signature
    // and the chunk's length and type. 65535 becomes 00 00 FF FF.
    b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12,
  // which ends at 29, where the CRC itself is stored.
  const std::uint32_t crc = chunk_crc(b.data() + 12, 17);
  for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return b;
}

// Hostile flat files through the door: each is refused with a codec error that says
// why, without allocating what a lying header asks for.
TEST(ImportDoor, HostileFlatFilesAreRefused) {
  Bytes cut = png_bytes();
  cut.resize(cut.size() / 2);
  // The APP0 segment announces 16 bytes, counting its length field, but only 7 are there.
  const Bytes jpeg_head = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The claimed 65535 x 65535 is about 4.29 billion pixels, nearly 13 GB at three bytes each. The
  // wide case uses the largest width PNG permits, and a width of zero is invalid in PNG.
  const Case cases[] = {
      {"empty.png", {}},
      {"cut.png", cut},
      {"garbage.png", text("this is not an image at all")},
      {"huge.png", png_claiming(65535, 65535)},
      {"wide.png", png_claiming(0x7FFFFFFF, 1)},
      {"zero.png", png_claiming(0, 4)},
      {"head.jpg", jpeg_head},
  };
  for (const auto& c : cases) {
    const auto r = io::import(c.name, c.bytes, io::ImportOptions{100, io::interrupt::never()});
    // A fatal check, because error() may only be read when there is no value.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_FALSE(r.error().message().empty()) << c.name;
  }
}

}  // namespace import_test
}  // namespace brevanto
