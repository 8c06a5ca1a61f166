#include "psd/descriptor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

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
// assembled inline (the Reader's are out-of-line calls, one per field), each read checks
// the bytes that remain first and fails as the Reader does (offset relative to the Reader,
// missing count), leaving the cursor where it was. `finish` moves the Reader past what was
// read, on success and failure alike, as reading through the Reader itself would have.
class Cursor {
 public:
  explicit Cursor(const Reader& r)
      : p_(r.rest().data()), n_(r.rest().size()), base_(r.pos()), little_endian_(r.little_endian()) {}

  std::uint64_t remaining() const { return n_ - at_; }
  PsdError eof(std::uint64_t want) const { return PsdError::eof(base_ + at_, want - remaining()); }
  // Fails with UnexpectedEof here when fewer than count * each bytes remain.
  Result<void> need(std::uint64_t count, std::uint64_t each) const {
    const std::uint64_t want = count * each;  // count < 2^32 and each <= 10: no overflow
    if (remaining() < want) return std::unexpected(eof(want));
    return {};
  }
  template <unsigned N>
  Result<std::uint64_t> uint() {
    if (remaining() < N) return std::unexpected(eof(N));
    return take<N>();
  }
  // N bytes as a number in the reader's byte order; the caller has checked that they remain.
  template <unsigned N>
  std::uint64_t take() {
    std::uint64_t v = 0;
    const std::uint8_t* b = p_ + at_;
    if (little_endian_) {
      for (unsigned i = N; i-- > 0;) v = (v << 8) | b[i];
    } else {
      for (unsigned i = 0; i < N; ++i) v = (v << 8) | b[i];
    }
    at_ += N;
    return v;
  }
  Result<std::uint32_t> u32() {
    if (remaining() < 4) return std::unexpected(eof(4));
    return static_cast<std::uint32_t>(take<4>());
  }
  Result<Code> array4() {
    if (remaining() < 4) return std::unexpected(eof(4));
    const std::uint8_t* b = p_ + at_;
    at_ += 4;
    return Code{b[0], b[1], b[2], b[3]};
  }
  Result<std::span<const std::uint8_t>> bytes(std::uint64_t n) {
    if (remaining() < n) return std::unexpected(eof(n));
    const std::span<const std::uint8_t> out(p_ + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return out;
  }
  void finish(Reader& r) const { (void)r.skip(at_); }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  std::uint64_t base_;
  bool little_endian_;
};

Result<std::vector<std::uint16_t>> read_units(Cursor& c) {
  BREVANTO_PSD_TRY(n, c.u32());
  if (auto ok = c.need(n, 2); !ok) return std::unexpected(ok.error());
  std::vector<std::uint16_t> units(n);
  for (auto& u : units) u = static_cast<std::uint16_t>(c.take<2>());
  return units;
}

Result<UnicodeString> read_unicode(Cursor& c) {
  BREVANTO_PSD_TRY(units, read_units(c));
  return UnicodeString{std::move(units)};
}

Result<Id> read_id(Cursor& c) {
  BREVANTO_PSD_TRY(len, c.u32());
  if (len == 0) {
    BREVANTO_PSD_TRY(b, c.bytes(4));
    return Id{Id::Form::Code, IdBytes(b)};
  }
  BREVANTO_PSD_TRY(b, c.bytes(len));
  return Id{Id::Form::String, IdBytes(b)};
}

Result<Class> read_class(Cursor& c) {
  BREVANTO_PSD_TRY(name, read_unicode(c));
  BREVANTO_PSD_TRY(id, read_id(c));
  return Class{std::move(name), std::move(id)};
}

Result<Bytes> read_sized(Cursor& c) {
  BREVANTO_PSD_TRY(n, c.u32());
  BREVANTO_PSD_TRY(b, c.bytes(n));
  return Bytes(b.begin(), b.end());
}

Result<ReferenceItem> read_reference_item(Cursor& r) {
  BREVANTO_PSD_TRY(form, r.array4());
  switch (tag(form)) {
    case tag("prop"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      BREVANTO_PSD_TRY(key, read_id(r));
      return ReferenceItem{ReferenceItem::Property{std::move(c), std::move(key)}};
    }
    case tag("Clss"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      return ReferenceItem{ReferenceItem::ClassRef{std::move(c)}};
    }
    case tag("Enmr"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      BREVANTO_PSD_TRY(type, read_id(r));
      BREVANTO_PSD_TRY(value, read_id(r));
      return ReferenceItem{ReferenceItem::Enumerated{std::move(c), std::move(type), std::move(value)}};
    }
    case tag("rele"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      BREVANTO_PSD_TRY(off, r.u32());
      return ReferenceItem{ReferenceItem::Offset{std::move(c), static_cast<std::int32_t>(off)}};
    }
    case tag("Idnt"): {
      BREVANTO_PSD_TRY(v, r.u32());
      return ReferenceItem{ReferenceItem::Identifier{v}};
    }
    case tag("indx"): {
      BREVANTO_PSD_TRY(v, r.u32());
      return ReferenceItem{ReferenceItem::Index{v}};
    }
    case tag("name"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      BREVANTO_PSD_TRY(name, read_unicode(r));
      return ReferenceItem{ReferenceItem::Name{std::move(c), std::move(name)}};
    }
    default: return std::unexpected(PsdError::unsupported("reference item type " + quoted_code(form)));
  }
}

Result<void> read_value_into(Cursor& r, Code t, unsigned depth, Value& out);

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

// The OSType and the payload.
std::size_t value_size(const Value& value) {
  return 4 + std::visit(
                 [](const auto& x) -> std::size_t {
                   using T = std::decay_t<decltype(x)>;
                   if constexpr (std::is_same_v<T, Value::Reference>) {
                     std::size_t n = 4;
                     for (const ReferenceItem& item : x.items) n += reference_item_size(item);
                     return n;
                   } else if constexpr (std::is_same_v<T, Value::Object> || std::is_same_v<T, Value::GlobalObject>) {
                     return descriptor_size(x.d);
                   } else if constexpr (std::is_same_v<T, Value::List>) {
                     std::size_t n = 4;
                     for (const Value& e : x.values) n += value_size(e);
                     return n;
                   } else if constexpr (std::is_same_v<T, Value::Double> || std::is_same_v<T, Value::LargeInteger>) {
                     return 8;
                   } else if constexpr (std::is_same_v<T, Value::UnitFloat>) {
                     return 12;
                   } else if constexpr (std::is_same_v<T, Value::UnitFloats>) {
                     return 8 + 8 * x.values.size();
                   } else if constexpr (std::is_same_v<T, Value::Text>) {
                     return unicode_size(x.s);
                   } else if constexpr (std::is_same_v<T, Value::Enumerated>) {
                     return id_size(x.type) + id_size(x.value);
                   } else if constexpr (std::is_same_v<T, Value::Integer>) {
                     return 4;
                   } else if constexpr (std::is_same_v<T, Value::Boolean>) {
                     return 1;
                   } else if constexpr (std::is_same_v<T, Value::Type> || std::is_same_v<T, Value::GlobalClass>) {
                     return class_size(x.cls);
                   } else if constexpr (std::is_same_v<T, Value::ObjectArray>) {
                     return 4 + descriptor_size(x.d);
                   } else {
                     return 4 + x.bytes.size();
                   }
                 },
                 value.v);
}

std::size_t descriptor_size(const Descriptor& d) {
  std::size_t n = unicode_size(d.name) + id_size(d.class_id) + 4;
  for (const Item& item : d.items) n += id_size(item.key) + value_size(item.value);
  return n;
}

// Stores into room that `descriptor_size` / `value_size` measured.
struct Out {
  std::uint8_t* p;

  template <unsigned N>
  void be(std::uint64_t v) {
    for (unsigned i = 0; i < N; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (N - 1 - i)));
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
    u32(static_cast<std::uint32_t>(s.units.size()));
    for (std::uint16_t u : s.units) be<2>(u);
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
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Value::Reference>) {
          u32(static_cast<std::uint32_t>(x.items.size()));
          for (const ReferenceItem& item : x.items) reference_item(item);
        } else if constexpr (std::is_same_v<T, Value::Object> || std::is_same_v<T, Value::GlobalObject>) {
          descriptor(x.d);
        } else if constexpr (std::is_same_v<T, Value::List>) {
          u32(static_cast<std::uint32_t>(x.values.size()));
          for (const Value& e : x.values) this->value(e);
        } else if constexpr (std::is_same_v<T, Value::Double>) {
          f64(x.v);
        } else if constexpr (std::is_same_v<T, Value::UnitFloat>) {
          code(x.unit);
          f64(x.v);
        } else if constexpr (std::is_same_v<T, Value::UnitFloats>) {
          code(x.unit);
          u32(static_cast<std::uint32_t>(x.values.size()));
          for (double d : x.values) f64(d);
        } else if constexpr (std::is_same_v<T, Value::Text>) {
          unicode(x.s);
        } else if constexpr (std::is_same_v<T, Value::Enumerated>) {
          id(x.type);
          id(x.value);
        } else if constexpr (std::is_same_v<T, Value::Integer>) {
          u32(static_cast<std::uint32_t>(x.v));
        } else if constexpr (std::is_same_v<T, Value::LargeInteger>) {
          be<8>(static_cast<std::uint64_t>(x.v));
        } else if constexpr (std::is_same_v<T, Value::Boolean>) {
          *p++ = x.v ? 1 : 0;
        } else if constexpr (std::is_same_v<T, Value::Type> || std::is_same_v<T, Value::GlobalClass>) {
          cls(x.cls);
        } else if constexpr (std::is_same_v<T, Value::ObjectArray>) {
          u32(x.count);
          descriptor(x.d);
        } else {
          sized(x.bytes);
        }
      },
      value.v);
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
  Cursor c(r);
  auto s = read_unicode(c);
  c.finish(r);
  return s;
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

Result<Id> Id::read(Reader& r) {
  Cursor c(r);
  auto id = read_id(c);
  c.finish(r);
  return id;
}

void Id::write(Bytes& out) const { room(out, id_size(*this)).id(*this); }

Result<Class> Class::read(Reader& r) {
  Cursor c(r);
  auto cls = read_class(c);
  c.finish(r);
  return cls;
}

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

// The readers build each value where it is kept (the item of its descriptor, the element
// of its list) rather than in a result moved up through every level of nesting.
Result<void> read_descriptor_into(Cursor& r, unsigned depth, Descriptor& d) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  BREVANTO_PSD_TRY(name, read_unicode(r));
  BREVANTO_PSD_TRY(class_id, read_id(r));
  d.name = std::move(name);
  d.class_id = std::move(class_id);
  BREVANTO_PSD_TRY(n, r.u32());
  if (auto ok = r.need(n, 10); !ok) return std::unexpected(ok.error());
  d.items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    BREVANTO_PSD_TRY(key, read_id(r));
    if (depth == kMaxDepth) return std::unexpected(too_deep());
    BREVANTO_PSD_TRY(type, r.array4());
    Item& item = d.items.emplace_back(Item{std::move(key), Value{}});
    if (auto ok = read_value_into(r, type, depth + 1, item.value); !ok) return ok;
  }
  return {};
}

Result<Descriptor> read_descriptor_at(Cursor& r, unsigned depth) {
  Descriptor d;
  if (auto ok = read_descriptor_into(r, depth, d); !ok) return std::unexpected(std::move(ok.error()));
  return d;
}

Result<void> read_value_into(Cursor& r, Code t, unsigned depth, Value& out) {
  switch (tag(t)) {
    case tag("obj "): {
      BREVANTO_PSD_TRY(n, r.u32());
      if (auto ok = r.need(n, 8); !ok) return std::unexpected(ok.error());
      auto& ref = out.v.emplace<Value::Reference>();
      ref.items.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        BREVANTO_PSD_TRY(item, read_reference_item(r));
        ref.items.push_back(std::move(item));
      }
      return {};
    }
    case tag("Objc"): return read_descriptor_into(r, depth + 1, out.v.emplace<Value::Object>().d);
    case tag("GlbO"): return read_descriptor_into(r, depth + 1, out.v.emplace<Value::GlobalObject>().d);
    case tag("VlLs"): {
      BREVANTO_PSD_TRY(n, r.u32());
      if (auto ok = r.need(n, 4); !ok) return std::unexpected(ok.error());
      auto& list = out.v.emplace<Value::List>();
      if (n == 0) return {};
      if (depth >= kMaxDepth) return std::unexpected(too_deep());
      list.values.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        BREVANTO_PSD_TRY(type, r.array4());
        if (auto ok = read_value_into(r, type, depth + 1, list.values.emplace_back()); !ok) return ok;
      }
      return {};
    }
    case tag("doub"): {
      BREVANTO_PSD_TRY(v, r.uint<8>());
      out.v.emplace<Value::Double>(Value::Double{std::bit_cast<double>(v)});
      return {};
    }
    case tag("UntF"): {
      BREVANTO_PSD_TRY(unit, r.array4());
      BREVANTO_PSD_TRY(v, r.uint<8>());
      out.v.emplace<Value::UnitFloat>(Value::UnitFloat{unit, std::bit_cast<double>(v)});
      return {};
    }
    case tag("UnFl"): {
      BREVANTO_PSD_TRY(unit, r.array4());
      BREVANTO_PSD_TRY(n, r.u32());
      if (auto ok = r.need(n, 8); !ok) return std::unexpected(ok.error());
      auto& f = out.v.emplace<Value::UnitFloats>(Value::UnitFloats{unit, {}});
      f.values.resize(n);
      for (double& v : f.values) v = std::bit_cast<double>(r.take<8>());
      return {};
    }
    case tag("TEXT"): {
      BREVANTO_PSD_TRY(units, read_units(r));
      out.v.emplace<Value::Text>(Value::Text{UnicodeString{std::move(units)}});
      return {};
    }
    case tag("enum"): {
      BREVANTO_PSD_TRY(type, read_id(r));
      BREVANTO_PSD_TRY(value, read_id(r));
      out.v.emplace<Value::Enumerated>(Value::Enumerated{std::move(type), std::move(value)});
      return {};
    }
    case tag("long"): {
      BREVANTO_PSD_TRY(v, r.u32());
      out.v.emplace<Value::Integer>(Value::Integer{static_cast<std::int32_t>(v)});
      return {};
    }
    case tag("comp"): {
      BREVANTO_PSD_TRY(v, r.uint<8>());
      out.v.emplace<Value::LargeInteger>(Value::LargeInteger{static_cast<std::int64_t>(v)});
      return {};
    }
    case tag("bool"): {
      BREVANTO_PSD_TRY(v, r.uint<1>());
      out.v.emplace<Value::Boolean>(Value::Boolean{v != 0});
      return {};
    }
    case tag("type"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      out.v.emplace<Value::Type>(Value::Type{std::move(c)});
      return {};
    }
    case tag("GlbC"): {
      BREVANTO_PSD_TRY(c, read_class(r));
      out.v.emplace<Value::GlobalClass>(Value::GlobalClass{std::move(c)});
      return {};
    }
    case tag("alis"): {
      BREVANTO_PSD_TRY(b, read_sized(r));
      out.v.emplace<Value::Alias>(Value::Alias{std::move(b)});
      return {};
    }
    case tag("Pth "): {
      BREVANTO_PSD_TRY(b, read_sized(r));
      out.v.emplace<Value::FilePath>(Value::FilePath{std::move(b)});
      return {};
    }
    case tag("tdta"): {
      BREVANTO_PSD_TRY(b, read_sized(r));
      out.v.emplace<Value::RawData>(Value::RawData{std::move(b)});
      return {};
    }
    case tag("ObAr"): {
      BREVANTO_PSD_TRY(count, r.u32());
      auto& a = out.v.emplace<Value::ObjectArray>();
      a.count = count;
      return read_descriptor_into(r, depth + 1, a.d);
    }
    default: return std::unexpected(PsdError::unsupported("descriptor OSType " + quoted_code(t)));
  }
}

Result<Value> read_value_at(Cursor& r, Code t, unsigned depth) {
  Value v;
  if (auto ok = read_value_into(r, t, depth, v); !ok) return std::unexpected(std::move(ok.error()));
  return v;
}

}  // namespace

Result<Descriptor> read_descriptor(Reader& r, unsigned depth) {
  Cursor c(r);
  auto d = read_descriptor_at(c, depth);
  c.finish(r);
  return d;
}

Result<Value> read_typed_value(Reader& r, Code t, unsigned depth) {
  Cursor c(r);
  auto v = read_value_at(c, t, depth);
  c.finish(r);
  return v;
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
