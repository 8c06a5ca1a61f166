// File Info and the XMP packet routines (file_info.hpp).
#include "engine/commands/file/file_info.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.hpp"
#include "codecs/exif_camera.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::file_cmds {

namespace file_info_impl {

// Reads and edits a document's descriptive fields inside its XMP packet, and summarizes camera
// data from EXIF with XMP as the fallback. The packet is handled as plain text: tags are found by
// string search and no XML tree is built. With parameters, file_info has write_file_info make a
// complete new packet from a copy, stores it through one session edit, and then reads the document
// again for the answer. The writer removes changed properties, adds their new values in one block
// before the RDF closing tag, and re-reads its own result before handing it back, so a refusal
// leaves the document untouched.
constexpr std::string_view kId = "file.fileInfo";
constexpr std::array<std::string_view, 1> kFileMenu{"File"};
constexpr std::string_view kXmlns = "xmlns";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The namespace URIs are the XMP schemas' identifiers, byte for byte as readers match them.
constexpr std::string_view kDescriptionOpen =
    R"(  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" xmlns:xmpRights="http://ns.adobe.com/xap/1.0/rights/")";

// The kind decides three things: whether a string is split at separators, which RDF wrapper is
// written, and the JSON shape on reading. Bag reads as an array, Seq as one text joined with "; ",
// Alt and Simple as the first value alone.
enum class Container : std::uint8_t { Alt, Seq, Bag, Simple };

struct Field {
  std::string_view key;
  std::string_view prop;
  Container container;
  std::optional<json::Value> FileInfoParams::*member;
};
// The six container and simple fields, in table order.
constexpr std::array<Field, 6> kFields{{
    {"title", "dc:title", Container::Alt, &FileInfoParams::title},
    {"author", "dc:creator", Container::Seq, &FileInfoParams::author},
    {"description", "dc:description", Container::Alt, &FileInfoParams::description},
    {"keywords", "dc:subject", Container::Bag, &FileInfoParams::keywords},
    {"copyright", "dc:rights", Container::Alt, &FileInfoParams::copyright},
    {"authorTitle", "photoshop:AuthorsPosition", Container::Simple, &FileInfoParams::author_title},
}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return t;
}

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty, or the search would match at every step and not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The values of a field as stored: the element's items, else the attribute's value.
std::optional<std::vector<std::string>> stored_values(std::string_view text, std::string_view prop) {
  // An element wins over an attribute of the same name even when it holds no items; the result is
  // then an empty list, not the attribute's value.
  if (auto e = find_element(text, prop)) return li_values(e->inner);
  if (auto a = find_attr(text, prop)) return std::vector<std::string>{xml_unescape(a->inner)};
  return std::nullopt;
}

// Where the packet's RDF element closes (the last closing tag of the prefix bound to the
// RDF namespace) and that prefix; nothing when the packet binds no RDF element.
struct RdfClose {
  std::size_t at = 0;
  std::string prefix;
};
std::optional<RdfClose> rdf_close(std::string_view text) {
  // Each "xmlns" in the text is tried in turn, since a packet declares several namespaces and the
  // word may also stand where it declares nothing.
  for (std::size_t at = text.find(kXmlns); at != std::string_view::npos; at = text.find(kXmlns, at + 5)) {
    std::size_t i = at + 5;
    std::string prefix;
    // A prefixed declaration such as xmlns:rdf="…" gives the prefix "rdf"; a plain xmlns="…"
    // leaves it empty, and the closing tag looked for is then "</RDF>".
    if (i < text.size() && text[i] == ':') {
      const std::size_t eq = text.find('=', i);
      if (eq == std::string_view::npos) break;
      prefix = std::string(trim(text.substr(i + 1, eq - i - 1)));
      i = eq;
    }
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const char quote = text[i];
    const std::size_t end = text.find(quote, i + 1);
    if (end == std::string_view::npos) break;
    // The URI decides, not the prefix, so a packet that binds RDF to another prefix is still
    // recognized.
    if (text.substr(i + 1, end - i - 1) != kRdfNs) continue;
    const std::string close = prefix.empty() ? "</RDF>" : "</" + prefix + ":RDF>";
    const std::size_t found = text.rfind(close);
    // The closing tag must lie after the declaration that binds its prefix; otherwise the next
    // declaration is tried.
    if (found != std::string_view::npos && found > end) return RdfClose{found, prefix};
  }
  return std::nullopt;
}

// The first control character XML can't carry (other than tab, line feed, carriage return).
std::optional<unsigned> control_char(std::string_view t) {
  for (char c : t) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return u;
  }
  return std::nullopt;
}

// Every string a parameter value would write, for the control-character check.
std::vector<std::string_view> written_strings(const json::Value& v) {
  // The views point into `v`, which must outlive them. Numbers, booleans and nested arrays are
  // passed over, just as values_of drops them when writing.
  std::vector<std::string_view> out;
  if (const std::string* s = v.if_string()) out.push_back(*s);
  if (const json::Array* a = v.if_array())
    for (const json::Value& e : *a)
      if (const std::string* s = e.if_string()) out.push_back(*s);
  return out;
}

// The list of values a changed field writes.
std::vector<std::string> values_of(const json::Value& v, Container c) {
  std::vector<std::string> out;
  if (const std::string* s = v.if_string()) {
    // Only lists typed as one text are split: "Ann; Bob, ,Cy" gives "Ann", "Bob" and "Cy", each
    // trimmed, with the blank piece dropped.
    if (c == Container::Seq || c == Container::Bag) {
      std::size_t start = 0;
      // The loop runs one past the last character so that the piece after the final separator is
      // taken too.
      for (std::size_t i = 0; i <= s->size(); ++i) {
        if (i == s->size() || (*s)[i] == ';' || (*s)[i] == ',') {
          const std::string_view piece = trim(std::string_view(*s).substr(start, i - start));
          if (!piece.empty()) out.emplace_back(piece);
          start = i + 1;
        }
      }
    } else if (!s->empty()) {
      // Alt and Simple text is kept whole, commas and outer blanks included. Empty text gives no
      // value, which the writer takes as clearing the field.
      out.push_back(*s);
    }
  } else if (const json::Array* a = v.if_array()) {
    // Array entries are neither split nor trimmed, so the keyword "red, dark" stays one entry;
    // only empty strings and values of other types are dropped.
    for (const json::Value& e : *a)
      if (const std::string* s = e.if_string(); s != nullptr && !s->empty()) out.push_back(*s);
  }
  return out;
}

// `values` must not be empty, because Simple takes the front one unchecked; the caller skips the
// line for an empty list. The literal "rdf:" prefix relies on the enclosing block having that
// prefix in scope.
std::string property_line(std::string_view prop, Container c, const std::vector<std::string>& values) {
  std::string line = "   <" + std::string(prop) + ">";
  if (c == Container::Simple) {
    line += xml_escape(values.front());
  } else {
    const std::string_view kind = c == Container::Alt ? "Alt" : c == Container::Seq ? "Seq" : "Bag";
    line += "<rdf:" + std::string(kind) + ">";
    for (const std::string& v : values)
      line += (c == Container::Alt ? R"(<rdf:li xml:lang="x-default">)" : "<rdf:li>") + xml_escape(v) + "</rdf:li>";
    line += "</rdf:" + std::string(kind) + ">";
  }
  return line + "</" + std::string(prop) + ">\n";
}

// The first `n` characters of UTF-8 text.
std::string cut_chars(std::string_view t, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < t.size() && count < n; ++count) i += static_cast<std::size_t>(utf8::lossy_step(t.data() + i, t.data() + t.size()));
  // The minimum keeps the cut within the text should the last step pass its end.
  return std::string(t.substr(0, std::min(i, t.size())));
}

// A number written in the packet: decimal, or "a/b".
std::optional<double> xmp_number(std::string_view text, std::string_view prop) {
  const auto v = xmp_value(text, prop);
  if (!v) return std::nullopt;
  // The whole trimmed text must be a number: "5.6" is accepted, "5.6 mm" is not. from_chars
  // ignores the locale, so the decimal sign is the point everywhere.
  auto parse = [](std::string_view t) -> std::optional<double> {
    t = trim(t);
    double d = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return d;
  };
  std::optional<double> r;
  // A rational is divided out, so "28/10" gives 2.8. A zero denominator or an unreadable half
  // gives no number.
  if (const std::size_t slash = v->find('/'); slash != std::string::npos) {
    const auto num = parse(std::string_view(*v).substr(0, slash));
    const auto den = parse(std::string_view(*v).substr(slash + 1));
    if (!num || !den || *den == 0) return std::nullopt;
    r = *num / *den;
  } else {
    r = parse(*v);
  }
  // from_chars also accepts "inf" and "nan", and a division can overflow, so the result is tested
  // for being finite.
  if (!r || !std::isfinite(*r)) return std::nullopt;
  return r;
}

// A position past the end counts as no digit, so callers may ask for positions without checking
// the length first.
bool digits(std::string_view t, std::initializer_list<std::size_t> at) {
  for (std::size_t i : at)
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Turns "YYYY:MM:DD hh:mm:ss", or the same with dashes and a "T", into "YYYY-MM-DD hh:mm:ss".
// Fractions of a second and the time zone are dropped, and text of another shape comes back merely
// trimmed.
std::string normalized_date(std::string_view raw) {
  const std::string_view t = trim(raw);
  auto sep = [&](std::size_t i) { return i < t.size() && (t[i] == ':' || t[i] == '-'); };
  if (t.size() < 10 || !digits(t, {0, 1, 2, 3, 5, 6, 8, 9}) || !sep(4) || !sep(7)) return std::string(t);
  std::string out = std::string(t.substr(0, 4)) + "-" + std::string(t.substr(5, 2)) + "-" + std::string(t.substr(8, 2));
  // The time is added only when it is complete down to the seconds; with hours and minutes alone
  // the result is the bare date.
  if (t.size() >= 19 && (t[10] == 'T' || t[10] == ' ') && digits(t, {11, 12, 14, 15, 17, 18}) && t[13] == ':' &&
      t[16] == ':')
    out += " " + std::string(t.substr(11, 8));
  return out;
}

// What reading a field gives after `given` was written for it.
json::Value expected_read(std::string_view key, const json::Value& given) {
  if (key == "copyrightStatus") {
    const std::string* s = given.if_string();
    // Any other value reads back as "unknown", because the writer then leaves no Marked property
    // behind.
    return json::Value(s && *s == "copyrighted" ? "copyrighted" : s && *s == "publicDomain" ? "publicDomain" : "unknown");
  }
  if (key == "copyrightUrl") {
    const std::string* s = given.if_string();
    return json::Value(s ? std::string(trim(*s)) : std::string());
  }
  // The key must be one of the table's, since `f` is used without a null check below. The caller's
  // eight keys are the two handled above and the six in kFields.
  const Field* f = nullptr;
  for (const Field& field : kFields)
    if (field.key == key) f = &field;
  std::vector<std::string> values = values_of(given, f->container);
  // li_values trims each item on reading, so the expected values are trimmed although the packet
  // keeps the blanks.
  for (std::string& v : values) v = std::string(trim(v));
  if (f->container == Container::Bag) {
    json::Array list;
    for (std::string& v : values) list.emplace_back(std::move(v));
    return json::Value(std::move(list));
  }
  if (f->container == Container::Seq) {
    std::string joined;
    // This is the joining that read_file_info does: "Ann, Bob" was given, is stored as two items
    // and reads back as "Ann; Bob".
    for (std::size_t i = 0; i < values.size(); ++i) joined += (i ? "; " : "") + values[i];
    return json::Value(std::move(joined));
  }
  return json::Value(values.empty() ? std::string() : values.front());
}

}  // namespace file_info_impl

// Finds the first element of that name at or after `from`. The span runs from "<" to one past the
// closing tag, and `inner` is a view into `text`, valid only as long as that text is unchanged.
// The first closing tag of the name ends the element, so nesting of the same name is not followed.
// A tag that is cut off or never closed gives nothing.
std::optional<XmlSpan> find_element(std::string_view text, std::string_view name, std::size_t from) {
  using namespace file_info_impl;
  const std::string open = "<" + std::string(name);
  for (std::size_t i = text.find(open, from); i != std::string_view::npos; i = text.find(open, i + 1)) {
    const std::size_t after = i + open.size();
    if (after >= text.size()) return std::nullopt;
    const char c = text[after];
    // The name has to end here, or a search for "dc:title" would also stop at an element whose
    // name merely begins that way.
    if (!is_blank(c) && c != '/' && c != '>') continue;
    const std::size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) return std::nullopt;
    // A self-closing tag has no content and no closing tag to look for; its span ends just after
    // ">".
    if (text[gt - 1] == '/') return XmlSpan{i, gt + 1, std::string_view()};
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t end = text.find(close, gt + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return XmlSpan{i, end + close.size(), text.substr(gt + 1, end - gt - 1)};
  }
  return std::nullopt;
}

// Matches the name directly followed by an equals sign and a double quote. The value is returned
// still escaped.
std::optional<XmlSpan> find_attr(std::string_view text, std::string_view name) {
  using namespace file_info_impl;
  const std::string pattern = std::string(name) + "=\"";
  for (std::size_t j = text.find(pattern); j != std::string_view::npos; j = text.find(pattern, j + 1)) {
    // A blank must stand before the name; otherwise the tail of a longer attribute name would
    // match.
    if (j == 0 || !is_blank(text[j - 1])) continue;
    const std::size_t start = j + pattern.size();
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    // The span takes in the blank before the name, so erasing it leaves the remaining attributes
    // separated by their own blanks.
    return XmlSpan{j - 1, end + 1, text.substr(start, end - start)};
  }
  return std::nullopt;
}

std::vector<std::string> li_values(std::string_view inner) {
  using namespace file_info_impl;
  std::vector<std::string> out;
  // Each search starts at the end of the item before, which gives the items in packet order. Empty
  // items are kept as empty strings.
  for (auto li = find_element(inner, "rdf:li"); li; li = find_element(inner, "rdf:li", li->end))
    out.push_back(xml_unescape(trim(li->inner)));
  // An element without items and without markup holds its value as bare text, as the Simple fields
  // and the Exif numbers do; that text is then the only value.
  if (out.empty() && !find_element(inner, "rdf:li") && inner.find('<') == std::string_view::npos &&
      !trim(inner).empty())
    out.push_back(xml_unescape(trim(inner)));
  return out;
}

// Gives the first value of a property, trimmed, or nothing when it is blank. An element without
// values also ends the search: the attribute form is read only when no such element is found.
std::optional<std::string> xmp_value(std::string_view text, std::string_view name) {
  using namespace file_info_impl;
  std::optional<std::string> v;
  if (auto e = find_element(text, name)) {
    auto values = li_values(e->inner);
    if (values.empty()) return std::nullopt;
    v = std::move(values.front());
  } else if (auto a = find_attr(text, name)) {
    v = xml_unescape(a->inner);
  }
  if (!v) return std::nullopt;
  std::string t(trim(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

std::string xml_unescape(std::string_view text) {
  using namespace file_info_impl;
  std::string s(text);
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  // The ampersand has to come last. "&amp;lt;" stands for the text "&lt;"; with the ampersand
  // replaced first it would wrongly end as "<".
  replace_all(s, "&amp;", "&");
  return s;
}

// Working character by character means the ampersands of the inserted entities are not escaped
// again. The apostrophe stays as it is, which element text allows.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string short_num(int decimals, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s(buf);
  // Zeros are stripped only behind a decimal point: 8.0 with one decimal becomes "8", while 100
  // with no decimals keeps its zeros.
  if (s.find('.') != std::string::npos) {
    while (s.ends_with('0')) s.pop_back();
    if (s.ends_with('.')) s.pop_back();
  }
  return s;
}

// An empty but complete packet. It must contain the RDF closing tag, because write_file_info
// inserts its block in front of that.
std::string fresh_packet() {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         // format identifier: XMP's meta element namespace.
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

// All eight keys are put in whatever the packet holds, with "", an empty array or "unknown" for
// missing values. write_file_info relies on this when it dereferences the result of find.
json::Value read_file_info(const std::optional<std::string>& xmp) {
  using namespace file_info_impl;
  const std::string_view text = xmp ? std::string_view(*xmp) : std::string_view();
  json::Object out;
  for (const Field& f : kFields) {
    const auto values = stored_values(text, f.prop);
    if (f.container == Container::Bag) {
      json::Array list;
      if (values)
        for (const std::string& v : *values) list.emplace_back(v);
      out.insert_or_assign(std::string(f.key), json::Value(std::move(list)));
    } else if (f.container == Container::Seq) {
      std::string joined;
      if (values)
        for (std::size_t i = 0; i < values->size(); ++i) joined += (i ? "; " : "") + (*values)[i];
      out.insert_or_assign(std::string(f.key), json::Value(std::move(joined)));
    } else {
      out.insert_or_assign(std::string(f.key), json::Value(values && !values->empty() ? values->front() : std::string()));
    }
  }
  std::string marked;
  if (auto e = find_element(text, "xmpRights:Marked"))
    marked = std::string(trim(e->inner));
  else if (auto a = find_attr(text, "xmpRights:Marked"))
    marked = std::string(a->inner);
  // Only the exact words "True" and "False" count; any other spelling, or no property at all,
  // reads as "unknown".
  out.insert_or_assign("copyrightStatus",
                       json::Value(marked == "True" ? "copyrighted" : marked == "False" ? "publicDomain" : "unknown"));
  std::string url;
  if (auto e = find_element(text, "xmpRights:WebStatement"))
    url = xml_unescape(trim(e->inner));
  else if (auto a = find_attr(text, "xmpRights:WebStatement"))
    url = xml_unescape(a->inner);
  out.insert_or_assign("copyrightUrl", json::Value(std::move(url)));
  return json::Value(std::move(out));
}

std::expected<std::string, EngineError> write_file_info(const std::optional<std::string>& xmp,
                                                        const FileInfoParams& p) {
  using namespace file_info_impl;
  // The state before the edit serves twice: to tell which given fields differ, and at the end to
  // check that the others kept their values.
  const json::Value current = read_file_info(xmp);
  // A field not given, or given exactly as it reads now, is left alone. The comparison is on the
  // JSON value, so "Ann, Bob" differs from a stored "Ann; Bob" and is written again.
  auto changed = [&](std::string_view key, const std::optional<json::Value>& given) {
    if (!given) return false;
    const json::Value* now = current.find(key);
    return now == nullptr || !(*now == *given);
  };
  // Values XML can't carry are refused before anything changes.
  struct Keyed {
    std::string_view key;
    const std::optional<json::Value>* value;
  };
  const std::array<Keyed, 8> all{{{"title", &p.title},
                                  {"author", &p.author},
                                  {"description", &p.description},
                                  {"keywords", &p.keywords},
                                  {"copyright", &p.copyright},
                                  {"authorTitle", &p.author_title},
                                  {"copyrightStatus", &p.copyright_status},
                                  {"copyrightUrl", &p.copyright_url}}};
  for (const Keyed& k : all) {
    // Unchanged fields are skipped, so a caller may send back everything it read without being
    // refused for text the packet already holds.
    if (!changed(k.key, *k.value)) continue;
    for (std::string_view s : written_strings(**k.value))
      if (auto c = control_char(s)) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", *c);
        return std::unexpected(EngineError::invalid_params(
            kId, "`" + std::string(k.key) + "` holds a control character (" + code + ") that XMP can't store"));
      }
  }
  // The working text: the packet, or the fresh one for a document without (or with blank)
  // packet text. A packet whose RDF element can't be found is refused and kept.
  std::string work;
  if (xmp && !trim(*xmp).empty()) {
    if (!rdf_close(*xmp))
      return std::unexpected(EngineError::failed(
          "File Info can't edit this document's XMP packet: it holds no RDF element; the packet was kept unchanged"));
    work = *xmp;
  } else {
    work = fresh_packet();
  }
  // Both forms are removed until none is left, since the new block goes in last and an earlier
  // leftover would be read instead. The search is repeated after each erase because erasing shifts
  // the offsets and invalidates the views.
  auto remove = [&](std::string_view prop) {
    while (auto e = find_element(work, prop)) work.erase(e->begin, e->end - e->begin);
    while (auto a = find_attr(work, prop)) work.erase(a->begin, a->end - a->begin);
  };
  std::string lines;
  for (const Field& f : kFields) {
    const std::optional<json::Value>& given = p.*(f.member);
    if (!changed(f.key, given)) continue;
    remove(f.prop);
    const std::vector<std::string> values = values_of(*given, f.container);
    // With no values the removal above is the whole edit, which is how a field is cleared.
    if (!values.empty()) lines += property_line(f.prop, f.container, values);
  }
  if (changed("copyrightStatus", p.copyright_status)) {
    remove("xmpRights:Marked");
    // "unknown", like any other value, adds no line: the missing property is what stands for it.
    if (const std::string* s = p.copyright_status->if_string()) {
      if (*s == "copyrighted") lines += "   <xmpRights:Marked>True</xmpRights:Marked>\n";
      if (*s == "publicDomain") lines += "   <xmpRights:Marked>False</xmpRights:Marked>\n";
    }
  }
  if (changed("copyrightUrl", p.copyright_url)) {
    remove("xmpRights:WebStatement");
    if (const std::string* s = p.copyright_url->if_string(); s != nullptr && !s->empty())
      lines += "   <xmpRights:WebStatement>" + xml_escape(*s) + "</xmpRights:WebStatement>\n";
  }
  // An edit that only clears fields has nothing to insert, so no empty description block is added.
  if (!lines.empty()) {
    // The position is looked up again, because the removals may have moved the closing tag since
    // the first check.
    const auto close = rdf_close(work);
    std::string block(kDescriptionOpen);
    // A packet that binds RDF to another prefix gets the rdf prefix declared on the block.
    if (close && close->prefix != "rdf") block += " xmlns:rdf=\"" + std::string(kRdfNs) + "\"";
    // The block's last blank indents the RDF closing tag, which follows it directly after the
    // insertion.
    block += ">\n" + lines + "  </rdf:Description>\n ";
    work.insert(close ? close->at : work.size(), block);
  }
  // A damaged old property (an element whose closing tag is broken) can't be removed and
  // would be read in place of the new value: such a packet is not edited.
  const json::Value now = read_file_info(work);
  for (const Keyed& k : all) {
    if (!changed(k.key, *k.value)) continue;
    // The comparison is with the value's expected reading, not the value as given, since
    // splitting, joining and trimming change its form.
    if (!(*now.find(k.key) == expected_read(k.key, **k.value)))
      return std::unexpected(EngineError::failed("File Info can't edit this document's XMP packet safely: its `" +
                                                 std::string(k.key) +
                                                 "` property is damaged; the packet was kept unchanged"));
  }
  // Nor is one whose damage makes the edit change a field it was not asked to change (a
  // removal or the new block reaching into a broken neighbour).
  for (const Keyed& k : all) {
    if (changed(k.key, *k.value)) continue;
    // Fields that were not to change are compared with the reading from before the edit.
    if (!(*now.find(k.key) == *current.find(k.key)))
      return std::unexpected(EngineError::failed("File Info can't edit this document's XMP packet safely: the edit would "
                                                 "also change its `" + std::string(k.key) +
                                                 "` property, which is damaged; the packet was kept unchanged"));
  }
  return work;
}

json::Value camera_data(std::span<const std::uint8_t> exif_bytes, const std::optional<std::string>& xmp) {
  using namespace file_info_impl;
  const std::string_view text = xmp ? std::string_view(*xmp) : std::string_view();
  exif::Camera cam;
  // Missing or unreadable EXIF leaves the camera record empty, and each value below then falls
  // back to XMP on its own.
  if (!exif_bytes.empty())
    if (auto c = exif::read(exif_bytes)) cam = std::move(*c);
  auto text_of = [&](const std::optional<std::string>& from_exif, std::initializer_list<std::string_view> props) {
    if (from_exif && !from_exif->empty()) return *from_exif;
    for (std::string_view prop : props)
      if (auto v = xmp_value(text, prop)) return *v;
    return std::string();
  };
  auto number_of = [&](const std::optional<double>& from_exif,
                       std::initializer_list<std::string_view> props) -> std::optional<double> {
    // Zero, negative and non-finite EXIF numbers count as missing, which also keeps the exposure's
    // reciprocal below from dividing by zero.
    if (from_exif && std::isfinite(*from_exif) && *from_exif > 0) return from_exif;
    // The first property that holds a number settles the matter; if that number is not positive,
    // there is no value and later names are not tried.
    for (std::string_view prop : props)
      if (auto v = xmp_number(text, prop)) return *v > 0 ? v : std::nullopt;
    return std::nullopt;
  };
  json::Object out;
  // Empty values leave their key out of the object altogether, and long ones are cut to 200
  // characters.
  auto put = [&](std::string_view key, std::string value) {
    if (!value.empty()) out.insert_or_assign(std::string(key), json::Value(cut_chars(value, 200)));
  };
  put("make", text_of(cam.make, {"tiff:Make"}));
  put("model", text_of(cam.model, {"tiff:Model"}));
  if (std::string d = text_of(cam.date_taken, {"exif:DateTimeOriginal"}); !d.empty()) put("dateTaken", normalized_date(d));
  if (auto v = number_of(cam.exposure, {"exif:ExposureTime"})) {
    if (*v >= 1) {
      put("exposure", short_num(1, *v) + " s");
    } else {
      // Times under a second are shown as a fraction when the reciprocal is within 1% of a whole
      // number: 0.008 gives 125 and "1/125 s", while 0.3 gives 3.33, too far from 3, and shows
      // "0.3 s". From a reciprocal of 50 up the test holds for every value, so a very short time
      // is not rounded to "0 s".
      const double r = 1 / *v;
      const double n = std::round(r);
      put("exposure", std::abs(r - n) <= 0.01 * r ? "1/" + short_num(0, n) + " s" : short_num(2, *v) + " s");
    }
  }
  if (auto v = number_of(cam.f_number, {"exif:FNumber"})) put("fNumber", "f/" + short_num(1, *v));
  if (auto v = number_of(cam.iso, {"exif:ISOSpeedRatings", "exifEX:PhotographicSensitivity"}))
    put("iso", "ISO " + short_num(0, std::round(*v)));
  if (auto v = number_of(cam.focal_length, {"exif:FocalLength"})) put("focalLength", short_num(1, *v) + " mm");
  if (auto v = number_of(cam.focal_length_35mm, {"exif:FocalLengthIn35mmFilm"}))
    put("focalLength35mm", short_num(1, *v) + " mm");
  put("lens", text_of(cam.lens, {"exifEX:LensModel", "aux:Lens"}));
  return json::Value(std::move(out));
}

Result file_info(Session& s, const FileInfoParams& p) {
  using namespace file_info_impl;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Without parameters the command only reads, and no edit is made.
  if (p.any()) {
    // The new packet is finished before the edit begins, so a refusal returns here without opening
    // one.
    auto text = write_file_info(st->doc->metadata.xmp, p);
    if (!text) return std::unexpected(std::move(text.error()));
    auto r = s.edit("File Info", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      d.metadata.xmp = std::move(*text);
      return 0;
    });
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // The state is fetched anew, so that the answer shows the document as it stands after the edit
  // rather than through the earlier pointer.
  const Document& doc = *s.active_state()->doc;
  json::Value out = read_file_info(doc.metadata.xmp);
  std::span<const std::uint8_t> exif_bytes;
  if (doc.metadata.exif) exif_bytes = std::span<const std::uint8_t>(doc.metadata.exif->data(), doc.metadata.exif->size());
  // if_object needs no null check here, because read_file_info returns an object in every case.
  out.if_object()->insert_or_assign("camera", camera_data(exif_bytes, doc.metadata.xmp));
  return out;
}

CommandSpec file_info_row() {
  using namespace file_info_impl;
  return commands::command<FileInfoParams, file_info>(kId, "File Info…", kFileMenu, color_cmds::has_doc,
                                                      "Cmd+Alt+Shift+I");
}

}  // namespace brevanto::file_cmds
