// The profile parser: header, tag directory and the tags the engine uses, in a fixed
// order, with the effective length bounding every read.
#include "cms/icc/profile.hpp"

#include <array>
#include <string>

#include "base/unicode_case.hpp"
#include "cms/icc/bytes.hpp"

namespace brevanto {

using icc_bytes::s15f16;
using icc_bytes::sig;
using icc_bytes::u16;
using icc_bytes::u32;

// Only Invalid and Unsupported carry text, so the other two kinds are complete fixed sentences.
std::string CmsError::message() const {
  switch (kind_) {
    case Kind::Truncated: return "ICC profile is truncated";
    case Kind::NotIcc: return "not an ICC profile (missing 'acsp' signature)";
    case Kind::Invalid: return "invalid ICC profile: " + text_;
    case Kind::Unsupported: return "unsupported ICC feature: " + text_;
  }
  return {};
}

// Reduces the name to its lower-case letters and digits, then looks for an exact match in the
// table. Other characters are dropped, so "1." gives the key "1".
std::optional<Intent> parse_intent(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string key;
  for (char c : unicode::ascii_lower(name))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
  struct Name {
    std::string_view key;
    Intent intent;
  };
  static constexpr std::array<Name, 12> kNames{{
      {"0", Intent::Perceptual},
      {"1", Intent::RelativeColorimetric},
      {"2", Intent::Saturation},
      {"3", Intent::AbsoluteColorimetric},
      {"perceptual", Intent::Perceptual},
      {"relative", Intent::RelativeColorimetric},
      {"colorimetric", Intent::RelativeColorimetric},
      {"relativecolorimetric", Intent::RelativeColorimetric},
      {"saturation", Intent::Saturation},
      {"absolute", Intent::AbsoluteColorimetric},
      {"absolutecolorimetric", Intent::AbsoluteColorimetric},
      {"", Intent::Perceptual},  // never matched: empty keys are refused below
  }};
  // A name of punctuation alone, such as "--", passes the first check but leaves no key, so it is
  // refused here before the lookup.
  if (key.empty()) return std::nullopt;
  for (const Name& n : kNames)
    if (n.key == key) return n.intent;
  return std::nullopt;
}

namespace profile {
namespace {

// A colour space with a fixed signature. `sig` must have four characters, padded with spaces,
// because sig_of reads four bytes. Color and Unknown have no row: they depend on ColorSpace::value
// and are handled after each table scan.
struct SpaceInfo {
  ColorSpace::Kind kind;
  const char* sig;
  const char* name;
  std::size_t channels;
};
constexpr std::array<SpaceInfo, 11> kSpaces{{
    {ColorSpace::Kind::Xyz, "XYZ ", "Xyz", 3},
    {ColorSpace::Kind::Lab, "Lab ", "Lab", 3},
    {ColorSpace::Kind::Luv, "Luv ", "Luv", 3},
    {ColorSpace::Kind::YCbCr, "YCbr", "YCbCr", 3},
    {ColorSpace::Kind::Yxy, "Yxy ", "Yxy", 3},
    {ColorSpace::Kind::Rgb, "RGB ", "Rgb", 3},
    {ColorSpace::Kind::Gray, "GRAY", "Gray", 1},
    {ColorSpace::Kind::Hsv, "HSV ", "Hsv", 3},
    {ColorSpace::Kind::Hls, "HLS ", "Hls", 3},
    {ColorSpace::Kind::Cmyk, "CMYK", "Cmyk", 4},
    {ColorSpace::Kind::Cmy, "CMY ", "Cmy", 3},
}};

// The same scheme for device classes; Unknown has no row and keeps its raw signature in
// ProfileClass::value.
struct ClassInfo {
  ProfileClass::Kind kind;
  const char* sig;
  const char* name;
};
constexpr std::array<ClassInfo, 7> kClasses{{
    {ProfileClass::Kind::Input, "scnr", "Input"},
    {ProfileClass::Kind::Display, "mntr", "Display"},
    {ProfileClass::Kind::Output, "prtr", "Output"},
    {ProfileClass::Kind::DeviceLink, "link", "DeviceLink"},
    {ProfileClass::Kind::ColorSpace, "spac", "ColorSpace"},
    {ProfileClass::Kind::Abstract, "abst", "Abstract"},
    {ProfileClass::Kind::NamedColor, "nmcl", "NamedColor"},
}};

// Does at run time what icc_bytes::sig does for literals, since the tables hold plain pointers.
// Reads s[0] to s[3] with no length check; "RGB " gives 0x52474220.
std::uint32_t sig_of(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Offset and size come from 32-bit fields and are widened to 64 bits so that their sum in
// Reader::find cannot wrap.
struct TagEntry {
  std::uint64_t offset;
  std::uint32_t signature;
  std::uint64_t size;
};

// The parse's view of the input: the bytes up to the effective length, the directory.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::vector<TagEntry> tags;

  // Nothing for an absent tag, the tag's bytes, or Truncated past the effective length.
  std::expected<std::optional<std::span<const std::uint8_t>>, CmsError> find(
      const char (&s)[5]) const {
    const std::uint32_t want = sig(s);
    // The first entry with a signature wins and later duplicates are ignored. Ranges are checked
    // at lookup, so a bad range in a tag that is not asked for does not fail the parse.
    for (const TagEntry& t : tags) {
      if (t.signature != want) continue;
      // With 3000 effective bytes, offset 2990 and size 20 end at 3010, which is Truncated even if
      // the input itself goes on.
      if (t.offset + t.size > bytes.size()) return std::unexpected(CmsError::truncated());
      return bytes.subspan(t.offset, t.size);
    }
    return std::nullopt;
  }
};

// The three numbers start at byte 8, so 8 + 3 * 4 = 20 bytes are needed. A shorter tag is reported
// as the wrong type, not as Truncated.
std::expected<Xyz3, CmsError> read_xyz(std::span<const std::uint8_t> tag, const char (&name)[5]) {
  if (tag.size() < 20 || u32(tag, 0) != sig("XYZ "))
    return std::unexpected(
        CmsError::invalid(std::string("tag ") + std::string(name, 4) + " is not XYZType"));
  return Xyz3{s15f16(tag, 8), s15f16(tag, 12), s15f16(tag, 16)};
}

// Nine numbers from byte 8, row by row, need 8 + 9 * 4 = 44 bytes; k = 5 reads byte 28 into row 1,
// column 2. A wrong type or a short tag gives nothing instead of an error.
std::optional<Mat3> read_sf32(std::span<const std::uint8_t> tag) {
  if (tag.size() < 44 || u32(tag, 0) != sig("sf32")) return std::nullopt;
  Mat3 m;
  for (int k = 0; k < 9; ++k) m[k / 3][k % 3] = s15f16(tag, 8 + 4 * k);
  return m;
}

// An optional tag read by `read`; an error from the lookup or the reader is returned.
template <class T, class F>
std::expected<std::optional<T>, CmsError> read_opt(const Reader& r, const char (&s)[5], F&& read) {
  // An absent tag is a success holding nothing, so callers can tell it from a tag that is present
  // but broken. `read` runs only on bytes that find has already bounded.
  auto tag = r.find(s);
  if (!tag) return std::unexpected(tag.error());
  if (!*tag) return std::optional<T>{};
  auto v = read(**tag);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>{std::move(*v)};
}

std::string channel_message(const char* what, const Lut& lut, const ColorSpace& cs) {
  return std::string(what) + " tag has " + std::to_string(lut.inputs) + "\u2192" +
         std::to_string(lut.outputs) + " channels for a " + cs.name() + " profile";
}

}  // namespace

// The table is tried first; then the low three bytes are compared with "CLR" and the first byte is
// read as a hexadecimal digit from 2 to F. "6CLR" gives Color(6) and "ACLR" gives Color(10), while
// "1CLR" stays Unknown with its raw signature.
ColorSpace ColorSpace::from_sig(std::uint32_t s) {
  for (const SpaceInfo& i : kSpaces)
    if (sig_of(i.sig) == s) return {i.kind, 0};
  const std::uint8_t first = s >> 24;
  if ((s & 0xFFFFFF) == (sig("xCLR") & 0xFFFFFF)) {
    if (first >= '2' && first <= '9') return {Kind::Color, std::uint32_t(first - '0')};
    if (first >= 'A' && first <= 'F') return {Kind::Color, std::uint32_t(first - 'A' + 10)};
  }
  return {Kind::Unknown, s};
}

// Inverse of from_sig: Color(10) becomes 'A' followed by "CLR", and Unknown returns the stored
// signature, so a signature survives the round trip.
std::uint32_t ColorSpace::signature() const {
  for (const SpaceInfo& i : kSpaces)
    if (i.kind == kind) return sig_of(i.sig);
  if (kind == Kind::Color) {
    const std::uint32_t c = value < 10 ? '0' + value : 'A' + (value - 10);
    return c << 24 | (sig("xCLR") & 0xFFFFFF);
  }
  return value;
}

// For Color the channel count is `value` itself. Profile::parse takes 0 to mean that the count is
// not known and skips the comparison.
std::size_t ColorSpace::channels() const {
  for (const SpaceInfo& i : kSpaces)
    if (i.kind == kind) return i.channels;
  return kind == Kind::Color ? value : 0;
}

std::string ColorSpace::name() const {
  for (const SpaceInfo& i : kSpaces)
    if (i.kind == kind) return i.name;
  return std::string(kind == Kind::Color ? "Color(" : "Unknown(") + std::to_string(value) + ")";
}

ProfileClass ProfileClass::from_sig(std::uint32_t s) {
  for (const ClassInfo& i : kClasses)
    if (sig_of(i.sig) == s) return {i.kind, 0};
  return {Kind::Unknown, s};
}

std::uint32_t ProfileClass::signature() const {
  for (const ClassInfo& i : kClasses)
    if (i.kind == kind) return sig_of(i.sig);
  return value;
}

std::string ProfileClass::name() const {
  for (const ClassInfo& i : kClasses)
    if (i.kind == kind) return i.name;
  return "Unknown(" + std::to_string(value) + ")";
}

// The mutex cannot be copied, so only the value is. It is written before ready_ is set with
// release order, which lets a reader that sees ready_ as true read value_ without the lock.
OnceHash::OnceHash(const OnceHash& other) {
  if (const auto v = other.get()) {
    value_ = *v;
    ready_.store(true, std::memory_order_release);
  }
}

// The source is read before this object's mutex is taken. If the source has no value, ready_ is
// cleared, so an old hash does not outlive the assignment.
OnceHash& OnceHash::operator=(const OnceHash& other) {
  if (this == &other) return *this;
  const auto v = other.get();
  std::lock_guard lock(mutex_);
  value_ = v.value_or(0);
  ready_.store(v.has_value(), std::memory_order_release);
  return *this;
}

std::optional<std::uint64_t> OnceHash::get() const {
  if (ready_.load(std::memory_order_acquire)) return value_;
  return std::nullopt;
}

// For classes other than links `pcs_signature` is left out, because a profile built in code may
// hold 0 where a parsed one holds the header bytes.
bool Profile::operator==(const Profile& o) const {
  return class_ == o.class_ && color_space == o.color_space && pcs == o.pcs &&
         version == o.version && intent == o.intent && white_point == o.white_point &&
         black_point == o.black_point && chad == o.chad && colorants == o.colorants &&
         trc == o.trc && gray_trc == o.gray_trc && a2b == o.a2b && b2a == o.b2a &&
         description == o.description && copyright == o.copyright &&
         (class_.kind != ProfileClass::Kind::DeviceLink || pcs_signature == o.pcs_signature);
}

// Reads the header, then the directory, then the tags through Reader, and compares channel counts
// last, when the tables are known. Failures return early, so a half-filled Profile never leaves
// this function.
std::expected<Profile, CmsError> Profile::parse(std::span<const std::uint8_t> input) {
  // 128 header bytes plus the four-byte tag count; the fixed header reads below rely on this
  // check.
  if (input.size() < 132) return std::unexpected(CmsError::truncated());
  if (u32(input, 36) != sig("acsp")) return std::unexpected(CmsError::not_icc());
  const std::size_t declared = u32(input, 0);
  // A declared length under 132 is ignored in favour of the input size, and a longer one is cut to
  // it. Declared 0 or 5000 with 3000 input bytes both give 3000, so length is at least 132.
  const std::size_t length = declared >= 132 ? std::min(declared, input.size()) : input.size();
  Reader r{input.first(length), {}};

  Profile p;
  p.class_ = ProfileClass::from_sig(u32(input, 12));
  p.version = {input[8], input[9]};
  p.color_space = ColorSpace::from_sig(u32(input, 16));
  // Any signature other than "Lab " counts as XYZ here; the raw value is kept beside it for device
  // links.
  p.pcs = u32(input, 20) == sig("Lab ") ? Pcs::Lab : Pcs::Xyz;
  p.pcs_signature = u32(input, 20);
  // Only the low half of the four-byte intent field at byte 64 is read. Values above 3 fall back
  // to Perceptual.
  const std::uint16_t intent = u16(input, 66);
  p.intent = intent <= 3 ? static_cast<Intent>(intent) : Intent::Perceptual;

  const std::size_t count = u32(input, 128);
  // Bounds the directory before the loop allocates entries for it.
  if (count > 1024)
    return std::unexpected(CmsError::invalid(std::to_string(count) + " tags"));
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 132 + 12 * k;
    // Entry k takes bytes 132 + 12k to 143 + 12k. For k = 2 that is 156 to 167, so the length must
    // be at least 168.
    if (at + 12 > length) return std::unexpected(CmsError::truncated());
    r.tags.push_back({u32(input, at + 4), u32(input, at), u32(input, at + 8)});
  }

  // The returned reader holds a reference to the name, so the name must outlive it; literals and
  // static arrays do.
  const auto xyz = [](const char(&name)[5]) {
    return [&name](std::span<const std::uint8_t> t) { return read_xyz(t, name); };
  };
  auto wtpt = read_opt<Xyz3>(r, "wtpt", xyz("wtpt"));
  if (!wtpt) return std::unexpected(wtpt.error());
  p.white_point = wtpt->value_or(kD50);
  // A broken black point is dropped without an error, unlike a broken white point, which fails the
  // parse.
  if (auto bkpt = read_opt<Xyz3>(r, "bkpt", xyz("bkpt")); bkpt) p.black_point = *bkpt;

  auto chad = r.find("chad");
  if (!chad) return std::unexpected(chad.error());
  if (*chad) p.chad = read_sf32(**chad);

  std::array<std::optional<Xyz3>, 3> cols;
  static constexpr const char kColorant[3][5] = {"rXYZ", "gXYZ", "bXYZ"};
  for (int c = 0; c < 3; ++c) {
    auto v = read_opt<Xyz3>(r, kColorant[c], xyz(kColorant[c]));
    if (!v) return std::unexpected(v.error());
    cols[c] = *v;
  }
  // The matrix is set only when all three colorants are present. Each one becomes a column: the Y
  // of green goes to m[1][1].
  if (cols[0] && cols[1] && cols[2]) {
    Mat3 m;
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 3; ++c) m[row][c] = (*cols[c])[row];
    p.colorants = m;
  }

  const auto curve_tag = [](std::span<const std::uint8_t> t)
      -> std::expected<curve::Curve, CmsError> {
    auto c = parse_curve(t);
    if (!c) return std::unexpected(c.error());
    return std::move(c->curve);
  };
  // Curve tables count against the sample budget like the lookup tables do.
  std::size_t budget = kProfileSampleBudget;
  // Charges a curve's table entries to the shared budget; curves without a table cost nothing. The
  // four curves read here hold at most 1,048,576 entries each, so at least 29,360,128 of the
  // 33,554,432 samples remain for the lookup tables.
  const auto spend_curve = [&](const std::optional<curve::Curve>& c) -> bool {
    const auto* t = c ? std::get_if<curve::Table>(&c->v) : nullptr;
    const std::size_t n = t ? t->samples.size() : 0;
    if (n > budget) return false;
    budget -= n;
    return true;
  };
  std::array<std::optional<curve::Curve>, 3> trc;
  static constexpr const char kTrc[3][5] = {"rTRC", "gTRC", "bTRC"};
  for (int c = 0; c < 3; ++c) {
    auto v = read_opt<curve::Curve>(r, kTrc[c], curve_tag);
    if (!v) return std::unexpected(v.error());
    trc[c] = std::move(*v);
    if (!spend_curve(trc[c])) return std::unexpected(CmsError::invalid("tables too large"));
  }
  // An incomplete set is left out, though each curve in it has still been checked and charged.
  if (trc[0] && trc[1] && trc[2])
    p.trc = std::array<curve::Curve, 3>{std::move(*trc[0]), std::move(*trc[1]), std::move(*trc[2])};
  auto ktrc = read_opt<curve::Curve>(r, "kTRC", curve_tag);
  if (!ktrc) return std::unexpected(ktrc.error());
  p.gray_trc = std::move(*ktrc);
  if (!spend_curve(p.gray_trc)) return std::unexpected(CmsError::invalid("tables too large"));

  // Named-colour profiles carry their colours in 'ncl2'; the ICC format defines no
  // AToB or BToA tables for them, and those that some tools still write are not read.
  const bool named = p.class_.kind == ProfileClass::Kind::NamedColor;
  static constexpr const char kA2B[3][5] = {"A2B0", "A2B1", "A2B2"};
  static constexpr const char kB2A[3][5] = {"B2A0", "B2A1", "B2A2"};
  for (int dir = 0; dir < 2 && !named; ++dir) {
    for (int slot = 0; slot < 3; ++slot) {
      const Direction d = dir == 0 ? Direction::AToB : Direction::BToA;
      // parse_lut reduces the same budget for all six slots, so several tags pointing at one body
      // are charged each time.
      auto lut = read_opt<Lut>(r, dir == 0 ? kA2B[slot] : kB2A[slot],
                               [&](std::span<const std::uint8_t> t) { return parse_lut(t, d, budget); });
      if (!lut) return std::unexpected(lut.error());
      (dir == 0 ? p.a2b : p.b2a)[slot] = std::move(*lut);
    }
  }

  auto desc = r.find("desc");
  if (!desc) return std::unexpected(desc.error());
  if (*desc) p.description = parse_text(**desc);
  auto cprt = r.find("cprt");
  if (!cprt) return std::unexpected(cprt.error());
  if (*cprt) p.copyright = parse_text(**cprt);

  const std::size_t device = p.color_space.channels();
  // A device link's second space is an ordinary colour space, for example 4 channels for CMYK.
  // Other classes connect through XYZ or Lab, both with 3.
  const std::size_t pcs_channels = p.class_.kind == ProfileClass::Kind::DeviceLink
                                       ? ColorSpace::from_sig(u32(input, 20)).channels()
                                       : 3;
  // AToB runs from device to connection space and BToA the other way, so inputs and outputs swap
  // roles in the second loop. A count of 0 skips that half of the test.
  for (const auto& lut : p.a2b)
    if (lut && ((device != 0 && lut->inputs != device) ||
                (pcs_channels != 0 && lut->outputs != pcs_channels)))
      return std::unexpected(CmsError::invalid(channel_message("AToB", *lut, p.color_space)));
  for (const auto& lut : p.b2a)
    if (lut && ((pcs_channels != 0 && lut->inputs != pcs_channels) ||
                (device != 0 && lut->outputs != device)))
      return std::unexpected(CmsError::invalid(channel_message("BToA", *lut, p.color_space)));

  // Only the declared length belongs to the profile: bytes after it are not kept, so they
  // never reach exported files or the content hash.
  p.raw_bytes = std::make_shared<const std::vector<std::uint8_t>>(r.bytes.begin(), r.bytes.end());
  return p;
}

}  // namespace profile
}  // namespace brevanto
