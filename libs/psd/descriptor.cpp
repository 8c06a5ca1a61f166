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

// Fails with UnexpectedEof at the reader's position when fewer than n * each bytes remain.
Result<void> need(const Reader& r, std::uint64_t n, std::uint64_t each) {
  const std::uint64_t want = n * each;  // n < 2^32 and each <= 10: no overflow
  if (r.remaining() < want) return std::unexpected(PsdError::eof(r.pos(), want - r.remaining()));
  return {};
}

Result<Bytes> read_sized(Reader& r) {
  BREVANTO_PSD_TRY(n, r.u32());
  BREVANTO_PSD_TRY(b, r.bytes(n));
  return Bytes(b.begin(), b.end());
}

void put_sized(Bytes& out, const Bytes& b) {
  put_u32(out, static_cast<std::uint32_t>(b.size()));
  put(out, b);
}

void put_f64(Bytes& out, double v) { put_be(out, std::bit_cast<std::uint64_t>(v), 8); }

Result<ReferenceItem> read_reference_item(Reader& r) {
  BREVANTO_PSD_TRY(form, r.array4());
  const auto at = std::find(kForms.begin(), kForms.end(), form);
  switch (at - kForms.begin()) {
    case 0: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      BREVANTO_PSD_TRY(key, Id::read(r));
      return ReferenceItem{ReferenceItem::Property{std::move(c), std::move(key)}};
    }
    case 1: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      return ReferenceItem{ReferenceItem::ClassRef{std::move(c)}};
    }
    case 2: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      BREVANTO_PSD_TRY(type, Id::read(r));
      BREVANTO_PSD_TRY(value, Id::read(r));
      return ReferenceItem{ReferenceItem::Enumerated{std::move(c), std::move(type), std::move(value)}};
    }
    case 3: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      BREVANTO_PSD_TRY(off, r.i32());
      return ReferenceItem{ReferenceItem::Offset{std::move(c), off}};
    }
    case 4: {
      BREVANTO_PSD_TRY(v, r.u32());
      return ReferenceItem{ReferenceItem::Identifier{v}};
    }
    case 5: {
      BREVANTO_PSD_TRY(v, r.u32());
      return ReferenceItem{ReferenceItem::Index{v}};
    }
    case 6: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      BREVANTO_PSD_TRY(name, UnicodeString::read(r));
      return ReferenceItem{ReferenceItem::Name{std::move(c), std::move(name)}};
    }
    default: return std::unexpected(PsdError::unsupported("reference item type " + quoted_code(form)));
  }
}

void write_reference_item(const ReferenceItem& item, Bytes& out) {
  put(out, kForms[item.v.index()]);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ReferenceItem::Property>) {
          x.cls.write(out);
          x.key.write(out);
        } else if constexpr (std::is_same_v<T, ReferenceItem::ClassRef>) {
          x.cls.write(out);
        } else if constexpr (std::is_same_v<T, ReferenceItem::Enumerated>) {
          x.cls.write(out);
          x.type.write(out);
          x.value.write(out);
        } else if constexpr (std::is_same_v<T, ReferenceItem::Offset>) {
          x.cls.write(out);
          put_u32(out, static_cast<std::uint32_t>(x.offset));
        } else if constexpr (std::is_same_v<T, ReferenceItem::Name>) {
          x.cls.write(out);
          x.name.write(out);
        } else {
          put_u32(out, x.value);
        }
      },
      item.v);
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
  BREVANTO_PSD_TRY(units, read_unicode_units(r));
  return UnicodeString{std::move(units)};
}

void UnicodeString::write(Bytes& out) const {
  put_u32(out, static_cast<std::uint32_t>(units.size()));
  for (std::uint16_t u : units) put_u16(out, u);
}

Id Id::of(std::span<const std::uint8_t> bytes) {
  return Id{bytes.size() == 4 ? Form::Code : Form::String, Bytes(bytes.begin(), bytes.end())};
}
Id Id::of(std::string_view text) {
  return of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool Id::is(std::span<const std::uint8_t> key) const {
  return bytes.size() == key.size() && std::equal(bytes.begin(), bytes.end(), key.begin());
}
bool Id::is(std::string_view key) const {
  return is(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
}

Result<Id> Id::read(Reader& r) {
  BREVANTO_PSD_TRY(len, r.u32());
  if (len == 0) {
    BREVANTO_PSD_TRY(c, r.bytes(4));
    return Id{Form::Code, Bytes(c.begin(), c.end())};
  }
  BREVANTO_PSD_TRY(b, r.bytes(len));
  return Id{Form::String, Bytes(b.begin(), b.end())};
}

void Id::write(Bytes& out) const {
  if (form == Form::Code && bytes.size() == 4) {
    put_u32(out, 0);
  } else {
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  }
  put(out, bytes);
}

Result<Class> Class::read(Reader& r) {
  BREVANTO_PSD_TRY(name, UnicodeString::read(r));
  BREVANTO_PSD_TRY(id, Id::read(r));
  return Class{std::move(name), std::move(id)};
}

void Class::write(Bytes& out) const {
  name.write(out);
  id.write(out);
}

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

void Descriptor::write(Bytes& out) const {
  name.write(out);
  class_id.write(out);
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const Item& item : items) {
    item.key.write(out);
    write_value(item.value, out);
  }
}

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

void write_value(const Value& value, Bytes& out) {
  put(out, value.ostype());
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Value::Reference>) {
          put_u32(out, static_cast<std::uint32_t>(x.items.size()));
          for (const ReferenceItem& item : x.items) write_reference_item(item, out);
        } else if constexpr (std::is_same_v<T, Value::Object> || std::is_same_v<T, Value::GlobalObject>) {
          x.d.write(out);
        } else if constexpr (std::is_same_v<T, Value::List>) {
          put_u32(out, static_cast<std::uint32_t>(x.values.size()));
          for (const Value& e : x.values) write_value(e, out);
        } else if constexpr (std::is_same_v<T, Value::Double>) {
          put_f64(out, x.v);
        } else if constexpr (std::is_same_v<T, Value::UnitFloat>) {
          put(out, x.unit);
          put_f64(out, x.v);
        } else if constexpr (std::is_same_v<T, Value::UnitFloats>) {
          put(out, x.unit);
          put_u32(out, static_cast<std::uint32_t>(x.values.size()));
          for (double d : x.values) put_f64(out, d);
        } else if constexpr (std::is_same_v<T, Value::Text>) {
          x.s.write(out);
        } else if constexpr (std::is_same_v<T, Value::Enumerated>) {
          x.type.write(out);
          x.value.write(out);
        } else if constexpr (std::is_same_v<T, Value::Integer>) {
          put_u32(out, static_cast<std::uint32_t>(x.v));
        } else if constexpr (std::is_same_v<T, Value::LargeInteger>) {
          put_be(out, static_cast<std::uint64_t>(x.v), 8);
        } else if constexpr (std::is_same_v<T, Value::Boolean>) {
          out.push_back(x.v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, Value::Type> || std::is_same_v<T, Value::GlobalClass>) {
          x.cls.write(out);
        } else if constexpr (std::is_same_v<T, Value::ObjectArray>) {
          put_u32(out, x.count);
          x.d.write(out);
        } else {
          put_sized(out, x.bytes);
        }
      },
      value.v);
}

// ---- Reading ----

Result<Descriptor> read_descriptor(Reader& r, unsigned depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  Descriptor d;
  BREVANTO_PSD_TRY(name, UnicodeString::read(r));
  BREVANTO_PSD_TRY(class_id, Id::read(r));
  d.name = std::move(name);
  d.class_id = std::move(class_id);
  BREVANTO_PSD_TRY(n, r.u32());
  if (auto ok = need(r, n, 10); !ok) return std::unexpected(ok.error());
  d.items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    BREVANTO_PSD_TRY(key, Id::read(r));
    if (depth == kMaxDepth) return std::unexpected(too_deep());
    BREVANTO_PSD_TRY(type, r.array4());
    BREVANTO_PSD_TRY(value, read_typed_value(r, type, depth + 1));
    d.items.push_back(Item{std::move(key), std::move(value)});
  }
  return d;
}

Result<Value> read_typed_value(Reader& r, Code t, unsigned depth) {
  const auto at = std::find(kOsTypes.begin(), kOsTypes.end(), t);
  switch (at - kOsTypes.begin()) {
    case 0: {
      BREVANTO_PSD_TRY(n, r.u32());
      if (auto ok = need(r, n, 8); !ok) return std::unexpected(ok.error());
      Value::Reference ref;
      ref.items.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        BREVANTO_PSD_TRY(item, read_reference_item(r));
        ref.items.push_back(std::move(item));
      }
      return Value{std::move(ref)};
    }
    case 1: {
      BREVANTO_PSD_TRY(d, read_descriptor(r, depth + 1));
      return Value{Value::Object{std::move(d)}};
    }
    case 2: {
      BREVANTO_PSD_TRY(d, read_descriptor(r, depth + 1));
      return Value{Value::GlobalObject{std::move(d)}};
    }
    case 3: {
      BREVANTO_PSD_TRY(n, r.u32());
      if (auto ok = need(r, n, 4); !ok) return std::unexpected(ok.error());
      Value::List list;
      if (n == 0) return Value{std::move(list)};
      if (depth >= kMaxDepth) return std::unexpected(too_deep());
      list.values.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        BREVANTO_PSD_TRY(type, r.array4());
        BREVANTO_PSD_TRY(e, read_typed_value(r, type, depth + 1));
        list.values.push_back(std::move(e));
      }
      return Value{std::move(list)};
    }
    case 4: {
      BREVANTO_PSD_TRY(v, r.f64());
      return Value{Value::Double{v}};
    }
    case 5: {
      BREVANTO_PSD_TRY(unit, r.array4());
      BREVANTO_PSD_TRY(v, r.f64());
      return Value{Value::UnitFloat{unit, v}};
    }
    case 6: {
      BREVANTO_PSD_TRY(unit, r.array4());
      BREVANTO_PSD_TRY(n, r.u32());
      if (auto ok = need(r, n, 8); !ok) return std::unexpected(ok.error());
      Value::UnitFloats f{unit, {}};
      f.values.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) f.values.push_back(*r.f64());
      return Value{std::move(f)};
    }
    case 7: {
      BREVANTO_PSD_TRY(s, UnicodeString::read(r));
      return Value{Value::Text{std::move(s)}};
    }
    case 8: {
      BREVANTO_PSD_TRY(type, Id::read(r));
      BREVANTO_PSD_TRY(value, Id::read(r));
      return Value{Value::Enumerated{std::move(type), std::move(value)}};
    }
    case 9: {
      BREVANTO_PSD_TRY(v, r.i32());
      return Value{Value::Integer{v}};
    }
    case 10: {
      BREVANTO_PSD_TRY(v, r.u64());
      return Value{Value::LargeInteger{static_cast<std::int64_t>(v)}};
    }
    case 11: {
      BREVANTO_PSD_TRY(v, r.u8());
      return Value{Value::Boolean{v != 0}};
    }
    case 12: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      return Value{Value::Type{std::move(c)}};
    }
    case 13: {
      BREVANTO_PSD_TRY(c, Class::read(r));
      return Value{Value::GlobalClass{std::move(c)}};
    }
    case 14: {
      BREVANTO_PSD_TRY(b, read_sized(r));
      return Value{Value::Alias{std::move(b)}};
    }
    case 15: {
      BREVANTO_PSD_TRY(b, read_sized(r));
      return Value{Value::FilePath{std::move(b)}};
    }
    case 16: {
      BREVANTO_PSD_TRY(b, read_sized(r));
      return Value{Value::RawData{std::move(b)}};
    }
    case 17: {
      BREVANTO_PSD_TRY(count, r.u32());
      BREVANTO_PSD_TRY(d, read_descriptor(r, depth + 1));
      return Value{Value::ObjectArray{count, std::move(d)}};
    }
    default: return std::unexpected(PsdError::unsupported("descriptor OSType " + quoted_code(t)));
  }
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
