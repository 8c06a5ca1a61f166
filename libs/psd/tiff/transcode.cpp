/*
 * Rewrites tagged blocks and image resources from one byte order to the other, swapping numbers
 * and four-character codes while copying text and opaque bytes. A Tx walks its input once and
 * appends to its own output; each length-prefixed structure is handed to a child Tx limited to
 * that structure, and the parent then writes the length the child really produced. Which fields
 * get swapped follows from the block key, resource id or descriptor type. A block that cannot be
 * converted is dropped when writing little-endian, or kept with a little-endian signature when
 * writing big-endian, so that a later conversion can restore it. The public functions start a
 * top-level Tx and return its output and notes.
 */
#include "psd/tiff/transcode.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/utf8.hpp"
#include "psd/layer.hpp"
#include "psd/tagged.hpp"

namespace brevanto::psd::tiff::transcode {

namespace {

// The limit for nested tagged blocks and descriptors together, since a child continues its
// parent's count. It bounds the recursion that nested input can cause.
constexpr std::uint64_t kMaxDepth = 64;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

// Passes on the error of any Result and discards its value, which suits fields that only have to
// be converted.
#define BREVANTO_TX_TRY(expr)                        \
  do {                                               \
    if (auto tx_result_ = (expr); !tx_result_)       \
      return std::unexpected(tx_result_.error());    \
  } while (false)

// Expands to several statements that declare names, so it cannot be the unbraced body of an if or
// a loop, and `var` must be new in its scope. The value is copied out of the Result.
#define BREVANTO_TX_LET(var, expr)                   \
  auto var##_result_ = (expr);                       \
  if (!var##_result_) return std::unexpected(var##_result_.error()); \
  const auto var = *var##_result_

Code reversed(Code c) { return {c[3], c[2], c[1], c[0]}; }

// Names that are not exactly four characters long never match, which keeps the comparison inside
// both buffers.
bool one_of(Code c, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return n.size() == 4 && std::memcmp(c.data(), n.data(), 4) == 0; });
}

std::string key_text(Code c) { return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(c.data()), 4)); }

// One region being converted: the input bytes with a cursor, the output written so far,
// the notes, and the nesting counter shared by tagged blocks and descriptors.
class Tx {
 public:
  // The input is only viewed, so the caller keeps it alive. The output is usually about as long as
  // the input, hence the reservation.
  Tx(std::span<const std::uint8_t> in, bool in_le, bool out_le, bool psb, std::uint64_t depth)
      : in_(in), in_le_(in_le), out_le_(out_le), psb_(psb), depth_(depth) {
    out.reserve(in.size());
  }

  Bytes out;
  std::vector<std::string> notes;

  // The child inherits both byte orders and the PSB flag but starts with empty output and notes.
  // Nothing it does reaches the parent until the parent merges it, so a failed child can simply be
  // thrown away.
  Tx child(std::span<const std::uint8_t> in, std::uint64_t depth_add = 0) const {
    return Tx(in, in_le_, out_le_, psb_, depth_ + depth_add);
  }
  bool swapping() const { return in_le_ != out_le_; }
  bool in_le() const { return in_le_; }
  bool psb() const { return psb_; }
  std::uint64_t depth() const { return depth_; }
  void set_depth(std::uint64_t d) { depth_ = d; }
  std::size_t left() const { return in_.size() - pos_; }
  std::span<const std::uint8_t> rest() const { return in_.subspan(pos_); }

  // The comparison is made in 64 bits against what is left, so a length taken from the input is
  // checked before it is narrowed or added to the cursor.
  Result<void> need(std::uint64_t n) const {
    if (n > left()) return std::unexpected(PsdError::eof(pos_, n - left()));
    return {};
  }

  // A number of n bytes read in the input order, without writing it.
  std::uint64_t peek_n(std::size_t n) const {
    // Does no bounds check; callers test need() or left() first. The bytes 01 02 give 0x0201 = 513
    // from little-endian input and 0x0102 = 258 from big-endian input.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t b = in_[pos_ + i];
      v |= in_le_ ? b << (8 * i) : b << (8 * (n - 1 - i));
    }
    return v;
  }
  void put_n(std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(static_cast<std::uint8_t>(out_le_ ? v >> (8 * i) : v >> (8 * (n - 1 - i))));
  }
  // Overwrites bytes already in the output, so a placeholder of n bytes must have been put at `at`
  // beforehand.
  void patch_n(std::size_t at, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      out[at + i] = static_cast<std::uint8_t>(out_le_ ? v >> (8 * i) : v >> (8 * (n - 1 - i)));
  }
  // The basic conversion step: read in the input order, write in the output order, return the
  // value so that the caller can steer by it. On short input neither cursor nor output has moved.
  Result<std::uint64_t> num(std::size_t n) {
    BREVANTO_TX_TRY(need(n));
    const std::uint64_t v = peek_n(n);
    pos_ += n;
    put_n(v, n);
    return v;
  }
  // For lengths and counts whose final value is known only after what follows has been converted.
  // The caller writes a placeholder and patches it later.
  Result<std::uint64_t> read_only(std::size_t n) {
    BREVANTO_TX_TRY(need(n));
    const std::uint64_t v = peek_n(n);
    pos_ += n;
    return v;
  }

  Result<std::uint8_t> u8() {
    BREVANTO_TX_TRY(need(1));
    out.push_back(in_[pos_]);
    return in_[pos_++];
  }
  Result<std::uint16_t> u16() {
    BREVANTO_TX_LET(v, num(2));
    return static_cast<std::uint16_t>(v);
  }
  Result<std::uint32_t> u32() {
    BREVANTO_TX_LET(v, num(4));
    return static_cast<std::uint32_t>(v);
  }
  Result<std::int32_t> i32() {
    BREVANTO_TX_LET(v, num(4));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }
  Result<std::uint64_t> u64() { return num(8); }
  Result<void> f32() {
    BREVANTO_TX_TRY(num(4));
    return {};
  }
  Result<void> f64() {
    BREVANTO_TX_TRY(num(8));
    return {};
  }
  // A four-character code: reversed when the orders differ; its canonical (big-endian) form.
  Result<Code> key() {
    BREVANTO_TX_TRY(need(4));
    const Code stored{in_[pos_], in_[pos_ + 1], in_[pos_ + 2], in_[pos_ + 3]};
    pos_ += 4;
    // All comparisons elsewhere use the canonical form. Little-endian input holding "MIB8" yields
    // "8BIM", and is written as "8BIM" for big-endian output or "MIB8" for little-endian.
    const Code canonical = in_le_ ? reversed(stored) : stored;
    const Code written = out_le_ ? reversed(canonical) : canonical;
    out.insert(out.end(), written.begin(), written.end());
    return canonical;
  }
  Result<void> words(std::uint64_t n, std::size_t width) {
    // Dividing what is left, instead of multiplying n, keeps a huge count from wrapping around the
    // check. Once it passes, the reads in the loop cannot run short, so their results are ignored.
    if (n > left() / width) return std::unexpected(PsdError::eof(pos_, n * width - left()));
    for (std::uint64_t i = 0; i < n; ++i) (void)num(width);
    return {};
  }
  Result<void> u16s(std::uint64_t n) { return words(n, 2); }
  Result<void> i32s(std::uint64_t n) { return words(n, 4); }
  Result<void> f64s(std::uint64_t n) { return words(n, 8); }
  // For bodies that may legally end early: stops at the count or when no full number is left, and
  // never fails. An odd last byte remains for the caller to copy.
  void u16s_upto(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n && left() >= 2; ++i) (void)num(2);
  }
  void u16s_to_end() {
    while (left() >= 2) (void)num(2);
    copy_rest();
  }
  void u32s_to_end() {
    while (left() >= 4) (void)num(4);
    copy_rest();
  }
  Result<void> raw(std::uint64_t n) {
    BREVANTO_TX_TRY(need(n));
    out.insert(out.end(), in_.begin() + static_cast<std::ptrdiff_t>(pos_),
               in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return {};
  }
  void copy_rest() { (void)raw(left()); }
  Result<void> pascal(unsigned align) {
    BREVANTO_TX_LET(n, u8());
    // The length byte counts toward the alignment. With 4 characters and align 4 the total is 5,
    // padded to 8, so 7 bytes follow the length byte; an empty string with align 2 still has 1
    // byte of padding.
    std::uint64_t total = 1 + std::uint64_t{n};
    const std::uint64_t padded = (total + align - 1) / align * align;
    return raw(padded - 1);
  }
  Result<void> unicode() {
    BREVANTO_TX_LET(count, u32());
    // The count is in 16-bit units, not bytes, and each unit is swapped on its own.
    BREVANTO_TX_TRY(need(std::uint64_t{count} * 2));
    return u16s(count);
  }
  Result<void> id() {
    // A zero length means that a four-character code follows, which has to be reversed like other
    // codes. Any other length introduces plain characters, copied in order.
    BREVANTO_TX_LET(len, u32());
    if (len != 0) return raw(len);
    BREVANTO_TX_TRY(key());
    return {};
  }
  Result<void> class_() {
    BREVANTO_TX_TRY(unicode());
    return id();
  }

  // A length field of `width` bytes (the counting form includes its own 4 bytes), the
  // region after it converted by `f` on a child, the length written again from the child.
  template <class F>
  Result<void> region(std::size_t width, bool counting, F&& f) {
    // The length is held back and zeros take its place, because the child may come out longer or
    // shorter than the stored region. In the counting form a stored 20 means 16 bytes of content,
    // and 16 converted bytes are written back as 20.
    BREVANTO_TX_LET(stored, read_only(width));
    const std::size_t at = out.size();
    put_n(0, width);
    std::uint64_t len = stored;
    if (counting) {
      if (stored < 4) return std::unexpected(PsdError::invalid("length shorter than its own field"));
      len = stored - 4;
    }
    BREVANTO_TX_TRY(need(len));
    Tx c = child(in_.subspan(pos_, static_cast<std::size_t>(len)));
    // The cursor passes the region before `f` runs, so after a failure inside it the parent
    // already stands at the next structure. metadata_setting() depends on this to go on after
    // dropping an item.
    pos_ += static_cast<std::size_t>(len);
    BREVANTO_TX_TRY(f(c));
    // Whatever `f` did not interpret is carried over unchanged, so layouts may stop at the last
    // field they know.
    c.copy_rest();
    notes.insert(notes.end(), c.notes.begin(), c.notes.end());
    const std::uint64_t n = c.out.size() + (counting ? 4 : 0);
    if (width == 4 && n > kMax32) return std::unexpected(PsdError::limit("structure too large for a 32-bit length"));
    patch_n(at, n, width);
    out.insert(out.end(), c.out.begin(), c.out.end());
    return {};
  }

  // The state a trial conversion goes back to.
  struct Mark {
    // Notes are not part of the mark. The descriptor trial that uses it adds none, so there is
    // nothing to take back.
    std::size_t pos, out;
    std::uint64_t depth;
  };
  Mark mark() const { return {pos_, out.size(), depth_}; }
  void restore(const Mark& m) {
    pos_ = m.pos;
    out.resize(m.out);
    depth_ = m.depth;
  }

  Result<void> blocks();
  Result<void> resources();

  Result<void> descriptor();
  Result<void> versioned_descriptor() {
    BREVANTO_TX_TRY(u32());
    return descriptor();
  }
  Result<void> value();
  Result<void> reference_item();
  bool descriptor_shaped();

  Result<void> layer_info();
  Result<void> mask_data();
  Result<std::int64_t> real_mask();
  Result<void> channel_data(std::int64_t rows, bool long_counts);
  Result<void> patterns();
  Result<void> pattern();
  Result<void> annotations();
  Result<void> linked_layers();
  Result<void> legacy_effects();
  Result<void> filter_effects();
  Result<void> effects_plane(std::int64_t rows);
  Result<void> metadata_setting();
  Result<void> gradient_map();
  Result<void> curves();
  Result<void> path_records();
  // A block body by its key; a key without a layout of its own fails with `unknown_` set.
  Result<void> block_body(Code key);
  // Set by block_body() to tell a key without a layout from a known layout whose content was bad;
  // blocks() treats the two differently.
  bool unknown_ = false;

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  bool in_le_, out_le_, psb_;
  std::uint64_t depth_;
};

std::int64_t rows_of(std::int32_t top, std::int32_t bottom) {
  // Widened first, since the difference of two 32-bit coordinates can overflow 32 bits. An
  // inverted rectangle such as top 10, bottom 4 counts as 0 rows.
  const std::int64_t d = std::int64_t{bottom} - top;
  return d < 0 ? 0 : d;
}

// ---- Tagged blocks -------------------------------------------------------------------

bool walk_signature(std::span<const std::uint8_t> b, bool in_le) {
  if (b.size() < 4) return false;
  const Code c{b[0], b[1], b[2], b[3]};
  // The reversed signatures are valid in both input orders: in big-endian input they mark blocks
  // that were kept in little-endian layout.
  if (one_of(c, {"MIB8", "46B8"})) return true;
  return !in_le && one_of(c, {"8BIM", "8B64"});
}

// The padding after a body: the fewest of 0 to 3 bytes after which the input ends or a
// signature begins; none when no count fits.
std::size_t padding_of(std::span<const std::uint8_t> t, bool in_le) {
  // The smallest fit wins. If two bytes lie between the body and the next "8BIM", k = 0 and k = 1
  // see no signature and 2 is returned.
  for (std::size_t k = 0; k < 4; ++k) {
    if (t.size() == k) return k;
    if (k + 4 <= t.size() && walk_signature(t.subspan(k), in_le)) return k;
  }
  return 0;
}

Result<void> Tx::blocks() {
  while (true) {
    // Each round converts one block. Bytes that do not begin with an expected signature end the
    // walk and are copied as they are, so trailing data survives and is not an error.
    const auto r = rest();
    // A block header takes at least 12 bytes: signature, key and a 32-bit length.
    if (r.size() < 12) {
      copy_rest();
      return {};
    }
    const Code s{r[0], r[1], r[2], r[3]};
    const bool le_sig = one_of(s, {"MIB8", "46B8"});
    const bool be_sig = one_of(s, {"8BIM", "8B64"});
    const bool convert = in_le_ ? le_sig : be_sig;
    const bool kept = !in_le_ && le_sig;
    if (!convert && !kept) {
      copy_rest();
      return {};
    }
    // Where this block begins in the output. Dropping the block cuts back to here, and keeping it
    // unconverted rewrites the signature here.
    const std::size_t start = out.size();
    if (kept) {
      // A block an earlier conversion kept in little-endian layout: only its key and
      // length follow the output order.
      BREVANTO_TX_TRY(raw(4));
      // The signature was copied raw. For little-endian output, with key and length now swapped,
      // this becomes an ordinary block whose body already has the right order.
      BREVANTO_TX_LET(k, key());
      const std::size_t width = uses_long_length(psb_, k) ? 8 : 4;
      BREVANTO_TX_LET(len, num(width));
      BREVANTO_TX_TRY(raw(len));
      BREVANTO_TX_TRY(raw(padding_of(rest(), in_le_)));
      continue;
    }
    BREVANTO_TX_LET(sig, key());
    BREVANTO_TX_LET(k, key());
    // The length field is 8 bytes wide for some keys in PSB data and 4 otherwise; the question
    // needs the canonical key.
    const std::size_t width = uses_long_length(psb_, k) ? 8 : 4;
    BREVANTO_TX_LET(len, read_only(width));
    const std::size_t at = out.size();
    put_n(0, width);
    BREVANTO_TX_TRY(need(len));
    const auto body = in_.subspan(pos_, static_cast<std::size_t>(len));
    pos_ += static_cast<std::size_t>(len);
    Tx c = child(body, 1);
    enum class Outcome { Converted, NotConverted, Failed } outcome = Outcome::Converted;
    std::optional<PsdError> error;
    // Too deep a block counts as a failed block rather than an error of its own, so it is dropped
    // or kept like any other that cannot be converted.
    if (depth_ + 1 > kMaxDepth) {
      outcome = Outcome::Failed;
      error = PsdError::limit("tagged block nesting too deep");
    } else if (len != 0) {
      // An empty body has nothing to convert and skips this, whatever its key. A failure is
      // recorded, not returned, because the outcome depends on the direction.
      if (auto done = c.block_body(k); !done) {
        if (c.unknown_) {
          // An unknown key leaves the child untouched, so the descriptor trial starts at the first
          // body byte, and if it succeeds its output is the converted body. Without a swap no
          // trial is needed: the bytes are copied below.
          outcome = !swapping() ? Outcome::NotConverted : c.descriptor_shaped() ? Outcome::Converted : Outcome::NotConverted;
        } else {
          outcome = Outcome::Failed;
          error = done.error();
        }
      }
    }
    // Padding is not included in the stored length, so it is found by looking for the next
    // signature. It is taken over unchanged in number and value, even if the converted body has
    // another length.
    const std::size_t pad = padding_of(rest(), in_le_);
    const auto padding = in_.subspan(pos_, pad);
    pos_ += pad;
    if (outcome == Outcome::Converted) {
      c.copy_rest();
      notes.insert(notes.end(), c.notes.begin(), c.notes.end());
      if (width == 4 && c.out.size() > kMax32)
        return std::unexpected(PsdError::limit("structure too large for a 32-bit length"));
      patch_n(at, c.out.size(), width);
      out.insert(out.end(), c.out.begin(), c.out.end());
      out.insert(out.end(), padding.begin(), padding.end());
      continue;
    }
    const std::string name = key_text(k), size = std::to_string(len);
    // With equal orders an unknown block passes through byte for byte, while a known layout that
    // fails to parse is an error for the whole call.
    if (!swapping()) {
      if (outcome == Outcome::Failed) return std::unexpected(PsdError::invalid(name + " block: " + error->message()));
      patch_n(at, len, width);
      out.insert(out.end(), body.begin(), body.end());
      out.insert(out.end(), padding.begin(), padding.end());
    } else if (out_le_) {
      // A little-endian file has no way to mark a body left in the other order, so the block goes
      // completely, header included, and a note reports it.
      out.resize(start);
      notes.push_back(outcome == Outcome::Failed
                          ? name + " block (" + size + " bytes) dropped: " + error->message()
                          : name + " block (" + size + " bytes) dropped: its layout is unknown and cannot be converted to the file's byte order");
    } else {
      // The reversed signature marks the body as little-endian inside big-endian output, while key
      // and length are big-endian. That is the form the `kept` branch reads, so "8B64" becomes
      // "46B8" here and converting to little-endian later gives back the stored body.
      const Code keep = sig == code("8B64") ? code("46B8") : code("MIB8");
      std::copy(keep.begin(), keep.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
      patch_n(at, len, width);
      out.insert(out.end(), body.begin(), body.end());
      out.insert(out.end(), padding.begin(), padding.end());
      if (outcome == Outcome::Failed)
        notes.push_back(name + " block (" + size + " bytes) kept as stored, in little-endian layout: " + error->message());
    }
  }
}


// Converts the fields in stored order, since each read moves the cursor the next one relies on.
// Success may leave bytes unread: blocks() copies them unchanged. To add a key, give it a branch
// before the final failure, which must be reached without having consumed anything.
Result<void> Tx::block_body(Code k) {
  if (one_of(k, {"Layr", "Lr16", "Lr32"})) return layer_info();
  if (one_of(k, {"Patt", "Pat2", "Pat3"})) return patterns();
  if (k == code("Anno")) return annotations();
  if (one_of(k, {"lnk2", "lnk3", "lnkD", "lnkE"})) return linked_layers();
  if (k == code("lrFX")) return legacy_effects();
  if (one_of(k, {"FEid", "FXid"})) return filter_effects();
  if (k == code("shmd")) return metadata_setting();
  if (k == code("grdm")) return gradient_map();
  if (k == code("curv")) return curves();
  // Two 32-bit numbers precede the same 26-byte records that path resources use.
  if (one_of(k, {"vmsk", "vsms"})) {
    BREVANTO_TX_TRY(i32s(2));
    return path_records();
  }
  if (one_of(k, {"CgEd", "GdFl", "GenI", "OCIO", "PtFl", "PxSD", "SoCo", "artb", "artd", "blwh", "cinf", "cust", "extn",
                 "pths", "vibA", "vstk"}))
    return versioned_descriptor();
  if (one_of(k, {"CAI ", "lfx2", "lfxs", "lmfx", "vogk"})) {
    BREVANTO_TX_TRY(i32());
    return versioned_descriptor();
  }
  if (k == code("clrL")) {
    BREVANTO_TX_TRY(u16());
    return versioned_descriptor();
  }
  if (k == code("vscg")) {
    BREVANTO_TX_TRY(key());
    return versioned_descriptor();
  }
  if (one_of(k, {"SoLd", "SoLE"})) {
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_TRY(i32());
    return versioned_descriptor();
  }
  if (k == code("PlLd")) {
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_TRY(i32());
    BREVANTO_TX_TRY(pascal(1));
    BREVANTO_TX_TRY(i32s(4));
    BREVANTO_TX_TRY(f64s(8));
    BREVANTO_TX_TRY(i32());
    return versioned_descriptor();
  }
  // Two versioned descriptors, each behind a 16-bit number, with six doubles before them and four
  // 32-bit numbers after.
  if (k == code("TySh")) {
    BREVANTO_TX_TRY(u16());
    BREVANTO_TX_TRY(f64s(6));
    BREVANTO_TX_TRY(u16());
    BREVANTO_TX_TRY(versioned_descriptor());
    BREVANTO_TX_TRY(u16());
    BREVANTO_TX_TRY(versioned_descriptor());
    return i32s(4);
  }
  if (k == code("phfl")) {
    // The two versions differ in layout, so another version is refused: swapping by the wrong
    // widths would scramble the body.
    BREVANTO_TX_LET(v, u16());
    if (v == 2) {
      BREVANTO_TX_TRY(u16s(5));
      BREVANTO_TX_TRY(i32());
      BREVANTO_TX_TRY(u8());
      return {};
    }
    if (v == 3) {
      BREVANTO_TX_TRY(i32s(4));
      BREVANTO_TX_TRY(u8());
      return {};
    }
    return std::unexpected(PsdError::unsupported("photo filter version " + std::to_string(v)));
  }
  if (k == code("levl")) {
    BREVANTO_TX_TRY(u16());
    std::size_t n = 0;
    // The code after the numbers is looked for only if all 145 were present. A shorter body just
    // ends here, without an error.
    for (; n < 145 && left() >= 2; ++n) (void)num(2);
    if (n == 145 && left() >= 4) BREVANTO_TX_TRY(key());
    u16s_to_end();
    return {};
  }
  if (k == code("hue2")) {
    BREVANTO_TX_TRY(u16());
    BREVANTO_TX_TRY(u8());
    BREVANTO_TX_TRY(u8());
    u16s_to_end();
    return {};
  }
  if (k == code("expA")) {
    BREVANTO_TX_TRY(u16());
    for (int i = 0; i < 3; ++i) BREVANTO_TX_TRY(f32());
    return {};
  }
  if (k == code("fxrp")) {
    while (left() >= 8) (void)num(8);
    return {};
  }
  if (one_of(k, {"lsct", "lsdk"})) {
    BREVANTO_TX_TRY(i32());
    // The optional parts are recognized by size. A 4-byte body ends after the number, 12 bytes add
    // the two codes, and 16 bytes add a last number.
    if (left() >= 8) {
      BREVANTO_TX_TRY(key());
      BREVANTO_TX_TRY(key());
    }
    if (left() >= 4) BREVANTO_TX_TRY(i32());
    return {};
  }
  if (one_of(k, {"FMsk", "mixr", "selc"})) {
    u16s_to_end();
    return {};
  }
  if (k == code("brst")) {
    u32s_to_end();
    return {};
  }
  // The comma expression converts what is there and then returns an empty success, so a body
  // shorter than the count is accepted.
  if (k == code("LMsk")) return u16s_upto(6), Result<void>{};
  if (k == code("blnc")) return u16s_upto(9), Result<void>{};
  if (k == code("brit")) return u16s_upto(3), Result<void>{};
  if (k == code("lclr")) return u16s_upto(4), Result<void>{};
  if (one_of(k, {"post", "thrs"})) {
    BREVANTO_TX_TRY(u16());
    return {};
  }
  if (k == code("lnsr")) {
    BREVANTO_TX_TRY(key());
    return {};
  }
  if (one_of(k, {"lspf", "lyid", "lyvr", "sn2P", "vowv"})) {
    BREVANTO_TX_TRY(i32());
    return {};
  }
  if (k == code("luni")) return unicode();
  // Nothing in these is swapped: success without reading makes blocks() copy the whole body, and
  // it keeps the keys from being taken for unknown ones.
  if (one_of(k, {"clbl", "iOpa", "infx", "knko", "lmgm", "tsly", "vmgm", "Txt2", "nvrt"})) return {};
  // Reached only when no branch matched, so nothing has been read and the caller may still try the
  // body as a descriptor.
  unknown_ = true;
  return std::unexpected(PsdError::unsupported("unknown layout"));
}

// ---- Image resources -------------------------------------------------------------------

Result<void> Tx::resources() {
  if (left() < 12) {
    copy_rest();
    return {};
  }
  while (left() >= 12) {
    // The signature is tested before anything is consumed. When it does not match, the loop stops
    // and the remaining bytes are copied.
    const auto r = rest();
    const Code s{r[0], r[1], r[2], r[3]};
    if (in_le_ ? !one_of(s, {"MIB8", "46B8"}) : !one_of(s, {"8BIM", "8B64", "MIB8", "46B8"})) break;
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_LET(id, u16());
    BREVANTO_TX_TRY(pascal(2));
    BREVANTO_TX_LET(size, read_only(4));
    const std::size_t at = out.size();
    put_n(0, 4);
    BREVANTO_TX_TRY(need(size));
    Tx c = child(in_.subspan(pos_, static_cast<std::size_t>(size)));
    pos_ += static_cast<std::size_t>(size);
    // Only numeric fields at the front of a resource need a case, because the rest of its bytes is
    // copied after the switch. An id without a case is copied whole.
    switch (id) {
      case 1005:
        BREVANTO_TX_TRY(c.u32());
        BREVANTO_TX_TRY(c.u16());
        BREVANTO_TX_TRY(c.u16());
        BREVANTO_TX_TRY(c.u32());
        BREVANTO_TX_TRY(c.u16());
        BREVANTO_TX_TRY(c.u16());
        break;
      case 1024:
      case 1026: c.u16s_to_end(); break;
      case 1032: {
        BREVANTO_TX_TRY(c.u32());
        BREVANTO_TX_TRY(c.u32());
        BREVANTO_TX_TRY(c.u32());
        BREVANTO_TX_LET(count, c.u32());
        // Each entry is a 32-bit number and one byte. The size test ends the loop when the stored
        // count promises more than the resource holds.
        for (std::uint32_t i = 0; i < count && c.left() >= 5; ++i) {
          BREVANTO_TX_TRY(c.u32());
          BREVANTO_TX_TRY(c.u8());
        }
        break;
      }
      case 1037:
      case 1049: BREVANTO_TX_TRY(c.u32()); break;
      case 1057:
        BREVANTO_TX_TRY(c.u32());
        BREVANTO_TX_TRY(c.u8());
        BREVANTO_TX_TRY(c.unicode());
        BREVANTO_TX_TRY(c.unicode());
        BREVANTO_TX_TRY(c.u32());
        break;
      case 1069:
        BREVANTO_TX_TRY(c.u16());
        c.u32s_to_end();
        break;
      default:
        // Ids 2000 to 2997 and 2999 hold path records; 2998 lies between them but is not one and
        // is copied as bytes.
        if ((id >= 2000 && id <= 2997) || id == 2999) BREVANTO_TX_TRY(c.path_records());
        break;
    }
    c.copy_rest();
    notes.insert(notes.end(), c.notes.begin(), c.notes.end());
    if (c.out.size() > kMax32) return std::unexpected(PsdError::limit("structure too large for a 32-bit length"));
    patch_n(at, c.out.size(), 4);
    out.insert(out.end(), c.out.begin(), c.out.end());
    // Resource data is padded to an even size and the stored size leaves the pad byte out: a size
    // of 5 is followed by 1 more byte. At the very end of the input the pad byte may be absent.
    if (size % 2 == 1 && left() > 0) BREVANTO_TX_TRY(raw(1));
  }
  copy_rest();
  return {};
}

// ---- Descriptors ----------------------------------------------------------------------

Result<void> Tx::descriptor() {
  if (depth_ > kMaxDepth) return std::unexpected(PsdError::limit("descriptor nesting too deep"));
  // The fields are read in a lambda because the macros return on error; this way the counter is
  // lowered again on failure too, and siblings start from the right depth.
  ++depth_;
  auto body = [&]() -> Result<void> {
    BREVANTO_TX_TRY(unicode());
    BREVANTO_TX_TRY(id());
    BREVANTO_TX_LET(count, u32());
    // No entry is shorter than 10 bytes: at least 5 for its id (a length and one character) and 5
    // for its value (a type code and one byte). An absurd count is thus refused before the loop
    // starts.
    if (std::uint64_t{count} * 10 > left())
      return std::unexpected(PsdError::eof(pos_, std::uint64_t{count} * 10 - left()));
    for (std::uint32_t i = 0; i < count; ++i) {
      BREVANTO_TX_TRY(id());
      BREVANTO_TX_TRY(value());
    }
    return {};
  };
  auto r = body();
  --depth_;
  return r;
}

// The type code alone decides the layout. An unknown type has to fail, since nothing tells how
// long its value is and the items after it could not be found.
Result<void> Tx::value() {
  if (depth_ > kMaxDepth) return std::unexpected(PsdError::limit("descriptor nesting too deep"));
  BREVANTO_TX_LET(t, key());
  // `each` is the least number of bytes an item can take, so the count is tested against the input
  // before any item is read.
  const auto counted = [&](std::uint64_t each) -> Result<std::uint32_t> {
    BREVANTO_TX_LET(n, u32());
    if (std::uint64_t{n} * each > left()) return std::unexpected(PsdError::eof(pos_, std::uint64_t{n} * each - left()));
    return n;
  };
  if (t == code("obj ")) {
    BREVANTO_TX_LET(n, counted(8));
    for (std::uint32_t i = 0; i < n; ++i) BREVANTO_TX_TRY(reference_item());
    return {};
  }
  if (one_of(t, {"Objc", "GlbO"})) return descriptor();
  if (t == code("VlLs")) {
    BREVANTO_TX_LET(n, counted(4));
    // A list holds values directly and can nest without a descriptor in between, so it has to
    // raise the depth itself. The loop ends at the first failed item, and the depth is lowered
    // either way.
    ++depth_;
    Result<void> r;
    for (std::uint32_t i = 0; i < n && r; ++i) r = value();
    --depth_;
    return r;
  }
  if (t == code("doub")) return f64();
  if (t == code("UntF")) {
    BREVANTO_TX_TRY(key());
    return f64();
  }
  if (t == code("UnFl")) {
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_LET(n, counted(8));
    return f64s(n);
  }
  if (t == code("TEXT")) return unicode();
  if (t == code("enum")) {
    BREVANTO_TX_TRY(id());
    return id();
  }
  if (t == code("long")) {
    BREVANTO_TX_TRY(i32());
    return {};
  }
  if (t == code("comp")) return f64();
  if (t == code("bool")) {
    BREVANTO_TX_TRY(u8());
    return {};
  }
  if (one_of(t, {"type", "GlbC"})) return class_();
  // The length is swapped, but the content is copied without a look inside, in whatever order it
  // was stored.
  if (one_of(t, {"alis", "Pth ", "tdta"})) {
    BREVANTO_TX_LET(n, u32());
    return raw(n);
  }
  if (t == code("ObAr")) {
    BREVANTO_TX_TRY(i32());
    return descriptor();
  }
  return std::unexpected(PsdError::unsupported("descriptor OSType \"" + key_text(t) + "\""));
}

// The form code picks the fields, and as with values an unknown form is an error because its
// length cannot be known.
Result<void> Tx::reference_item() {
  BREVANTO_TX_LET(form, key());
  if (form == code("Clss")) return class_();
  if (form == code("Enmr")) {
    BREVANTO_TX_TRY(class_());
    BREVANTO_TX_TRY(id());
    return id();
  }
  if (one_of(form, {"Idnt", "indx"})) {
    BREVANTO_TX_TRY(u32());
    return {};
  }
  if (form == code("name")) {
    BREVANTO_TX_TRY(class_());
    return unicode();
  }
  if (form == code("prop")) {
    BREVANTO_TX_TRY(class_());
    return id();
  }
  if (form == code("rele")) {
    BREVANTO_TX_TRY(class_());
    BREVANTO_TX_TRY(i32());
    return {};
  }
  return std::unexpected(PsdError::unsupported("reference item type \"" + key_text(form) + "\""));
}

// Tries the remaining bytes as a versioned descriptor, then again behind one extra 32-bit number.
// The trial is also the conversion: on success its output stays in place, and after two failures
// cursor, output and depth are back where they were.
bool Tx::descriptor_shaped() {
  const auto accepted = [&] {
    if (!versioned_descriptor()) return false;
    const auto r = rest();
    // The descriptor must account for the whole body apart from up to three zero bytes. This keeps
    // data that merely starts like a descriptor from being accepted.
    return r.size() <= 3 && std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; });
  };
  const Mark m = mark();
  if (accepted()) return true;
  restore(m);
  if (left() >= 4) {
    (void)u32();
    if (accepted()) return true;
  }
  restore(m);
  return false;
}

// ---- Layer records and channel data ---------------------------------------------------

Result<std::int64_t> Tx::real_mask() {
  // The section takes 18 bytes: two single bytes and four 32-bit coordinates. With less than that
  // nothing is read, the row count is 0 and the bytes are left for the region to copy.
  if (left() < 18) return std::int64_t{0};
  BREVANTO_TX_TRY(u8());
  BREVANTO_TX_TRY(u8());
  BREVANTO_TX_LET(top, i32());
  BREVANTO_TX_TRY(i32());
  BREVANTO_TX_LET(bottom, i32());
  BREVANTO_TX_TRY(i32());
  return rows_of(top, bottom);
}

Result<void> Tx::layer_info() {
  // Works in two passes, because the channel data follows only after the last record. The first
  // converts the records and notes channel lengths and row counts; the second uses them to cut up
  // and convert the data in the same order.
  BREVANTO_TX_LET(count16, u16());
  const std::int16_t count = static_cast<std::int16_t>(count16);
  // A negative count stands for the same number of records: 0xFFFD reads as -3 and gives 3.
  // Widening before the negation keeps -32768 from overflowing.
  const std::uint64_t records = count < 0 ? static_cast<std::uint64_t>(-std::int32_t{count}) : std::uint64_t(count);
  // 34 bytes is a record without channels: 16 for the rectangle, 2 for the channel count, 12 for
  // signature, blend mode and four single bytes, and 4 for the length of the extra data.
  if (records * 34 > left()) return std::unexpected(PsdError::eof(pos_, records * 34 - left()));
  if (records == 0) {
    copy_rest();
    return {};
  }
  struct Channel {
    std::int16_t id;
    std::uint64_t length;
  };
  struct Record {
    std::vector<Channel> channels;
    std::int64_t layer_rows = 0, mask_rows = 0, real_rows = 0;
  };
  std::vector<Record> all;
  all.reserve(static_cast<std::size_t>(records));
  for (std::uint64_t i = 0; i < records; ++i) {
    BREVANTO_TX_TRY(need(4));
    Record rec;
    BREVANTO_TX_LET(top, i32());
    BREVANTO_TX_TRY(i32());
    BREVANTO_TX_LET(bottom, i32());
    BREVANTO_TX_TRY(i32());
    rec.layer_rows = rows_of(top, bottom);
    BREVANTO_TX_LET(nch, u16());
    if (nch > 64) return std::unexpected(PsdError::limit("too many channels in layer"));
    for (std::uint16_t c = 0; c < nch; ++c) {
      BREVANTO_TX_LET(cid, u16());
      // The length is written at once, before the data has been seen, which is why the second pass
      // insists on an unchanged size.
      BREVANTO_TX_LET(len, psb_ ? u64() : Result<std::uint64_t>(u32()));
      rec.channels.push_back(Channel{static_cast<std::int16_t>(cid), len});
    }
    BREVANTO_TX_LET(blend_sig, key());
    if (blend_sig != code("8BIM")) return std::unexpected(PsdError::signature(blend_sig, "8BIM (layer blend mode)"));
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_TRY(raw(4));
    // Declared outside the nested regions, whose lambdas fill them by reference; they stay 0 when
    // the layer has no mask.
    std::int64_t mask_rows = 0, real_rows = 0;
    BREVANTO_TX_TRY(region(4, false, [&](Tx& extra) -> Result<void> {
      BREVANTO_TX_TRY(extra.region(4, false, [&](Tx& m) -> Result<void> {
        // An empty mask region is a layer without a mask. The region still writes its zero length.
        if (m.left() == 0) return {};
        const auto whole = m.rest();
        BREVANTO_TX_LET(mtop, m.i32());
        BREVANTO_TX_TRY(m.i32());
        BREVANTO_TX_LET(mbottom, m.i32());
        BREVANTO_TX_TRY(m.i32());
        mask_rows = rows_of(mtop, mbottom);
        BREVANTO_TX_TRY(m.u8());
        BREVANTO_TX_LET(flags, m.u8());
        if (m.left() < 3) return {};
        // With this flag a parameter byte is present, and the second mask rectangle may come
        // before or after the parameters. The order must be settled first, or the fields would be
        // swapped at the wrong offsets.
        if (flags & 0x10) {
          // The question reads single bytes and the size only, the same in either order.
          const bool real_first = LayerMask::real_before_parameters(whole);
          if (real_first) {
            BREVANTO_TX_LET(rr, m.real_mask());
            real_rows = rr;
          }
          BREVANTO_TX_LET(p, m.u8());
          // Each of the low four bits of `p` announces one field, of 1, 8, 1 and 8 bytes. With p =
          // 6 the middle two are present and 9 bytes are needed.
          const std::uint64_t needed = ((p & 1) ? 1 : 0) + ((p & 2) ? 8 : 0) + ((p & 4) ? 1 : 0) + ((p & 8) ? 8 : 0);
          BREVANTO_TX_TRY(m.need(needed));
          if (p & 1) BREVANTO_TX_TRY(m.u8());
          if (p & 2) BREVANTO_TX_TRY(m.f64());
          if (p & 4) BREVANTO_TX_TRY(m.u8());
          if (p & 8) BREVANTO_TX_TRY(m.f64());
          if (!real_first) {
            BREVANTO_TX_LET(rr, m.real_mask());
            real_rows = rr;
          }
          // The question reads two bytes that lie inside multi-byte fields in one of the
          // layouts, so the converted mask can answer it the other way; converting that
          // back would move its bytes. Such a mask is copied as it is, with a note, and
          // converts back to the bytes read.
          m.copy_rest();
          if (LayerMask::real_before_parameters(m.out) != real_first) {
            // `m` is a child of its own, so its output is exactly this mask and can be replaced
            // whole. The row counts read above remain valid.
            m.out.assign(whole.begin(), whole.end());
            m.notes.push_back("a layer mask whose layout reads differently in the other byte order was copied "
                              "unconverted");
          }
        } else {
          BREVANTO_TX_LET(rr, m.real_mask());
          real_rows = rr;
        }
        return {};
      }));
      // After the mask come the ranges, copied as bytes, then the name padded to a multiple of 4
      // with its length byte, and then the layer's own tagged blocks up to the end of the region.
      BREVANTO_TX_LET(ranges, extra.u32());
      BREVANTO_TX_TRY(extra.raw(ranges));
      BREVANTO_TX_TRY(extra.pascal(4));
      return extra.blocks();
    }));
    rec.mask_rows = mask_rows;
    rec.real_rows = real_rows;
    all.push_back(std::move(rec));
  }
  for (const Record& rec : all)
    for (const Channel& ch : rec.channels) {
      // A channel without data has no compression field either and takes no bytes. Length 1 is
      // refused since that field needs two.
      if (ch.length == 0) continue;
      if (ch.length == 1) return std::unexpected(PsdError::invalid("channel data length 1"));
      BREVANTO_TX_TRY(need(ch.length));
      Tx c = child(in_.subspan(pos_, static_cast<std::size_t>(ch.length)));
      pos_ += static_cast<std::size_t>(ch.length);
      // Ids -3 and -2 are the two masks, each with the height of its own rectangle. The height
      // matters because it tells how many row counts stand before compressed data.
      const std::int64_t rows = ch.id == -3 ? rec.real_rows : ch.id == -2 ? rec.mask_rows : rec.layer_rows;
      BREVANTO_TX_TRY(c.channel_data(rows, false));
      c.copy_rest();
      // The record holding this length has already been written, so data of another size would
      // shift the channels after it.
      if (c.out.size() != ch.length)
        return std::unexpected(PsdError::invalid("byte-order conversion changed a structure's length"));
      notes.insert(notes.end(), c.notes.begin(), c.notes.end());
      out.insert(out.end(), c.out.begin(), c.out.end());
    }
  copy_rest();
  return {};
}

Result<void> Tx::channel_data(std::int64_t rows, bool long_counts) {
  BREVANTO_TX_LET(compression, u16());
  if (compression == 1) {
    // Compression 1 starts with one byte count per row, 4 bytes wide in PSB data or when the
    // caller asks, else 2. For 3 rows of width 2, the 6 bytes after the compression field are
    // swapped. What follows the counts is copied.
    const std::size_t width = psb_ || long_counts ? 4 : 2;
    for (std::int64_t i = 0; i < rows && left() >= width; ++i) (void)num(width);
  }
  copy_rest();
  return {};
}

// ---- Patterns, annotations, linked layers ---------------------------------------------

Result<void> Tx::patterns() {
  while (left() >= 4) {
    // Taken before region() consumes it, because the padding follows from the stored length: 6
    // needs 2 more bytes, 8 needs none. A zero length is converted alone, with no pattern behind
    // it.
    const std::uint64_t len = peek_n(4);
    if (len == 0) {
      BREVANTO_TX_TRY(i32());
      continue;
    }
    BREVANTO_TX_TRY(region(4, false, [](Tx& p) { return p.pattern(); }));
    BREVANTO_TX_TRY(raw(std::min<std::uint64_t>(left(), (4 - len % 4) % 4)));
  }
  copy_rest();
  return {};
}

Result<void> Tx::pattern() {
  BREVANTO_TX_TRY(u32());
  BREVANTO_TX_LET(mode, u32());
  BREVANTO_TX_TRY(u16());
  BREVANTO_TX_TRY(u16());
  BREVANTO_TX_TRY(unicode());
  BREVANTO_TX_TRY(pascal(1));
  if (mode == 2) {
    BREVANTO_TX_TRY(raw(768));
    // Some patterns carry 4 further bytes after the 768. They are recognized by the next number
    // not being the 3 that otherwise follows directly; skipping this would put the following
    // region at the wrong offset.
    if (left() >= 4 && peek_n(4) != 3) BREVANTO_TX_TRY(raw(4));
  }
  BREVANTO_TX_TRY(i32());
  return region(4, false, [](Tx& list) -> Result<void> {
    BREVANTO_TX_TRY(list.i32s(4));
    BREVANTO_TX_LET(channels, list.i32());
    // Two entries more than the stated channels, computed in 64 bits so that the sum cannot
    // overflow: 3 gives 5, and -5 gives 0 instead of a huge unsigned count.
    const std::uint64_t entries =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(std::int64_t{channels} + 2, 0)),
                                std::numeric_limits<std::int32_t>::max());
    for (std::uint64_t e = 0; e < entries && list.left() >= 4; ++e) {
      BREVANTO_TX_LET(written, list.i32());
      // An entry not written consists of this number alone, and a written one with zero length
      // ends after its length. Neither has the channel fields read below.
      if (written == 0) continue;
      BREVANTO_TX_TRY(list.need(4));
      if (list.peek_n(4) == 0) {
        BREVANTO_TX_TRY(list.u32());
        continue;
      }
      BREVANTO_TX_TRY(list.region(4, false, [](Tx& ch) -> Result<void> {
        BREVANTO_TX_TRY(ch.i32());
        BREVANTO_TX_LET(top, ch.i32());
        BREVANTO_TX_TRY(ch.i32());
        BREVANTO_TX_LET(bottom, ch.i32());
        BREVANTO_TX_TRY(ch.i32());
        BREVANTO_TX_TRY(ch.u16());
        BREVANTO_TX_LET(compression, ch.u8());
        if (compression == 1)
          for (std::int64_t i = 0; i < rows_of(top, bottom) && ch.left() >= 2; ++i) (void)ch.num(2);
        return {};
      }));
    }
    return {};
  });
}

Result<void> Tx::annotations() {
  BREVANTO_TX_TRY(u16());
  BREVANTO_TX_TRY(u16());
  BREVANTO_TX_LET(n, u32());
  // Both lengths in an annotation include their own 4 bytes, hence the counting form of region().
  // The loop also ends when the input does, whatever the count says.
  for (std::uint32_t i = 0; i < n && left() >= 4; ++i)
    BREVANTO_TX_TRY(region(4, true, [](Tx& note) -> Result<void> {
      BREVANTO_TX_TRY(note.key());
      BREVANTO_TX_TRY(note.u8());
      BREVANTO_TX_TRY(note.u8());
      BREVANTO_TX_TRY(note.u16());
      BREVANTO_TX_TRY(note.i32s(8));
      BREVANTO_TX_TRY(note.u16s(5));
      for (int s = 0; s < 3; ++s) BREVANTO_TX_TRY(note.pascal(2));
      return note.region(4, true, [](Tx& data) -> Result<void> {
        BREVANTO_TX_TRY(data.key());
        BREVANTO_TX_TRY(data.u32());
        data.copy_rest();
        return {};
      });
    }));
  return {};
}

Result<void> Tx::linked_layers() {
  while (left() >= 8) {
    // The stored length is remembered for the padding, which brings each entry to a multiple of 4:
    // a length of 10 is followed by 2 bytes, fewer at the end of the input.
    const std::uint64_t e = peek_n(8);
    BREVANTO_TX_TRY(region(8, false, [](Tx& c) -> Result<void> {
      BREVANTO_TX_LET(type, c.key());
      BREVANTO_TX_LET(version, c.u32());
      BREVANTO_TX_TRY(c.pascal(1));
      BREVANTO_TX_TRY(c.unicode());
      BREVANTO_TX_TRY(c.key());
      BREVANTO_TX_TRY(c.key());
      BREVANTO_TX_LET(data_len, c.u64());
      BREVANTO_TX_LET(open, c.u8());
      if (open != 0) BREVANTO_TX_TRY(c.versioned_descriptor());
      // From here on type and version decide which fields exist, and their order is fixed. "liFD"
      // has its data before the fields of later versions, while "liFE" of version 2 has it last.
      const bool fe = type == code("liFE");
      if (fe && version > 3) {
        BREVANTO_TX_TRY(c.i32());
        BREVANTO_TX_TRY(c.raw(4));
        BREVANTO_TX_TRY(c.f64());
      }
      if (fe) BREVANTO_TX_TRY(c.u64());
      else if (type == code("liFA")) BREVANTO_TX_TRY(c.raw(8));
      else if (type == code("liFD")) BREVANTO_TX_TRY(c.raw(data_len));
      if (version > 4) BREVANTO_TX_TRY(c.unicode());
      if (version > 5) BREVANTO_TX_TRY(c.f64());
      if (version > 6) BREVANTO_TX_TRY(c.u8());
      if (version <= 4 && fe && version == 2) BREVANTO_TX_TRY(c.raw(data_len));
      return {};
    }));
    BREVANTO_TX_TRY(raw(std::min<std::uint64_t>(left(), (4 - e % 4) % 4)));
  }
  copy_rest();
  return {};
}

// ---- Effects and adjustments ----------------------------------------------------------

Result<void> Tx::legacy_effects() {
  BREVANTO_TX_TRY(u16());
  BREVANTO_TX_LET(n, u16());
  for (std::uint16_t i = 0; i < n && left() >= 12; ++i) {
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_LET(type, key());
    BREVANTO_TX_TRY(region(4, false, [&](Tx& r) -> Result<void> {
      const bool known = one_of(type, {"cmnS", "dsdw", "isdw", "oglw", "iglw", "bevl", "sofi"});
      // An effect of another type is copied unchanged, since region() takes over everything left
      // unread.
      if (!known) return {};
      if (r.left() < 4) return std::unexpected(PsdError::eof(0, 4 - r.left()));
      BREVANTO_TX_TRY(r.u32());
      if (type == code("cmnS")) {
        BREVANTO_TX_TRY(r.u8());
        BREVANTO_TX_TRY(r.u16());
      } else if (one_of(type, {"dsdw", "isdw"})) {
        BREVANTO_TX_TRY(r.i32s(4));
        BREVANTO_TX_TRY(r.u16s(5));
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.raw(3));
        // These five numbers are optional; their presence shows only in the 10 bytes they need.
        // The other effects below test their optional last part in the same way.
        if (r.left() >= 10) BREVANTO_TX_TRY(r.u16s(5));
      } else if (type == code("oglw")) {
        BREVANTO_TX_TRY(r.i32s(2));
        BREVANTO_TX_TRY(r.u16s(5));
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.raw(2));
        if (r.left() >= 10) BREVANTO_TX_TRY(r.u16s(5));
      } else if (type == code("iglw")) {
        BREVANTO_TX_TRY(r.i32s(2));
        BREVANTO_TX_TRY(r.u16s(5));
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.raw(2));
        if (r.left() >= 11) {
          BREVANTO_TX_TRY(r.u8());
          BREVANTO_TX_TRY(r.u16s(5));
        }
      } else if (type == code("bevl")) {
        BREVANTO_TX_TRY(r.i32s(3));
        for (int k = 0; k < 4; ++k) BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.u16s(10));
        BREVANTO_TX_TRY(r.raw(6));
        if (r.left() >= 20) BREVANTO_TX_TRY(r.u16s(10));
      } else {  // sofi
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.key());
        BREVANTO_TX_TRY(r.u16s(5));
        BREVANTO_TX_TRY(r.raw(2));
        if (r.left() >= 10) BREVANTO_TX_TRY(r.u16s(5));
      }
      return {};
    }));
  }
  return {};
}

Result<void> Tx::effects_plane(std::int64_t rows) {
  // Row counts are 4 bytes wide here, even when the data is not PSB.
  return region(8, false, [rows](Tx& p) { return p.channel_data(rows, true); });
}

Result<void> Tx::filter_effects() {
  BREVANTO_TX_TRY(u32());
  return region(8, false, [](Tx& all) -> Result<void> {
    // Each item ends with a byte that tells whether a further plane with its own rectangle
    // follows. The region may also end just before that byte, which is accepted.
    while (all.left() > 0) {
      BREVANTO_TX_TRY(all.pascal(1));
      BREVANTO_TX_TRY(all.u32());
      BREVANTO_TX_TRY(all.region(8, false, [](Tx& fx) -> Result<void> {
        BREVANTO_TX_LET(top, fx.i32());
        BREVANTO_TX_TRY(fx.i32());
        BREVANTO_TX_LET(bottom, fx.i32());
        BREVANTO_TX_TRY(fx.i32());
        BREVANTO_TX_TRY(fx.i32());
        BREVANTO_TX_LET(m, fx.i32());
        if (m > 64) return std::unexpected(PsdError::limit("filter effects: too many channels"));
        // As with patterns there are two entries more than the stated number, and a number below
        // -1 gives none.
        const std::int64_t entries = std::max<std::int64_t>(std::int64_t{m} + 2, 0);
        for (std::int64_t e = 0; e < entries; ++e) {
          BREVANTO_TX_LET(written, fx.i32());
          if (written != 0) BREVANTO_TX_TRY(fx.effects_plane(rows_of(top, bottom)));
        }
        return {};
      }));
      if (all.left() == 0) break;
      BREVANTO_TX_LET(extra, all.u8());
      if (extra != 0) {
        BREVANTO_TX_LET(top, all.i32());
        BREVANTO_TX_TRY(all.i32());
        BREVANTO_TX_LET(bottom, all.i32());
        BREVANTO_TX_TRY(all.i32());
        BREVANTO_TX_TRY(all.effects_plane(rows_of(top, bottom)));
        if (all.left() == 0) break;
      }
    }
    return {};
  });
}

Result<void> Tx::metadata_setting() {
  // The count is held back because items may be dropped on the way: with 5 read and 1 dropped, 4
  // is patched in at the end. An item takes at least 16 bytes: two codes, 4 single bytes and a
  // length.
  BREVANTO_TX_LET(n, read_only(4));
  if (n * 16 > left()) return std::unexpected(PsdError::eof(pos_, n * 16 - left()));
  const std::size_t count_at = out.size();
  put_n(0, 4);
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t start = out.size();
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_LET(k, key());
    BREVANTO_TX_TRY(raw(4));
    auto item = region(4, false, [&](Tx& d) -> Result<void> {
      if (one_of(k, {"cinf", "cmls", "cust", "mlst", "sgrp", "tmln"})) return d.versioned_descriptor();
      if (k == code("mdyn")) {
        d.u32s_to_end();
        return {};
      }
      // Without a swap the item can stay as it is, so its layout need not be known. With one, only
      // something shaped like a descriptor can be converted.
      if (!d.swapping()) return {};
      if (d.descriptor_shaped()) return {};
      return std::unexpected(PsdError::unsupported("metadata item \"" + key_text(k) + "\""));
    });
    if (item) {
      ++kept;
      continue;
    }
    if (!swapping()) return std::unexpected(item.error());
    // Removes the item with its two codes and length. Unlike a block, an item has no signature
    // that could mark it as unconverted, so it is dropped in both directions.
    out.resize(start);
    notes.push_back("shmd item " + key_text(k) + " dropped: " + item.error().message());
    // A failed item's region was consumed (or the input is short and the loop ends).
    if (item.error().kind == PsdError::Kind::UnexpectedEof) break;
  }
  patch_n(count_at, kept, 4);
  return {};
}

Result<void> Tx::gradient_map() {
  BREVANTO_TX_LET(v, u16());
  BREVANTO_TX_TRY(u8());
  BREVANTO_TX_TRY(u8());
  if (v == 3) BREVANTO_TX_TRY(key());
  BREVANTO_TX_TRY(unicode());
  BREVANTO_TX_LET(stops, u16());
  // A stop is 20 bytes, two 32-bit and six 16-bit numbers; in the second list it is 10 bytes, two
  // 32-bit numbers and one 16-bit. Both loops end early if the body does.
  for (std::uint16_t i = 0; i < stops && left() >= 20; ++i) {
    BREVANTO_TX_TRY(i32s(2));
    BREVANTO_TX_TRY(u16s(6));
  }
  BREVANTO_TX_LET(alpha, u16());
  for (std::uint16_t i = 0; i < alpha && left() > 9; ++i) {
    BREVANTO_TX_TRY(i32s(2));
    BREVANTO_TX_TRY(u16());
  }
  if (left() < 2) return {};
  BREVANTO_TX_TRY(u16s(4));
  if (left() >= 4) BREVANTO_TX_TRY(i32());
  u16s_to_end();
  return {};
}

Result<void> Tx::curves() {
  BREVANTO_TX_TRY(u8());
  BREVANTO_TX_TRY(u16());
  BREVANTO_TX_LET(bits, u32());
  // Each set bit announces one curve, so bits = 5 means two of them. A curve is a point count
  // followed by two 16-bit numbers per point; 3 points are 6 numbers.
  for (int b = 0; b < 32; ++b) {
    if (((bits >> b) & 1u) == 0) continue;
    if (left() < 2) return {};
    BREVANTO_TX_LET(p, u16());
    BREVANTO_TX_TRY(u16s(std::uint64_t{p} * 2));
  }
  // An optional second list of curves, recognized by the 10 bytes of its header. Here a plain
  // count replaces the bits, and each curve begins with an extra 16-bit number.
  if (left() >= 10) {
    BREVANTO_TX_TRY(key());
    BREVANTO_TX_TRY(u16());
    BREVANTO_TX_LET(count, i32());
    for (std::int64_t i = 0; i < count && left() >= 4; ++i) {
      BREVANTO_TX_TRY(u16());
      BREVANTO_TX_LET(q, u16());
      BREVANTO_TX_TRY(u16s(std::uint64_t{q} * 2));
    }
  }
  return {};
}

Result<void> Tx::path_records() {
  // A record is 26 bytes: the selector and 24 more. Each case must consume exactly 24, for example
  // 12 x 2, 6 x 4 or 2 + 22, or the records after it would be read out of step. A shorter
  // remainder is left to the caller.
  while (left() > 25) {
    BREVANTO_TX_LET(selector, u16());
    switch (selector) {
      case 0:
      case 3: BREVANTO_TX_TRY(u16s(12)); break;
      case 1:
      case 2:
      case 4:
      case 5: BREVANTO_TX_TRY(i32s(6)); break;
      case 7:
        BREVANTO_TX_TRY(i32s(5));
        BREVANTO_TX_TRY(raw(4));
        break;
      case 8:
        BREVANTO_TX_TRY(u16());
        BREVANTO_TX_TRY(raw(22));
        break;
      default: BREVANTO_TX_TRY(raw(24)); break;
    }
  }
  return {};
}

}  // namespace

Result<Converted> transcode_blocks(std::span<const std::uint8_t> data, bool psb, bool input_little_endian,
                                   bool output_little_endian) {
  // Input without any tagged block is no error: it comes back as a plain copy.
  Tx tx(data, input_little_endian, output_little_endian, psb, 0);
  BREVANTO_TX_TRY(tx.blocks());
  return Converted{std::move(tx.out), std::move(tx.notes)};
}

Result<Converted> transcode_resources(std::span<const std::uint8_t> data, bool input_little_endian,
                                      bool output_little_endian) {
  // The PSB flag is false because resource lengths are 4 bytes wide and none of the resource
  // layouts asks for it.
  Tx tx(data, input_little_endian, output_little_endian, false, 0);
  BREVANTO_TX_TRY(tx.resources());
  return Converted{std::move(tx.out), std::move(tx.notes)};
}

bool fuzz(std::span<const std::uint8_t> bytes) {
  // Runs both converters in both directions on arbitrary bytes and reports whether any conversion
  // succeeded.
  bool any = false;
  for (const bool psb : {false, true})
    for (const bool le : {false, true}) {
      if (auto r = transcode_blocks(bytes, psb, le, !le)) {
        any = true;
        // Only this direction produced little-endian output, which is fed back to exercise the
        // return path. The result is not compared with the input.
        if (!le) (void)transcode_blocks(r->bytes, psb, true, false);
      }
    }
  for (const bool le : {false, true})
    if (auto r = transcode_resources(bytes, le, !le)) any = true;
  return any;
}

}  // namespace brevanto::psd::tiff::transcode
