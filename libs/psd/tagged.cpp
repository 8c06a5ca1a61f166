/*
 * Splits a run of tagged blocks into a BlockList and interprets the payload of known keys on
 * request. read_loop does the splitting for both public readers, which differ in alignment and in
 * whether a hook sees the blocks. It tolerates padding that departs from the alignment by looking
 * for the next signature, and records the departure in the block. Bytes that don't start a block
 * end the loop and are kept as trailing. TaggedBlock::parsed works later on the stored data of a
 * single block and needs no reader from the caller.
 */
#include "psd/tagged.hpp"

#include <algorithm>
#include <array>

namespace brevanto::psd {

namespace {

constexpr std::array<Code, 21> kLongKeys{
    code("LMsk"), code("Lr16"), code("Lr32"), code("Layr"), code("Mt16"), code("Mt32"), code("Mtrn"),
    code("Alph"), code("FMsk"), code("lnk2"), code("lnk3"), code("lnkE"), code("FEid"), code("FXid"),
    code("PxSD"), code("FELS"), code("extd"), code("extn"), code("cinf"), code("artd"), code("pths")};

// The order is that of BlendKind: the two conversions below turn an enumerator into an index and
// back, so both lists must change together.
constexpr std::array<Code, 28> kBlendCodes{
    code("pass"), code("norm"), code("diss"), code("dark"), code("mul "), code("idiv"), code("lbrn"),
    code("dkCl"), code("lite"), code("scrn"), code("div "), code("lddg"), code("lgCl"), code("over"),
    code("sLit"), code("hLit"), code("vLit"), code("lLit"), code("pLit"), code("hMix"), code("diff"),
    code("smud"), code("fsub"), code("fdiv"), code("hue "), code("sat "), code("colr"), code("lum ")};

bool is_signature(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return false;
  const Code c{b[0], b[1], b[2], b[3]};
  return c == code("8BIM") || c == code("8B64") || c == code("MIB8") || c == code("46B8");
}

Result<BlockList> read_loop(Reader& r, bool psb, unsigned align, const BlockHook* hook) {
  BlockList out;
  for (;;) {
    // A block needs at least 12 bytes: signature, key and a 4-byte length. This test is also what
    // allows signature and key to be read unchecked below. Whatever remains is consumed, which
    // leaves the reader at its end.
    if (r.remaining() < 12 || !is_signature(r.rest())) {
      const auto rest = r.rest();
      out.trailing.assign(rest.begin(), rest.end());
      (void)r.skip(rest.size());
      return out;
    }
    TaggedBlock b;
    b.signature = *r.array4();
    b.key = *r.array4();
    BREVANTO_PSD_TRY(len, r.len_field(uses_long_length(psb, b.key)));
    if (r.remaining() < len) return std::unexpected(PsdError::eof(r.pos(), len - r.remaining()));
    const auto data = *r.bytes(len);
    // A block the hook takes (the layer info of 16- and 32-bit files, nearly all of the
    // file) is never copied here.
    if (!hook) b.data.assign(data.begin(), data.end());
    // The padding the alignment calls for: a length of 5 gives 1 byte at alignment 2 and 3 bytes
    // at alignment 4, while a length of 8 gives none.
    const std::uint64_t e = align == 2 ? len % 2 : (4 - len % 4) % 4;
    const auto after = r.rest();
    const std::uint64_t t = after.size();
    std::uint64_t p = e;
    // Fewer than 4 bytes can't hold another signature, so all of them count as padding of this
    // block.
    if (t < 4) {
      p = t;
    } else {
      bool found = false;
      // The nearest signature within the next four offsets decides over the computed padding. If 3
      // bytes are expected but a signature stands at offset 1, p becomes 1 and the next block is
      // still found.
      for (std::uint64_t k = 0; k < 4 && k + 4 <= t; ++k) {
        if (is_signature(after.subspan(k))) {
          p = k;
          found = true;
          break;
        }
      }
      // With no signature near, non-zero bytes where the padding should be are taken as content: p
      // becomes 0 and they end up in trailing instead of being lost as padding.
      if (!found && e > 0 && std::any_of(after.begin(), after.begin() + e, [](std::uint8_t x) { return x != 0; }))
        p = 0;
    }
    const auto pad = *r.bytes(p);
    // Only padding that differs from the expected zeros in length or value is stored.
    const bool standard = p == e && std::all_of(pad.begin(), pad.end(), [](std::uint8_t x) { return x == 0; });
    if (!standard) b.padding = Bytes(pad.begin(), pad.end());
    if (hook) {
      // The hook sees the block before its data is filled in and gets the payload as a span, along
      // with the index the block would have in the list. Returning true drops the block from the
      // list; otherwise the data is copied now.
      if ((*hook)(b, out.blocks.size(), data)) continue;
      b.data.assign(data.begin(), data.end());
    }
    out.blocks.push_back(std::move(b));
  }
}

}  // namespace

bool uses_long_length(bool psb, Code key) {
  return psb && std::find(kLongKeys.begin(), kLongKeys.end(), key) != kLongKeys.end();
}

Result<BlockList> read_blocks(Reader& r, bool psb) { return read_loop(r, psb, 2, nullptr); }
Result<BlockList> read_blocks_with(Reader& r, bool psb, const BlockHook& hook) { return read_loop(r, psb, 4, &hook); }

BlendKey BlendKey::of(BlendKind k) {
  return k == BlendKind::Other ? BlendKey{} : BlendKey{k, kBlendCodes[static_cast<std::size_t>(k)]};
}

// An unknown code becomes Other but is kept in the result, so it isn't lost.
BlendKey BlendKey::from_code(Code c) {
  const auto it = std::find(kBlendCodes.begin(), kBlendCodes.end(), c);
  return {it == kBlendCodes.end() ? BlendKind::Other : static_cast<BlendKind>(it - kBlendCodes.begin()), c};
}

// The length decides which fields exist: 4 bytes give the number alone, 12 add signature and blend
// key, 16 add the sub type. Lengths in between leave the later fields at their defaults. Numbers
// above 3 become Other, with the original kept in number.
Result<SectionDivider> parse_section(std::span<const std::uint8_t> d) {
  if (d.size() < 4) return std::unexpected(PsdError::eof(0, 4 - d.size()));
  Reader r(d);
  SectionDivider s;
  s.number = *r.u32();
  s.kind = s.number <= 3 ? static_cast<SectionKind>(s.number) : SectionKind::Other;
  if (d.size() >= 12) {
    const Code sig = *r.array4();
    if (sig != code("8BIM")) return std::unexpected(PsdError::signature(sig, "8BIM"));
    s.blend = BlendKey::from_code(*r.array4());
    if (d.size() >= 16) s.sub_type = *r.u32();
  }
  return s;
}

std::optional<Result<TaggedBlock::Parsed>> TaggedBlock::parsed() const {
  using K = Parsed::Kind;
  struct Row {
    Code key;
    K kind;
    unsigned width;  // bytes of a plain number; 0 for the others
  };
  static constexpr Row kRows[] = {
      {code("luni"), K::UnicodeName, 0},       {code("lsct"), K::SectionDivider, 0},
      {code("lsdk"), K::SectionDivider, 0},    {code("lyid"), K::LayerId, 4},
      {code("lnsr"), K::NameSource, 0},        {code("clbl"), K::BlendClipped, 1},
      {code("infx"), K::BlendInterior, 1},     {code("knko"), K::Knockout, 1},
      {code("tsly"), K::TransparencyShapes, 1}, {code("lmgm"), K::LayerMaskAsGlobalMask, 1},
      {code("vmgm"), K::VectorMaskAsGlobalMask, 1}, {code("lspf"), K::Protection, 4},
      {code("lclr"), K::SheetColor, 2},        {code("iOpa"), K::FillOpacity, 1},
      {code("shmd"), K::Metadata, 0}};
  const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& x) { return x.key == key; });
  if (row == std::end(kRows)) return std::nullopt;
  Parsed p;
  p.kind = row->kind;
  Reader r(data);
  const auto fail = [](PsdError e) { return std::optional<Result<Parsed>>(std::unexpected(std::move(e))); };
  switch (row->kind) {
    case K::UnicodeName: {
      auto units = read_unicode_units(r);
      if (!units) return fail(units.error());
      // One trailing NUL is a terminator some writers add; any before it is the name's own.
      if (!units->empty() && units->back() == 0) units->pop_back();
      p.text = utf16_to_utf8(*units);
      break;
    }
    case K::SectionDivider: {
      auto s = parse_section(data);
      if (!s) return fail(s.error());
      p.section = *s;
      break;
    }
    case K::NameSource: {
      auto c = r.array4();
      if (!c) return fail(c.error());
      p.code = *c;
      break;
    }
    case K::Metadata: p.data = data; break;
    // Handles the rows with a width. A new row of width 0 needs a case of its own, since it would
    // pass the length test here and then be read as a u32.
    default: {
      if (r.remaining() < row->width) return fail(PsdError::eof(0, row->width - r.remaining()));
      const std::uint32_t v = row->width == 1 ? *r.u8() : row->width == 2 ? *r.u16() : *r.u32();
      const bool boolean = row->kind == K::BlendClipped || row->kind == K::BlendInterior ||
                           row->kind == K::TransparencyShapes || row->kind == K::LayerMaskAsGlobalMask ||
                           row->kind == K::VectorMaskAsGlobalMask;
      // Flags are reduced to 0 or 1, so a stored 255 gives 1. The other kinds, knockout and fill
      // opacity among them, keep their number.
      p.value = boolean ? (v != 0) : v;
    }
  }
  return Result<Parsed>(std::move(p));
}

}  // namespace brevanto::psd
