/*
 * Parses the binary document stream into a flat table of objects whose fields refer to other
 * objects by index, with the root at index 0. Nesting is kept on a stack of frames rather than in
 * recursive calls: the main loop advances the innermost list, an opening object pushes a frame,
 * and the end of a list pops it and hands the finished value to the frame below. One position
 * moves forward through the input, and a length check has to come before the unchecked readers are
 * used. Depth, objects and values are capped, and the first failure ends the parse without a
 * partial result.
 */
#include "affinity/stream.hpp"

#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>

#include "affinity/bytes.hpp"

namespace brevanto::affinity::stream {

namespace {

const Error kTruncated = Error::damaged("truncated data");

// Bytes one element of an array of the kind takes, for the test against the remainder.
std::uint64_t element_size(unsigned kind) {
  // Indexed by kind for 0 to 10. Across the function, sizes are exact for fixed-width kinds and a
  // lower bound for the rest: texts count only their 4-byte length and objects a single byte. The
  // test can therefore refuse impossible counts without refusing a valid array.
  static constexpr std::uint8_t small[] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
  if (kind <= 10) return small[kind];
  if (kind >= 21 && kind <= 25) return 4 * (kind - 19);
  if (kind >= 31 && kind <= 35) return 4 * (kind - 29);
  if (kind >= 36 && kind <= 40) return 8 * (kind - 34);
  if (kind == 42) return 2;
  if (kind == 43 || kind == 46 || kind == 47 || kind == 52) return 4;
  if (kind >= 53 && kind <= 116) return kind - 52;
  return 1;
}

// The gaps in the numbering. Kind 117 is known although it lies just below the open upper range.
bool unknown_kind(unsigned kind) {
  return (kind >= 11 && kind <= 20) || (kind >= 26 && kind <= 30) || kind >= 118;
}

// What a list frame is reading: an ordinary field, or the elements of an array.
struct ArrayState {
  unsigned kind = 0;
  Tag field_tag = 0;
  Tag class_ = 0;  // of inline objects in an array of kind 50
  // Elements still to come. It drops by one per element, in pump_array for values read directly
  // and in deliver for those that come through single or a closed frame.
  std::uint64_t remaining = 0;
  std::vector<Value> values;
};

// The object whose field list is the frame above this one.
enum class Child : std::uint8_t { None, Untagged, Inline, Definition };

// While array is set, values go into it and not into fields. The child members record what to do
// with the list in the frame above once it ends, so they must be set before that frame is pushed.
struct Frame {
  bool tagged = true;
  Tag class_ = 0;
  std::vector<Field> fields;
  std::optional<ArrayState> array;
  Child child = Child::None;
  Tag child_tag = 0;    // the field tag the child's value goes under
  Tag child_class = 0;  // the class of an inline object
  // An index rather than a pointer, because the object table may move while nested objects are
  // added.
  std::uint32_t def_index = 0;
  // Set once the record being read is the last of its definition.
  bool def_last = false;
};

class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> b) : b_(b) {}

  Result<Stream> run() {
    if (b_.size() < 4) return std::unexpected(kTruncated);
    if (!(b_[0] == 0x00 && b_[1] == 0xFF && b_[2] == 0x4B && b_[3] == 0x53))
      return std::unexpected(Error::damaged("document stream signature"));
    if (b_.size() < 6) return std::unexpected(kTruncated);
    const std::uint16_t version = le16(b_, 4);
    if (version >= 3) return std::unexpected(Error::unsupported("document stream version"));
    if (b_.size() < 10) return std::unexpected(kTruncated);
    const Tag root_class = le32(b_, 6);
    // The fields begin after the header, at byte 16 for version 2 and at byte 12 for versions 0
    // and 1.
    const std::size_t start = version == 2 ? 16 : 12;
    if (b_.size() < start) return std::unexpected(kTruncated);
    pos_ = start;
    Object root;
    root.classes = {root_class};
    root.class_ = root_class;
    root.origin = 0;
    // The root must be added first, since end_list stores the outermost fields at index 0.
    out_.objects.push_back(std::move(root));
    if (auto ok = push(true, root_class); !ok) return std::unexpected(ok.error());
    while (!stack_.empty()) {
      if (auto ok = step(); !ok) return std::unexpected(ok.error());
    }
    return std::move(out_);
  }

 private:
  // Compares with what is left instead of adding n to the position, so a large n cannot overflow.
  // This relies on pos_ never passing the end.
  Result<void> need(std::uint64_t n) const {
    if (b_.size() - pos_ < n) return std::unexpected(kTruncated);
    return {};
  }
  // These four readers do not check bounds; a successful need for their width has to come first.
  std::uint8_t u8() { return b_[pos_++]; }
  std::uint16_t u16() { auto v = le16(b_, pos_); pos_ += 2; return v; }
  std::uint32_t u32() { auto v = le32(b_, pos_); pos_ += 4; return v; }
  std::uint64_t u64() { auto v = le64(b_, pos_); pos_ += 8; return v; }

  // Growing the stack may move the frames, so references to a frame are stale afterwards. Callers
  // finish writing to theirs first and then return the result of this call.
  Result<void> push(bool tagged, Tag class_) {
    if (stack_.size() + 1 > kMaxDepth) return std::unexpected(Error::limit("objects nested too deeply"));
    Frame f;
    f.tagged = tagged;
    f.class_ = class_;
    stack_.push_back(std::move(f));
    return {};
  }

  Result<std::uint32_t> add_object(Object o) {
    if (out_.objects.size() >= kMaxObjects) return std::unexpected(Error::limit("too many objects"));
    out_.objects.push_back(std::move(o));
    return static_cast<std::uint32_t>(out_.objects.size() - 1);
  }

  // Array elements are charged as a block before storage is reserved. The test subtracts on the
  // side of the limit, so the sum cannot overflow.
  Result<void> count(std::uint64_t n) {
    if (values_ > kMaxValues || n > kMaxValues - values_)
      return std::unexpected(Error::limit("too many values in the document stream"));
    values_ += n;
    return {};
  }

  // One step of the innermost list: the next field, or the end of the list.
  Result<void> step() {
    Frame& f = stack_.back();
    // An unfinished array is resumed here after one of its elements has closed its own frame.
    if (f.array) return pump_array();
    if (auto ok = need(1); !ok) return ok;
    const std::uint8_t kb = u8();
    // The top bit marks an array and the low seven bits are the kind: 0x83 is an array of kind 3.
    // A kind of 0 ends the list whatever the top bit says.
    const unsigned kind = kb & 0x7F;
    if (kind == 0) return end_list();
    if (values_ >= kMaxValues) return std::unexpected(Error::limit("too many values in the document stream"));
    ++values_;
    Tag t = 0;
    if (f.tagged) {
      if (auto ok = need(4); !ok) return ok;
      t = u32();
    }
    if (kb & 0x80) return start_array(kind, t);
    return single(kind, t, f.tagged);
  }

  // Delivers a finished value to the innermost frame: into its array, or as a field.
  Result<void> deliver(Tag t, Value v) {
    Frame& f = stack_.back();
    // An array element has no tag of its own, so t is ignored here.
    if (f.array) {
      f.array->values.push_back(std::move(v));
      --f.array->remaining;
      return {};
    }
    f.fields.push_back(Field{t, std::move(v)});
    return {};
  }

  // A single value of the kind: scalar payloads are delivered at once; objects open a frame.
  Result<void> single(unsigned kind, Tag t, bool tagged) {
    if (unknown_kind(kind)) return std::unexpected(Error::unsupported("unknown field type in document stream"));
    if (kind == 48) {
      Frame& f = stack_.back();
      f.child = Child::Untagged;
      f.child_tag = t;
      // An untagged child carries no class in the stream and takes over that of the list around
      // it.
      f.child_class = f.class_;
      return push(false, f.class_);
    }
    if (kind == 50 || kind == 49) {
      if (!tagged) return std::unexpected(Error::damaged("object without a field tag"));
      if (auto ok = need(1); !ok) return ok;
      const std::uint8_t marker = u8();
      // Marker 0 is a null reference: nothing follows it and no frame is opened.
      if (marker == 0) return deliver(t, value::Ref{});
      if (kind == 50) {
        if (marker != 1) return std::unexpected(Error::damaged("object marker"));
        if (auto ok = need(6); !ok) return ok;
        const Tag c = u32();
        pos_ += 2;
        Frame& f = stack_.back();
        f.child = Child::Inline;
        f.child_tag = t;
        f.child_class = c;
        return push(true, c);
      }
      if (auto ok = need(4); !ok) return ok;
      const std::uint32_t id = u32();
      if (marker == 2) {
        const auto it = ids_.find(id);
        // Only objects whose definition has already begun can be referred to; forward references
        // are refused.
        if (it == ids_.end()) return std::unexpected(Error::damaged("reference to an undefined object"));
        return deliver(t, value::Ref{it->second});
      }
      if (marker != 1) return std::unexpected(Error::damaged("object marker"));
      if (ids_.contains(id)) return std::unexpected(Error::damaged("object defined twice"));
      // The object gets its index and its id before its fields are read. Fields inside it may thus
      // refer back to it, which means the finished object graph can contain cycles.
      auto index = add_object(Object{});
      if (!index) return std::unexpected(index.error());
      ids_.emplace(id, *index);
      Frame& f = stack_.back();
      f.child = Child::Definition;
      f.child_tag = t;
      f.def_index = *index;
      f.def_last = false;
      return next_record();
    }
    auto v = scalar(kind);
    if (!v) return std::unexpected(v.error());
    return deliver(t, std::move(*v));
  }

  // The next class record of the definition the innermost frame is reading.
  Result<void> next_record() {
    Frame& f = stack_.back();
    Object& o = out_.objects[f.def_index];
    if (auto ok = need(1); !ok) return ok;
    const std::uint8_t marker = u8();
    // Marker 0 brings a class and promises another record after this one. Marker 1 brings the last
    // class, and marker 2 a last record without a class.
    if (marker == 0) {
      if (auto ok = need(6); !ok) return ok;
      const Tag c = u32();
      pos_ += 2;
      o.classes.push_back(c);
      if (o.classes.size() >= 65) return std::unexpected(Error::limit("object class chain too long"));
      return push(true, c);
    }
    if (marker == 1) {
      if (auto ok = need(4); !ok) return ok;
      o.classes.push_back(u32());
      f.def_last = true;
      // The last record is read under the first class of the chain, not the one just added;
      // untagged children inherit that class.
      return push(true, o.classes.front());
    }
    if (marker == 2) {
      f.def_last = true;
      return push(true, o.classes.empty() ? 0 : o.classes.front());
    }
    return std::unexpected(Error::damaged("object class chain"));
  }

  // The innermost list has ended: its fields go to the object the parent frame is reading.
  Result<void> end_list() {
    // The frame is moved out before the pop, since its fields are still needed when the parent
    // takes them.
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) {
      out_.objects[0].fields = std::move(done.fields);
      return {};
    }
    Frame& parent = stack_.back();
    switch (parent.child) {
      case Child::Untagged:
      case Child::Inline: {
        Object o;
        if (parent.child == Child::Inline) o.classes = {parent.child_class};
        o.class_ = parent.child_class;
        // Origin tells how an object was stored: 0 for the root, 1 for a definition with an id, 2
        // for an inline object and 3 for an untagged one.
        o.origin = parent.child == Child::Inline ? 2 : 3;
        o.fields = std::move(done.fields);
        parent.child = Child::None;
        auto index = add_object(std::move(o));
        if (!index) return std::unexpected(index.error());
        return deliver(parent.child_tag, value::Ref{*index});
      }
      case Child::Definition: {
        Object& o = out_.objects[parent.def_index];
        // The records of a definition are appended in stream order without merging, so a tag may
        // occur twice. The lookup num in shapes.cpp settles this by taking the last.
        for (Field& fld : done.fields) o.fields.push_back(std::move(fld));
        // The child state stays at Definition here, so the end of the next record comes back to
        // this case.
        if (!parent.def_last) return next_record();
        o.class_ = o.classes.empty() ? 0 : o.classes.front();
        o.origin = 1;
        parent.child = Child::None;
        return deliver(parent.child_tag, value::Ref{parent.def_index});
      }
      case Child::None: break;
    }
    return {};
  }

  Result<void> start_array(unsigned kind, Tag t) {
    if (kind == 45 || kind == 51 || kind == 117) return std::unexpected(Error::damaged("array of an unarrayable type"));
    if (unknown_kind(kind)) return std::unexpected(Error::unsupported("unknown field type in document stream"));
    const bool texts = kind == 43 || kind == 46;
    if (auto ok = need(texts ? 8 : 4); !ok) return ok;
    if (texts) pos_ += 4;
    const std::uint64_t n = u32();
    // Charged before any storage is reserved, so a huge count fails on the limit alone.
    if (auto ok = count(n); !ok) return ok;
    ArrayState a;
    a.kind = kind;
    a.field_tag = t;
    a.remaining = n;
    std::uint64_t left = b_.size() - pos_;
    std::uint64_t size = element_size(kind);
    // Byte strings state their common size once for the whole array, and inline objects their
    // class; neither is repeated per element. Those header bytes are taken off the remainder
    // before the test.
    if (kind == 44) {
      if (auto ok = need(2); !ok) return ok;
      size = u16();
      left -= 2;
    } else if (kind == 50) {
      if (auto ok = need(6); !ok) return ok;
      a.class_ = u32();
      pos_ += 2;
      left -= 6;
    }
    if (kind == 41) {
      // A bit array: its bytes are tested before storage for its values is reserved.
      if ((n + 7) / 8 > left) return std::unexpected(Error::damaged("array longer than its data"));
    } else if (size != 0 && n > left / size) {
      return std::unexpected(Error::damaged("array longer than its data"));
    } else if (size == 0 && n > left) {
      // Byte strings of size 0 take no input, so their count alone could make the parser
      // reserve storage for millions of values from a few bytes: such an array may hold at
      // most as many elements as bytes remain.
      return std::unexpected(Error::damaged("array longer than its data"));
    }
    // Values take more memory than their input bytes, so even a count that passed the tests may
    // fail to allocate; that becomes an ordinary error.
    try {
      a.values.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return std::unexpected(Error::limit("not enough memory for the document stream"));
    }
    if (kind == 41) {
      const std::size_t base = pos_;
      // Bits are read from the lowest upwards: the byte 0x05 gives true, false, true. Nine bits
      // take two bytes.
      for (std::uint64_t i = 0; i < n; ++i) a.values.push_back(value::Bool{((b_[base + i / 8] >> (i % 8)) & 1) != 0});
      pos_ += (n + 7) / 8;
      return deliver(t, value::Array{std::move(a.values)});
    }
    if (kind == 42) {
      // One shared second number comes before the elements. The earlier test did not include its
      // two bytes, so the length is checked again.
      if (auto ok = need(2 + 2 * n); !ok) return ok;
      const std::uint16_t sub = u16();
      for (std::uint64_t i = 0; i < n; ++i) a.values.push_back(value::Enum{u16(), sub});
      return deliver(t, value::Array{std::move(a.values)});
    }
    if (kind == 44) {
      if (auto ok = need(n * size); !ok) return ok;
      for (std::uint64_t i = 0; i < n; ++i) {
        a.values.push_back(value::Bytes{std::vector<std::uint8_t>(b_.begin() + pos_, b_.begin() + pos_ + size)});
        pos_ += size;
      }
      return deliver(t, value::Array{std::move(a.values)});
    }
    // The state has to be in the frame before reading starts, because an element that is an object
    // leaves this function and is delivered through the frame.
    stack_.back().array = std::move(a);
    return pump_array();
  }

  // Reads array elements until one opens a frame or the array is complete.
  Result<void> pump_array() {
    Frame& f = stack_.back();
    ArrayState& a = *f.array;
    while (a.remaining > 0) {
      if (a.kind == 50) {
        if (auto ok = need(1); !ok) return ok;
        const std::uint8_t marker = u8();
        if (marker == 0) {
          a.values.push_back(value::Ref{});
          --a.remaining;
          continue;
        }
        if (marker != 1) return std::unexpected(Error::damaged("object marker"));
        f.child = Child::Inline;
        f.child_class = a.class_;
        return push(true, a.class_);
      }
      // Passing true gets past the check for a field tag, which array elements do not have. Each
      // call handles one element, and the main loop then comes back here.
      if (a.kind == 48 || a.kind == 49) return single(a.kind, 0, true);
      auto v = scalar(a.kind);
      if (!v) return std::unexpected(v.error());
      a.values.push_back(std::move(*v));
      --a.remaining;
    }
    // The values are taken out and the array is reset before delivery; otherwise deliver would add
    // the finished array to itself.
    Value done = value::Array{std::move(a.values)};
    const Tag t = a.field_tag;
    f.array.reset();
    return deliver(t, std::move(done));
  }

  Result<Value> scalar(unsigned kind) {
    auto floats = [&](unsigned count, bool wide) -> Result<Value> {
      if (auto ok = need(count * (wide ? 8 : 4)); !ok) return std::unexpected(ok.error());
      value::Floats v;
      for (unsigned i = 0; i < count; ++i)
        v.v.push_back(wide ? std::bit_cast<double>(u64()) : static_cast<double>(std::bit_cast<float>(u32())));
      return v;
    };
    auto bytes = [&](std::uint64_t len) -> Result<std::vector<std::uint8_t>> {
      // The length comes from the input, so it is tested before memory is set aside for it.
      if (auto ok = need(len); !ok) return std::unexpected(ok.error());
      std::vector<std::uint8_t> v(b_.begin() + pos_, b_.begin() + pos_ + len);
      pos_ += len;
      return v;
    };
    switch (kind) {
      case 1: if (auto ok = need(1); !ok) return std::unexpected(ok.error()); return value::UInt{u8()};
      case 2: if (auto ok = need(2); !ok) return std::unexpected(ok.error()); return value::UInt{u16()};
      case 3: case 47: case 52: if (auto ok = need(4); !ok) return std::unexpected(ok.error()); return value::UInt{u32()};
      case 4: if (auto ok = need(8); !ok) return std::unexpected(ok.error()); return value::UInt{u64()};
      // The cast to a signed type of the same width restores the sign: 0xFF becomes -1.
      case 5: if (auto ok = need(1); !ok) return std::unexpected(ok.error()); return value::Int{static_cast<std::int8_t>(u8())};
      case 6: if (auto ok = need(2); !ok) return std::unexpected(ok.error()); return value::Int{static_cast<std::int16_t>(u16())};
      case 7: if (auto ok = need(4); !ok) return std::unexpected(ok.error()); return value::Int{static_cast<std::int32_t>(u32())};
      case 8: if (auto ok = need(8); !ok) return std::unexpected(ok.error()); return value::Int{static_cast<std::int64_t>(u64())};
      case 9: if (auto ok = need(4); !ok) return std::unexpected(ok.error()); return value::Float{std::bit_cast<float>(u32())};
      case 10: if (auto ok = need(8); !ok) return std::unexpected(ok.error()); return value::Float{std::bit_cast<double>(u64())};
      case 41: if (auto ok = need(1); !ok) return std::unexpected(ok.error()); return value::Bool{u8() != 0};
      case 42: {
        if (auto ok = need(4); !ok) return std::unexpected(ok.error());
        const std::uint16_t v = u16();
        return value::Enum{v, u16()};
      }
      case 43: case 46: case 45: {
        if (auto ok = need(4); !ok) return std::unexpected(ok.error());
        auto v = bytes(u32());
        if (!v) return std::unexpected(v.error());
        if (kind == 45) return value::Blob{std::move(*v)};
        return value::Text{utf8_text(*v)};
      }
      case 44: {
        if (auto ok = need(2); !ok) return std::unexpected(ok.error());
        auto v = bytes(u16());
        if (!v) return std::unexpected(v.error());
        return value::Bytes{std::move(*v)};
      }
      case 51: {
        if (auto ok = need(8); !ok) return std::unexpected(ok.error());
        // Four bytes before the length are skipped. Tile names in raster.cpp arrive as this type.
        pos_ += 4;
        auto v = bytes(u32());
        if (!v) return std::unexpected(v.error());
        return value::PrefixedText{utf8_text(*v)};
      }
      case 117: {
        if (auto ok = need(3); !ok) return std::unexpected(ok.error());
        pos_ += 2;
        const std::uint8_t n = u8();
        // More than 8 bytes would shift by 64 or more, which is undefined. The lowest byte comes
        // first: 0x01 0x02 gives 0x0201.
        if (n > 8) return std::unexpected(Error::damaged("flags wider than 64 bits"));
        if (auto ok = need(n); !ok) return std::unexpected(ok.error());
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
        return value::Flags{v};
      }
      default: break;
    }
    if (kind >= 21 && kind <= 25) {
      // Kinds 21 to 25 hold 2 to 6 integers; the float kinds below follow the same pattern.
      const unsigned count = kind - 19;
      if (auto ok = need(4 * count); !ok) return std::unexpected(ok.error());
      value::Ints v;
      for (unsigned i = 0; i < count; ++i) v.v.push_back(static_cast<std::int32_t>(u32()));
      return v;
    }
    if (kind >= 31 && kind <= 35) return floats(kind - 29, false);
    if (kind >= 36 && kind <= 40) return floats(kind - 34, true);
    if (kind >= 53 && kind <= 116) {
      // The kind itself gives the length: 53 is 1 byte and 116 is 64 bytes.
      auto v = bytes(kind - 52);
      if (!v) return std::unexpected(v.error());
      return value::Bytes{std::move(*v)};
    }
    return std::unexpected(Error::unsupported("unknown field type in document stream"));
  }

  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
  Stream out_;
  std::vector<Frame> stack_;
  // Maps ids from the stream to indexes in the object table. Only definitions are entered, as
  // inline and untagged objects have no id.
  std::unordered_map<std::uint32_t, std::uint32_t> ids_;
  // Counts single fields and array elements together over the whole document.
  std::uint64_t values_ = 0;
};

}  // namespace

// A parser serves for one run only, as its position and tables are used up, so each call makes a
// new one.
Result<Stream> parse(std::span<const std::uint8_t> bytes) { return Parser(bytes).run(); }

}  // namespace brevanto::affinity::stream
