#include "psd/descriptor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "base/utf8.hpp"

namespace brevanto::psd {

namespace {

constexpr unsigned kMaxDepth = 64;

// The OSTypes in the order of the Value alternatives.
constexpr std::array<Code, 18> kOsTypes{code("obj "), code("Objc"), code("GlbO"), code("VlLs"), code("doub"),
                                        code("UntF"), code("UnFl"), code("TEXT"), code("enum"), code("long"),
                                        code("comp"), code("bool"), code("type"), code("GlbC"), code("alis"),
                                        code("Pth "), code("tdta"), code("ObAr")};
constexpr std::array<Code, 7> kForms{code("prop"), code("Clss"), code("Enmr"), code("rele"),
                                     code("Idnt"), code("indx"), code("name")};

PsdError too_deep() { return PsdError::limit("descriptor nesting too deep"); }

// The four bytes of a code as one big-endian number, for switching on OSTypes and forms.
constexpr std::uint32_t tag(Code c) {
  return std::uint32_t{c[0]} << 24 | std::uint32_t{c[1]} << 16 | std::uint32_t{c[2]} << 8 | c[3];
}
constexpr std::uint32_t tag(const char (&s)[5]) { return tag(code(s)); }

// A cursor over what a Reader has not read yet, for the descriptor readers: the numbers are
// assembled inline (the Reader's are out-of-line calls, one per field). Each read checks the
// bytes that remain first; on a shortfall it records the failure as the Reader would report
// it (offset relative to the Reader, missing count), leaves the cursor where it was and
// returns false, and every reader above returns false at once, so that the first failure is
// the one reported. A result object per field (with the error type inside it) would cost
// more than the fields themselves: the items of a descriptor are read by the hundred
// thousand. `finish` moves the Reader past what was read, on success and failure alike, as
// reading through the Reader itself would have.
class Cursor {
 public:
  explicit Cursor(const Reader& r)
      : cur_(r.rest().data()),
        base_(r.pos()),
        end_(r.rest().data() + r.rest().size()),
        begin_(r.rest().data()),
        swap_(r.little_endian() != (std::endian::native == std::endian::little)) {}

  std::uint64_t remaining() const { return static_cast<std::uint64_t>(end_ - cur_); }
  // Records the failure; always false.
  bool fail(PsdError e) {
    error_ = std::move(e);
    return false;
  }
  bool fail_eof(std::uint64_t want) { return fail(PsdError::eof(base_ + read(), want - remaining())); }
  // Fails with UnexpectedEof here when fewer than count * each bytes remain.
  bool need(std::uint64_t count, std::uint64_t each) {
    const std::uint64_t want = count * each;  // count < 2^32 and each <= 10: no overflow
    return remaining() >= want || fail_eof(want);
  }
  template <unsigned N>
  bool uint(std::uint64_t& v) {
    if (remaining() < N) return fail_eof(N);
    v = take<N>();
    return true;
  }
  // N bytes as a number in the reader's byte order; the caller has checked that they remain.
  // One load of the word and at most one swap, rather than a loop over its bytes.
  template <unsigned N>
  std::uint64_t take() {
    static_assert(N == 1 || N == 2 || N == 4 || N == 8);
    using Word = std::conditional_t<N == 1, std::uint8_t,
                                    std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;
    Word w;
    std::memcpy(&w, cur_, N);
    cur_ += N;
    if constexpr (N > 1)
      if (swap_) w = std::byteswap(w);
    return w;
  }
  bool u32(std::uint32_t& v) {
    if (remaining() < 4) return fail_eof(4);
    v = static_cast<std::uint32_t>(take<4>());
    return true;
  }
  bool array4(Code& c) {
    if (remaining() < 4) return fail_eof(4);
    std::memcpy(c.data(), cur_, 4);
    cur_ += 4;
    return true;
  }
  bool bytes(std::uint64_t n, std::span<const std::uint8_t>& out) {
    if (remaining() < n) return fail_eof(n);
    out = std::span<const std::uint8_t>(cur_, static_cast<std::size_t>(n));
    cur_ += static_cast<std::size_t>(n);
    return true;
  }
  // Whether numbers are stored in the other byte order than this machine's.
  bool swapped() const { return swap_; }
  // The recorded failure, once a reader has returned false.
  PsdError take_error() { return std::move(error_); }
  void finish(Reader& r) const { (void)r.skip(read()); }

 private:
  std::uint64_t read() const { return static_cast<std::uint64_t>(cur_ - begin_); }

  // The position as a pointer, away from the end it is compared with: the compiler then
  // loads each on its own instead of both in one wide load that waits for the last store
  // of the position.
  const std::uint8_t* cur_;
  std::uint64_t base_;
  const std::uint8_t* end_;
  const std::uint8_t* begin_;
  bool swap_;  // the reader's byte order is not this machine's
  PsdError error_;
};

// The readers build each value where it is kept (the item of its descriptor, the element
// of its list, the field of its record) rather than in a result moved up through every
// level of nesting; each returns false after the cursor has recorded the failure.
bool read_units(Cursor& c, Units& units) {
  std::uint32_t n = 0;
  std::span<const std::uint8_t> b;
  if (!c.u32(n) || !c.need(n, 2) || !c.bytes(std::uint64_t{n} * 2, b)) return false;
  units.resize(n);
  // One pass over the stored units: a copy when they are in this machine's byte order, else
  // a swap of each (the pointers are restricted: the stores cannot change the input).
  const std::uint8_t* __restrict from = b.data();
  std::uint16_t* __restrict to = units.data();
  if (c.swapped()) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint16_t u;
      std::memcpy(&u, from + 2 * i, 2);
      to[i] = std::byteswap(u);
    }
  } else if (n != 0) {
    std::memcpy(to, from, std::size_t{n} * 2);
  }
  return true;
}

bool read_id(Cursor& c, Id& id) {
  std::uint32_t len = 0;
  if (!c.u32(len)) return false;
  std::span<const std::uint8_t> b;
  if (!c.bytes(len == 0 ? 4 : len, b)) return false;
  id.form = len == 0 ? Id::Form::Code : Id::Form::String;
  id.bytes.replace(b);
  return true;
}

bool read_class(Cursor& c, Class& cls) { return read_units(c, cls.name.units) && read_id(c, cls.id); }

bool read_sized(Cursor& c, Bytes& out) {
  std::uint32_t n = 0;
  std::span<const std::uint8_t> b;
  if (!c.u32(n) || !c.bytes(n, b)) return false;
  out.assign(b.begin(), b.end());
  return true;
}

bool read_reference_item(Cursor& r, ReferenceItem& item) {
  Code form{};
  if (!r.array4(form)) return false;
  switch (tag(form)) {
    case tag("prop"): {
      auto& x = item.v.emplace<ReferenceItem::Property>();
      return read_class(r, x.cls) && read_id(r, x.key);
    }
    case tag("Clss"): return read_class(r, item.v.emplace<ReferenceItem::ClassRef>().cls);
    case tag("Enmr"): {
      auto& x = item.v.emplace<ReferenceItem::Enumerated>();
      return read_class(r, x.cls) && read_id(r, x.type) && read_id(r, x.value);
    }
    case tag("rele"): {
      auto& x = item.v.emplace<ReferenceItem::Offset>();
      std::uint32_t off = 0;
      if (!read_class(r, x.cls) || !r.u32(off)) return false;
      x.offset = static_cast<std::int32_t>(off);
      return true;
    }
    case tag("Idnt"): return r.u32(item.v.emplace<ReferenceItem::Identifier>().value);
    case tag("indx"): return r.u32(item.v.emplace<ReferenceItem::Index>().value);
    case tag("name"): {
      auto& x = item.v.emplace<ReferenceItem::Name>();
      return read_class(r, x.cls) && read_units(r, x.name.units);
    }
    default: return r.fail(PsdError::unsupported("reference item type " + quoted_code(form)));
  }
}

bool read_value_into(Cursor& r, Code t, unsigned depth, Value& out);

// Runs one of the readers here over what the Reader has left, moves the Reader past what
// it read, and gives the value or the recorded failure.
template <class T, class Read>
Result<T> read_with(Reader& reader, Read&& read) {
  Cursor c(reader);
  T value{};
  const bool ok = read(c, value);
  c.finish(reader);
  if (!ok) return std::unexpected(c.take_error());
  return value;
}


// ---- Writing ----
//
// A descriptor is written in two passes: its exact size first, then its bytes straight
// into that much room at the end of the output, so that the output grows once and every
// field is a store rather than a checked append.

std::size_t unicode_size(const UnicodeString& s) { return 4 + 2 * s.units.size(); }
std::size_t id_size(const Id& id) { return 4 + id.bytes.size(); }
std::size_t class_size(const Class& c) { return unicode_size(c.name) + id_size(c.id); }
std::size_t descriptor_size(const Descriptor& d);

std::size_t reference_item_size(const ReferenceItem& item) {
  return 4 + std::visit(
                 [](const auto& x) -> std::size_t {
                   using T = std::decay_t<decltype(x)>;
                   if constexpr (std::is_same_v<T, ReferenceItem::Property>) return class_size(x.cls) + id_size(x.key);
                   else if constexpr (std::is_same_v<T, ReferenceItem::ClassRef>) return class_size(x.cls);
                   else if constexpr (std::is_same_v<T, ReferenceItem::Enumerated>)
                     return class_size(x.cls) + id_size(x.type) + id_size(x.value);
                   else if constexpr (std::is_same_v<T, ReferenceItem::Offset>) return class_size(x.cls) + 4;
                   else if constexpr (std::is_same_v<T, ReferenceItem::Name>) return class_size(x.cls) + unicode_size(x.name);
                   else return 4;
                 },
                 item.v);
}

// The alternative at index I of a value known to hold it.
template <std::size_t I>
const auto& held(const Value& v) {
  return *std::get_if<I>(&v.v);
}

// The OSType and the payload. A switch on the alternative rather than a visit: the visit
// calls one out-of-line function per value through a table, and values come by the
// hundred thousand.
std::size_t value_size(const Value& value) {
  switch (value.v.index()) {
    case 0: {  // "obj "
      std::size_t n = 8;
      for (const ReferenceItem& item : held<0>(value).items) n += reference_item_size(item);
      return n;
    }
    case 1: return 4 + descriptor_size(held<1>(value).d);
    case 2: return 4 + descriptor_size(held<2>(value).d);
    case 3: {  // "VlLs"
      std::size_t n = 8;
      for (const Value& e : held<3>(value).values) n += value_size(e);
      return n;
    }
    case 4: return 12;                                        // "doub"
    case 5: return 16;                                        // "UntF"
    case 6: return 12 + 8 * held<6>(value).values.size();     // "UnFl"
    case 7: return 4 + unicode_size(held<7>(value).s);        // "TEXT"
    case 8: return 4 + id_size(held<8>(value).type) + id_size(held<8>(value).value);
    case 9: return 8;                                         // "long"
    case 10: return 12;                                       // "comp"
    case 11: return 5;                                        // "bool"
    case 12: return 4 + class_size(held<12>(value).cls);      // "type"
    case 13: return 4 + class_size(held<13>(value).cls);      // "GlbC"
    case 14: return 8 + held<14>(value).bytes.size();         // "alis"
    case 15: return 8 + held<15>(value).bytes.size();         // "Pth "
    case 16: return 8 + held<16>(value).bytes.size();         // "tdta"
    default: return 8 + descriptor_size(held<17>(value).d);  // "ObAr"
  }
}
// The cases above and in Out::value name the alternatives by index.
template <std::size_t I, class T>
constexpr bool at = std::is_same_v<std::variant_alternative_t<I, Value::Variant>, T>;
static_assert(std::variant_size_v<Value::Variant> == 18 && at<0, Value::Reference> && at<1, Value::Object> &&
              at<2, Value::GlobalObject> && at<3, Value::List> && at<4, Value::Double> && at<5, Value::UnitFloat> &&
              at<6, Value::UnitFloats> && at<7, Value::Text> && at<8, Value::Enumerated> && at<9, Value::Integer> &&
              at<10, Value::LargeInteger> && at<11, Value::Boolean> && at<12, Value::Type> &&
              at<13, Value::GlobalClass> && at<14, Value::Alias> && at<15, Value::FilePath> &&
              at<16, Value::RawData> && at<17, Value::ObjectArray>);

std::size_t descriptor_size(const Descriptor& d) {
  std::size_t n = unicode_size(d.name) + id_size(d.class_id) + 4;
  for (const Item& item : d.items) n += id_size(item.key) + value_size(item.value);
  return n;
}

// Stores into room that `descriptor_size` / `value_size` measured.
struct Out {
  std::uint8_t* p;

  // One store of the swapped word: a store per byte through this byte pointer could alias
  // the pointer itself, and the compiler would reload it after each one.
  template <unsigned N>
  void be(std::uint64_t v) {
    static_assert(N == 2 || N == 4 || N == 8);
    using Word = std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>;
    Word w = static_cast<Word>(v);
    if constexpr (std::endian::native == std::endian::little) w = std::byteswap(w);
    std::memcpy(p, &w, N);
    p += N;
  }
  void u32(std::uint32_t v) { be<4>(v); }
  void f64(double v) { be<8>(std::bit_cast<std::uint64_t>(v)); }
  void raw(const std::uint8_t* b, std::size_t n) {
    if (n != 0) std::memcpy(p, b, n);
    p += n;
  }
  void code(const Code& c) { raw(c.data(), 4); }
  void sized(const Bytes& b) {
    u32(static_cast<std::uint32_t>(b.size()));
    raw(b.data(), b.size());
  }
  void unicode(const UnicodeString& s) {
    const std::size_t n = s.units.size();
    u32(static_cast<std::uint32_t>(n));
    // Restricted as in read_units.
    const std::uint16_t* __restrict from = s.units.data();
    std::uint8_t* __restrict to = p;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint16_t u = from[i];
      if constexpr (std::endian::native == std::endian::little) u = std::byteswap(u);
      std::memcpy(to + 2 * i, &u, 2);
    }
    p += 2 * n;
  }
  void id(const Id& id) {
    u32(id.form == Id::Form::Code && id.bytes.size() == 4 ? 0 : static_cast<std::uint32_t>(id.bytes.size()));
    raw(id.bytes.data(), id.bytes.size());
  }
  void cls(const Class& c) {
    unicode(c.name);
    id(c.id);
  }
  void reference_item(const ReferenceItem& item);
  void value(const Value& v);
  void descriptor(const Descriptor& d);
};

void Out::reference_item(const ReferenceItem& item) {
  code(kForms[item.v.index()]);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ReferenceItem::Property>) {
          cls(x.cls);
          id(x.key);
        } else if constexpr (std::is_same_v<T, ReferenceItem::ClassRef>) {
          cls(x.cls);
        } else if constexpr (std::is_same_v<T, ReferenceItem::Enumerated>) {
          cls(x.cls);
          id(x.type);
          id(x.value);
        } else if constexpr (std::is_same_v<T, ReferenceItem::Offset>) {
          cls(x.cls);
          u32(static_cast<std::uint32_t>(x.offset));
        } else if constexpr (std::is_same_v<T, ReferenceItem::Name>) {
          cls(x.cls);
          unicode(x.name);
        } else {
          u32(x.value);
        }
      },
      item.v);
}

void Out::value(const Value& value) {
  code(kOsTypes[value.v.index()]);
  switch (value.v.index()) {
    case 0: {
      const auto& x = held<0>(value);
      u32(static_cast<std::uint32_t>(x.items.size()));
      for (const ReferenceItem& item : x.items) reference_item(item);
      return;
    }
    case 1: return descriptor(held<1>(value).d);
    case 2: return descriptor(held<2>(value).d);
    case 3: {
      const auto& x = held<3>(value);
      u32(static_cast<std::uint32_t>(x.values.size()));
      for (const Value& e : x.values) this->value(e);
      return;
    }
    case 4: return f64(held<4>(value).v);
    case 5: {
      const auto& x = held<5>(value);
      code(x.unit);
      return f64(x.v);
    }
    case 6: {
      const auto& x = held<6>(value);
      code(x.unit);
      u32(static_cast<std::uint32_t>(x.values.size()));
      for (double d : x.values) f64(d);
      return;
    }
    case 7: return unicode(held<7>(value).s);
    case 8: {
      const auto& x = held<8>(value);
      id(x.type);
      return id(x.value);
    }
    case 9: return u32(static_cast<std::uint32_t>(held<9>(value).v));
    case 10: return be<8>(static_cast<std::uint64_t>(held<10>(value).v));
    case 11: *p++ = held<11>(value).v ? 1 : 0; return;
    case 12: return cls(held<12>(value).cls);
    case 13: return cls(held<13>(value).cls);
    case 14: return sized(held<14>(value).bytes);
    case 15: return sized(held<15>(value).bytes);
    case 16: return sized(held<16>(value).bytes);
    default: {
      const auto& x = held<17>(value);
      u32(x.count);
      return descriptor(x.d);
    }
  }
}

void Out::descriptor(const Descriptor& d) {
  unicode(d.name);
  id(d.class_id);
  u32(static_cast<std::uint32_t>(d.items.size()));
  for (const Item& item : d.items) {
    id(item.key);
    value(item.value);
  }
}

// Room for `size` more bytes at the end of `out`, and a store cursor at its start.
Out room(Bytes& out, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + size);
  return Out{out.data() + at};
}

}  // namespace

// ---- UnicodeString, Id, Class ----

UnicodeString UnicodeString::of(std::string_view text) { return UnicodeString{utf8::to_utf16(text)}; }

UnicodeString UnicodeString::new_nul(std::string_view text) {
  UnicodeString s = of(text);
  s.units.push_back(0);
  return s;
}

std::string UnicodeString::to_string_lossy() const {
  std::size_t n = units.size();
  while (n > 0 && units[n - 1] == 0) --n;
  return utf16_to_utf8(std::span(units).first(n));
}

Result<UnicodeString> UnicodeString::read(Reader& r) {
  return read_with<UnicodeString>(r, [](Cursor& c, UnicodeString& s) { return read_units(c, s.units); });
}

void UnicodeString::write(Bytes& out) const { room(out, unicode_size(*this)).unicode(*this); }

Id Id::of(std::span<const std::uint8_t> bytes) {
  return Id{bytes.size() == 4 ? Form::Code : Form::String, IdBytes(bytes)};
}
Id Id::of(std::string_view text) {
  return of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool Id::is(std::span<const std::uint8_t> key) const {
  const std::size_t n = bytes.size();
  if (n != key.size()) return false;
  // Most keys are four-byte codes: compared as one word, without a call.
  if (n == 4) {
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, bytes.data(), 4);
    std::memcpy(&b, key.data(), 4);
    return a == b;
  }
  return n == 0 || std::memcmp(bytes.data(), key.data(), n) == 0;
}
bool Id::is(std::string_view key) const {
  return is(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
}

Result<Id> Id::read(Reader& r) { return read_with<Id>(r, read_id); }

void Id::write(Bytes& out) const { room(out, id_size(*this)).id(*this); }

Result<Class> Class::read(Reader& r) { return read_with<Class>(r, read_class); }

void Class::write(Bytes& out) const { room(out, class_size(*this)).cls(*this); }

// ---- Descriptor ----

Descriptor Descriptor::create(std::string_view class_id) { return Descriptor{{}, Id::of(class_id), {}}; }

Descriptor Descriptor::with(std::string_view key, Value value) && {
  items.push_back(Item{Id::of(key), std::move(value)});
  return std::move(*this);
}

const Value* Descriptor::get(std::string_view key) const {
  for (const Item& item : items)
    if (item.key.is(key)) return &item.value;
  return nullptr;
}

void Descriptor::write(Bytes& out) const { room(out, descriptor_size(*this)).descriptor(*this); }

Bytes Descriptor::to_bytes() const {
  Bytes out;
  write(out);
  return out;
}

Result<Descriptor> Descriptor::from_bytes(std::span<const std::uint8_t> data) {
  Reader r(data);
  BREVANTO_PSD_TRY(d, read_descriptor(r, 0));
  if (r.remaining() != 0) return std::unexpected(PsdError::invalid("trailing bytes after descriptor"));
  return d;
}

bool operator==(const Descriptor& a, const Descriptor& b) {
  return a.name == b.name && a.class_id == b.class_id && a.items == b.items;
}

// ---- Value ----

namespace {

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, Value::Reference>) return a.items == b.items;
  else if constexpr (std::is_same_v<T, Value::Object> || std::is_same_v<T, Value::GlobalObject>) return a.d == b.d;
  else if constexpr (std::is_same_v<T, Value::List>) return a.values == b.values;
  else if constexpr (std::is_same_v<T, Value::Double> || std::is_same_v<T, Value::Integer> ||
                     std::is_same_v<T, Value::LargeInteger> || std::is_same_v<T, Value::Boolean>)
    return a.v == b.v;
  else if constexpr (std::is_same_v<T, Value::UnitFloat>) return a.unit == b.unit && a.v == b.v;
  else if constexpr (std::is_same_v<T, Value::UnitFloats>) return a.unit == b.unit && a.values == b.values;
  else if constexpr (std::is_same_v<T, Value::Text>) return a.s == b.s;
  else if constexpr (std::is_same_v<T, Value::Enumerated>) return a.type == b.type && a.value == b.value;
  else if constexpr (std::is_same_v<T, Value::Type> || std::is_same_v<T, Value::GlobalClass>) return a.cls == b.cls;
  else if constexpr (std::is_same_v<T, Value::ObjectArray>) return a.count == b.count && a.d == b.d;
  else return a.bytes == b.bytes;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return same(x, std::get<T>(b.v));
      },
      a.v);
}

Code Value::ostype() const { return kOsTypes[v.index()]; }

const Descriptor* Value::object(bool global) const {
  if (const auto* o = as<Object>()) return &o->d;
  if (const auto* g = as<GlobalObject>(); g && global) return &g->d;
  return nullptr;
}

std::optional<std::string> Value::text() const {
  if (const auto* t = as<Text>()) return t->s.to_string_lossy();
  return std::nullopt;
}

void write_value(const Value& value, Bytes& out) { room(out, value_size(value)).value(value); }

// ---- Reading ----

namespace {

bool read_descriptor_into(Cursor& r, unsigned depth, Descriptor& d) {
  if (depth > kMaxDepth) return r.fail(too_deep());
  std::uint32_t n = 0;
  if (!read_units(r, d.name.units) || !read_id(r, d.class_id) || !r.u32(n) || !r.need(n, 10)) return false;
  d.items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    Item& item = d.items.emplace_back();
    if (!read_id(r, item.key)) return false;
    if (depth == kMaxDepth) return r.fail(too_deep());
    Code type{};
    if (!r.array4(type) || !read_value_into(r, type, depth + 1, item.value)) return false;
  }
  return true;
}

// Makes `out`, a default value (an empty reference, as every reader here is handed), hold
// a T built from the arguments, and gives it. The empty reference owns nothing, so its
// storage is reused without running its destructor: the variant's own `emplace` would
// first dispatch on the old alternative to destroy it, once per value read. (A value that
// did own storage would leak it here, which the sanitizer builds' leak check reports.)
template <class T, class... A>
T& fresh(Value& out, A&&... a) {
  std::construct_at(&out.v, std::in_place_type<T>, std::forward<A>(a)...);
  return *std::get_if<T>(&out.v);
}

bool read_value_into(Cursor& r, Code t, unsigned depth, Value& out) {
  switch (tag(t)) {
    case tag("obj "): {
      std::uint32_t n = 0;
      if (!r.u32(n) || !r.need(n, 8)) return false;
      auto& ref = fresh<Value::Reference>(out);
      ref.items.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i)
        if (!read_reference_item(r, ref.items.emplace_back())) return false;
      return true;
    }
    case tag("Objc"): return read_descriptor_into(r, depth + 1, fresh<Value::Object>(out).d);
    case tag("GlbO"): return read_descriptor_into(r, depth + 1, fresh<Value::GlobalObject>(out).d);
    case tag("VlLs"): {
      std::uint32_t n = 0;
      if (!r.u32(n) || !r.need(n, 4)) return false;
      auto& list = fresh<Value::List>(out);
      if (n == 0) return true;
      if (depth >= kMaxDepth) return r.fail(too_deep());
      list.values.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        Code type{};
        if (!r.array4(type) || !read_value_into(r, type, depth + 1, list.values.emplace_back())) return false;
      }
      return true;
    }
    case tag("doub"): {
      std::uint64_t v = 0;
      if (!r.uint<8>(v)) return false;
      fresh<Value::Double>(out, Value::Double{std::bit_cast<double>(v)});
      return true;
    }
    case tag("UntF"): {
      Code unit{};
      std::uint64_t v = 0;
      if (!r.array4(unit) || !r.uint<8>(v)) return false;
      fresh<Value::UnitFloat>(out, Value::UnitFloat{unit, std::bit_cast<double>(v)});
      return true;
    }
    case tag("UnFl"): {
      Code unit{};
      std::uint32_t n = 0;
      if (!r.array4(unit) || !r.u32(n) || !r.need(n, 8)) return false;
      auto& f = fresh<Value::UnitFloats>(out, Value::UnitFloats{unit, {}});
      f.values.resize(n);
      for (double& v : f.values) v = std::bit_cast<double>(r.take<8>());
      return true;
    }
    case tag("TEXT"): return read_units(r, fresh<Value::Text>(out).s.units);
    case tag("enum"): {
      auto& e = fresh<Value::Enumerated>(out);
      return read_id(r, e.type) && read_id(r, e.value);
    }
    case tag("long"): {
      std::uint32_t v = 0;
      if (!r.u32(v)) return false;
      fresh<Value::Integer>(out, Value::Integer{static_cast<std::int32_t>(v)});
      return true;
    }
    case tag("comp"): {
      std::uint64_t v = 0;
      if (!r.uint<8>(v)) return false;
      fresh<Value::LargeInteger>(out, Value::LargeInteger{static_cast<std::int64_t>(v)});
      return true;
    }
    case tag("bool"): {
      std::uint64_t v = 0;
      if (!r.uint<1>(v)) return false;
      fresh<Value::Boolean>(out, Value::Boolean{v != 0});
      return true;
    }
    case tag("type"): return read_class(r, fresh<Value::Type>(out).cls);
    case tag("GlbC"): return read_class(r, fresh<Value::GlobalClass>(out).cls);
    case tag("alis"): return read_sized(r, fresh<Value::Alias>(out).bytes);
    case tag("Pth "): return read_sized(r, fresh<Value::FilePath>(out).bytes);
    case tag("tdta"): return read_sized(r, fresh<Value::RawData>(out).bytes);
    case tag("ObAr"): {
      std::uint32_t count = 0;
      if (!r.u32(count)) return false;
      auto& a = fresh<Value::ObjectArray>(out);
      a.count = count;
      return read_descriptor_into(r, depth + 1, a.d);
    }
    default: return r.fail(PsdError::unsupported("descriptor OSType " + quoted_code(t)));
  }
}

}  // namespace

Result<Descriptor> read_descriptor(Reader& r, unsigned depth) {
  return read_with<Descriptor>(r, [&](Cursor& c, Descriptor& d) { return read_descriptor_into(c, depth, d); });
}

Result<Value> read_typed_value(Reader& r, Code t, unsigned depth) {
  return read_with<Value>(r, [&](Cursor& c, Value& v) { return read_value_into(c, t, depth, v); });
}

// ---- VersionedDescriptor ----

Result<VersionedDescriptor> VersionedDescriptor::read(Reader& r) {
  BREVANTO_PSD_TRY(version, r.u32());
  if (version != 16)
    return std::unexpected(PsdError::invalid("descriptor version " + std::to_string(version) + ", expected 16"));
  BREVANTO_PSD_TRY(d, read_descriptor(r, 0));
  return VersionedDescriptor{version, std::move(d)};
}

Result<std::pair<VersionedDescriptor, std::size_t>> VersionedDescriptor::parse_prefix(
    std::span<const std::uint8_t> data) {
  Reader r(data);
  BREVANTO_PSD_TRY(v, read(r));
  return std::pair{std::move(v), static_cast<std::size_t>(r.pos())};
}

Bytes VersionedDescriptor::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  descriptor.write(out);
  return out;
}

std::string quoted_code(Code c) {
  const std::string text =
      utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(c.data()), c.size()));
  std::string out = "\"";
  for (unsigned char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (ch < 0x20 || ch == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

}  // namespace brevanto::psd
