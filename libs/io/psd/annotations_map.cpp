/*
 * Converts notes and the measurement scale between the document and their PSD bytes. For notes,
 * parse_entries splits an Anno block into decoded Note values and raw entries kept as bytes, and
 * write_anno builds such a block again. export_blocks ties the two together: it compares the
 * document's notes with those in the stored block, both after a round trip through the writer, and
 * rewrites the block when they differ. The scale works alike: keep_raw_scale compares the stored
 * resource, decoded by scale_from_resource, with the current value, and write_scale_resource
 * encodes a new one.
 */
#include "io/psd/annotations_map.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::annotations_map {

namespace {

// Limits the up-front reservation, because the entry count comes from the file; with a larger
// count the vector just grows.
constexpr std::size_t kReserved = 4096;

// A bounds-checked cursor over the block; every read fails (none) past its end.
struct Cursor {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  // Compares n with the size first, so that the subtraction cannot wrap; written as pos + n the
  // sum could overflow.
  bool has(std::size_t n) const { return n <= data.size() && pos <= data.size() - n; }
  // Big-endian, for n up to 8: 00 00 01 02 gives 258. On failure pos stays where it was.
  std::optional<std::uint64_t> be(unsigned n) {
    if (!has(n)) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | data[pos + i];
    pos += n;
    return v;
  }
  std::optional<std::int32_t> i32() {
    const auto v = be(4);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
  }
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (!has(n)) return std::nullopt;
    const auto out = data.subspan(pos, n);
    pos += n;
    return out;
  }
  // A length byte, the bytes, and one pad byte when the length is even.
  std::optional<std::string> pascal() {
    const auto len = be(1);
    if (!len) return std::nullopt;
    const auto text = bytes(*len);
    // Length byte, text and pad add up to an even size: 3 characters take 4 bytes with no pad, 4
    // take 6 with one, and an empty string takes 2.
    if (!text || (*len % 2 == 0 && !bytes(1))) return std::nullopt;
    std::string out;
    utf8::append_latin1(out, std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    return out;
  }
};

// Skipping the LF after a CR keeps a CR LF pair from becoming two line ends.
std::string unify_line_ends(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// FE FF at the start selects big-endian UTF-16, where an odd last byte is dropped; anything else
// is read as Latin-1. Trailing NULs go before the line ends are unified.
std::string note_text(std::span<const std::uint8_t> d) {
  std::string text;
  if (d.size() >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 2; i + 1 < d.size(); i += 2) units.push_back(static_cast<std::uint16_t>((d[i] << 8) | d[i + 1]));
    text = psd::utf16_to_utf8(units);
  } else {
    utf8::append_latin1(text, std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return unify_line_ends(std::move(text));
}

// Maps 16-bit components to RGB by colour space number. 1 is handled as hue, saturation and value,
// 2 multiplies the first three by the fourth, 8 is a grey where 0 is white and 10000 or more
// black, and other numbers take the first three as RGB.
Color note_color(std::uint16_t space, std::array<std::uint16_t, 4> raw) {
  std::array<float, 4> c{};
  for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(raw[i]) / 65535.0f;
  std::array<float, 3> rgb{c[0], c[1], c[2]};
  if (space == 1) {
    const float h = c[0] * 6.0f, s = c[1], v = c[2];
    const float fl = std::floor(h);
    const int sector = ((static_cast<int>(fl) % 6) + 6) % 6;
    const float f = h - fl;
    const float p = v * (1.0f - s), q = v * (1.0f - f * s), t = v * (1.0f - (1.0f - f) * s);
    // Each row picks red, green and blue out of vals. With s and v at 1 and h = 2, f is 0, p and t
    // are 0, and row 2 picks p, v, t: pure green.
    static constexpr int kOrder[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
    const float vals[4] = {v, t, p, q};
    for (int i = 0; i < 3; ++i) rgb[i] = vals[kOrder[sector][i]];
  } else if (space == 2) {
    rgb = {c[0] * c[3], c[1] * c[3], c[2] * c[3]};
  } else if (space == 8) {
    const float g = 1.0f - std::min(static_cast<float>(raw[0]) / 10000.0f, 1.0f);
    rgb = {g, g, g};
  }
  return Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, 1.0f};
}

// start is the entry's first byte, and the 8 bytes skipped are the length and type that
// parse_entries has already read. Fields must be read in file order, since each read moves the
// cursor on to the next; a short read gives none.
std::optional<Note> read_note(std::span<const std::uint8_t> block, std::size_t start) {
  Cursor c{block, start + 8};
  Note n;
  const auto open = c.be(1);
  if (!open || !c.bytes(3)) return std::nullopt;
  n.open = *open != 0;
  std::array<std::int32_t, 8> rects{};
  for (std::int32_t& v : rects) {
    const auto x = c.i32();
    if (!x) return std::nullopt;
    v = *x;
  }
  // The file stores both rectangles as top, left, bottom, right, so odd indexes are x values. The
  // position is the first one's top left corner; its other corner is dropped.
  n.position = Point{static_cast<double>(rects[1]), static_cast<double>(rects[0])};
  n.popup = {static_cast<double>(rects[5]), static_cast<double>(rects[4]), static_cast<double>(rects[7]),
             static_cast<double>(rects[6])};
  const auto space = c.be(2);
  if (!space) return std::nullopt;
  std::array<std::uint16_t, 4> comps{};
  for (std::uint16_t& v : comps) {
    const auto x = c.be(2);
    if (!x) return std::nullopt;
    v = static_cast<std::uint16_t>(*x);
  }
  n.color = note_color(static_cast<std::uint16_t>(*space), comps);
  auto author = c.pascal();
  // Read to move the cursor on; the value is not kept, and write_note puts an empty string there.
  auto name = c.pascal();
  auto modified = c.pascal();
  if (!author || !name || !modified || !c.bytes(8)) return std::nullopt;
  n.author = std::move(*author);
  n.modified = std::move(*modified);
  const auto len = c.be(4);
  if (!len) return std::nullopt;
  const auto data = c.bytes(*len);
  if (!data) return std::nullopt;
  n.text = note_text(*data);
  return n;
}

// The limits are tested before the cast, because converting an out-of-range double to an integer
// is undefined. NaN fails both comparisons and so needs its own test.
std::int32_t sat_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  return r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? -2147483647 - 1 : static_cast<std::int32_t>(r);
}
// Overflow returns the upper limit, which suits a positive b; write_note passes 20 and 16.
std::int32_t sat_add(std::int32_t a, std::int32_t b) {
  std::int32_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? 2147483647 : out;
}
void put_i32(psd::Bytes& out, std::int32_t v) { psd::put_u32(out, static_cast<std::uint32_t>(v)); }

// The tolerance is 1/512, wider than the rounding to 16 bits that a written colour goes through.
// The negated less-than makes NaN count as different.
bool same_rgb(const Color& a, const Color& b) {
  const auto x = a.to_rgb(), y = b.to_rgb();
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(x[i] - y[i]) < 0.001953125f)) return false;
  return true;
}

const PsdResource* retained(const Document& doc, std::uint16_t id) {
  for (const PsdResource& r : doc.metadata.psd_resources)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace

// One malformed entry makes the whole result none, so a caller does not get half a block.
std::optional<std::vector<Entry>> parse_entries(std::span<const std::uint8_t> block) {
  if (block.size() < 8) return std::nullopt;
  Cursor c{block, 4};
  const std::uint64_t count = *c.be(4);
  std::vector<Entry> out;
  out.reserve(std::min<std::uint64_t>(count, kReserved));
  std::size_t at = 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at > block.size() || block.size() - at < 8) return std::nullopt;
    Cursor e{block, at};
    const std::uint64_t len = *e.be(4);
    // An entry is at least its length and type; a shorter length would never move on.
    if (len < 8 || len > block.size() - at) return std::nullopt;
    const auto type = block.subspan(at + 4, 4);
    if (std::equal(type.begin(), type.end(), "txtA")) {
      auto note = read_note(block, at);
      if (!note) return std::nullopt;
      out.emplace_back(std::move(*note));
    } else {
      // The copy includes the entry's length and type, so write_anno can put it back byte for
      // byte.
      out.emplace_back(psd::Bytes(block.begin() + static_cast<std::ptrdiff_t>(at),
                                  block.begin() + static_cast<std::ptrdiff_t>(at + len)));
    }
    at += len;
  }
  return out;
}

// Counts code points, not UTF-8 bytes: each gives one Latin-1 byte, or a question mark above FF,
// and text past 255 of them is cut. The pad rule mirrors Cursor::pascal.
void pascal(psd::Bytes& out, std::string_view text) {
  psd::Bytes b;
  for (std::size_t i = 0; i < text.size() && b.size() < 255;) {
    const auto [cp, n] = utf8::code_point_at(text, i);
    b.push_back(cp <= 0xFF ? static_cast<std::uint8_t>(cp) : std::uint8_t{'?'});
    i += n;
  }
  out.push_back(static_cast<std::uint8_t>(b.size()));
  psd::put(out, b);
  if (b.size() % 2 == 0) out.push_back(0);
}

psd::Bytes write_note(const Note& note) {
  psd::Bytes body;
  psd::put(body, psd::code("txtA"));
  body.push_back(note.open ? 1 : 0);
  body.push_back(28);
  psd::put_u16(body, 1);
  const std::int32_t x = sat_round(note.position.x), y = sat_round(note.position.y);
  for (std::int32_t v : {y, x, sat_add(y, 20), sat_add(x, 16)}) put_i32(body, v);
  std::array<double, 4> p = note.popup;  // left, top, right, bottom
  // All zeros are taken as no popup set. A note at x 10, y 30 then gets left 30, top 50, right
  // 270, bottom 190.
  if (p == std::array<double, 4>{}) {
    p = {note.position.x + 20.0, note.position.y + 20.0, note.position.x + 260.0, note.position.y + 160.0};
  }
  for (double v : {p[1], p[0], p[3], p[2]}) put_i32(body, sat_round(v));
  psd::put_u16(body, 0);
  for (float v : note.color.to_rgb()) {
    const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535.0f;
    psd::put_u16(body, static_cast<std::uint16_t>(std::min(std::round(c), 65535.0f)));
  }
  psd::put_u16(body, 0);
  pascal(body, note.author);
  pascal(body, "");
  pascal(body, note.modified);
  std::string text = unify_line_ends(note.text);
  std::replace(text.begin(), text.end(), '\n', '\r');
  psd::Bytes data{0xFE, 0xFF};
  for (std::uint16_t u : utf8::to_utf16(text)) psd::put_u16(data, u);
  // The 12 counts this field, the code and the inner length, 4 bytes each. For the text Hi, data
  // is 2 + 4 = 6 bytes, so 18 is written here and 6 after the code.
  psd::put_u32(body, static_cast<std::uint32_t>(data.size() + 12));
  psd::put(body, psd::code("txtC"));
  psd::put_u32(body, static_cast<std::uint32_t>(data.size()));
  psd::put(body, data);
  psd::Bytes out;
  // The entry length includes its own 4 bytes, which parse_entries relies on when it steps by len.
  psd::put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
  psd::put(out, body);
  return out;
}

psd::Bytes write_anno(std::span<const Note> notes, std::span<const psd::Bytes> raw) {
  psd::Bytes out;
  psd::put_u16(out, 2);
  psd::put_u16(out, 1);
  psd::put_u32(out, static_cast<std::uint32_t>(notes.size() + raw.size()));
  for (const Note& n : notes) psd::put(out, write_note(n));
  for (const psd::Bytes& r : raw) psd::put(out, r);
  return out;
}

std::vector<PsdGlobalBlock> export_blocks(const Document& doc, std::vector<PsdGlobalBlock> blocks) {
  const auto stored = std::find_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.key == psd::code("Anno"); });
  std::optional<std::vector<Entry>> entries;
  if (stored != blocks.end()) entries = parse_entries(stored->data ? std::span<const std::uint8_t>(*stored->data) : std::span<const std::uint8_t>());
  std::vector<Note> stored_notes;
  std::vector<psd::Bytes> raw;
  if (entries)
    for (Entry& e : *entries) {
      if (auto* n = std::get_if<Note>(&e)) stored_notes.push_back(std::move(*n));
      else raw.push_back(std::move(std::get<psd::Bytes>(e)));
    }
  // Both sides as they would come back from the file. The stored notes go through it too:
  // a stored popup of all zeros is written as the default rectangle, and an untouched note
  // must still compare equal to the note it was read from.
  const auto normalise = [](std::span<const Note> notes) {
    std::vector<Note> out;
    if (auto back = parse_entries(write_anno(notes, {})))
      for (Entry& e : *back)
        if (auto* n = std::get_if<Note>(&e)) out.push_back(std::move(*n));
    return out;
  };
  const std::vector<Note> normalised = normalise(doc.notes);
  stored_notes = normalise(stored_notes);
  if (entries && stored_notes.size() == normalised.size()) {
    bool same = true;
    for (std::size_t i = 0; i < normalised.size() && same; ++i) {
      const Note& a = stored_notes[i];
      const Note& b = normalised[i];
      same = a.open == b.open && a.author == b.author && a.text == b.text && a.modified == b.modified &&
             a.position == b.position && a.popup == b.popup && same_rgb(a.color, b.color);
    }
    // Keeps the stored bytes as they are, including what Note does not hold, such as the name
    // string read_note skips.
    if (same) return blocks;
  }
  // Nothing parsed and nothing to write: a block that could not be read stays as it was.
  if (!entries && doc.notes.empty()) return blocks;
  if (doc.notes.empty() && raw.empty()) {
    // stored is a real position here: without notes, getting past the return above means entries
    // were parsed, and those come from a stored block.
    blocks.erase(stored);
    return blocks;
  }
  SharedBytes bytes = make_shared_bytes(write_anno(doc.notes, raw));
  if (stored != blocks.end())
    stored->data = std::move(bytes);
  else
    blocks.push_back(PsdGlobalBlock{psd::code("8BIM"), psd::code("Anno"), std::move(bytes)});
  return blocks;
}

std::optional<MeasurementScale> scale_from_resource(std::span<const std::uint8_t> data) {
  psd::Reader r(data);
  auto v = psd::VersionedDescriptor::read(r);
  if (!v) return std::nullopt;
  const psd::Descriptor& top = v->descriptor;
  // Tries the long key, then the short one, at the top level, and then the same inside direct
  // child objects; deeper levels are not searched. The pointers lead into v, so units is copied
  // before v goes.
  const auto find = [&](std::string_view long_key, std::string_view short_key) -> const psd::Value* {
    if (const psd::Value* x = top.get(long_key)) return x;
    if (const psd::Value* x = top.get(short_key)) return x;
    for (const psd::Item& item : top.items)
      if (const psd::Descriptor* inner = item.value.object()) {
        if (const psd::Value* x = inner->get(long_key)) return x;
        if (const psd::Value* x = inner->get(short_key)) return x;
      }
    return nullptr;
  };
  const auto length = [](const psd::Value* x) -> std::optional<double> {
    if (x == nullptr) return std::nullopt;
    if (const auto* d = x->as<psd::Value::Double>()) return d->v;
    if (const auto* u = x->as<psd::Value::UnitFloat>()) return u->v;
    if (const auto* i = x->as<psd::Value::Integer>()) return static_cast<double>(i->v);
    if (const auto* c = x->as<psd::Value::LargeInteger>()) return static_cast<double>(c->v);
    return std::nullopt;
  };
  const auto pixel = length(find("pixelLength", "PxlL"));
  const auto logical = length(find("logicalLength", "LglL"));
  if (!pixel || !logical) return std::nullopt;
  MeasurementScale s;
  s.pixel_length = *pixel;
  s.logical_length = *logical;
  const psd::Value* units = find("logicalUnits", "LglU");
  s.units = units && units->text() ? *units->text() : "pixels";
  return s;
}

// True means the current scale equals the one the file already states. Without a readable resource
// it is compared with 1 pixel to 1 "pixels", so a default scale also gives true.
bool keep_raw_scale(const Document& doc) {
  const MeasurementScale& now = doc.measurement.scale;
  if (const PsdResource* r = retained(doc, 1074))
    if (auto s = scale_from_resource(r->data ? std::span<const std::uint8_t>(*r->data) : std::span<const std::uint8_t>()))
      return *s == now;
  return now.units == "pixels" && now.pixel_length == 1.0 && now.logical_length == 1.0;
}

// Uses the long keys, which scale_from_resource looks up first, and pads the result to an even
// size.
psd::Bytes write_scale_resource(const MeasurementScale& scale) {
  const psd::Descriptor d = psd::Descriptor::create("null")
                                .with("pixelLength", psd::Value::dbl(scale.pixel_length))
                                .with("logicalLength", psd::Value::dbl(scale.logical_length))
                                .with("logicalUnits", psd::Value{psd::Value::Text{psd::UnicodeString::of(scale.units)}});
  psd::Bytes out = psd::VersionedDescriptor{16, d}.to_bytes();
  if (out.size() % 2) out.push_back(0);
  return out;
}

}  // namespace brevanto::io::annotations_map
