/*
 * Unpacks a language's compressed translation table once and answers text lookups from it. The
 * first lookup in a language inflates the data, checks its size and encoding, and parses its
 * tab-separated lines into separate maps for plain texts, contexts, ids and plurals. Lookups that
 * find nothing fall back to the English passed in, so a missing or damaged catalogue still leaves
 * readable text. Counted texts choose a form first and then pass through the placeholder
 * formatter.
 */
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/catalog_maps.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/utf8.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::i18n {

namespace {

constexpr char kContextSeparator = '\x01';
constexpr std::string_view kLogTarget = "brevanto_ui::i18n";

// The separator keeps pairs apart that would otherwise join to the same key, such as "ab" with "c"
// and "a" with "bc".
std::string context_key(std::string_view context, std::string_view english) {
  std::string key;
  key.reserve(context.size() + 1 + english.size());
  key.append(context).push_back(kContextSeparator);
  key.append(english);
  return key;
}

template <class Map>
void insert_entry(Map& map, std::string key, typename Map::mapped_type value) {
  map.insert_or_assign(std::move(key), std::move(value));  // a later entry replaces
}

}  // namespace

// The view points into the map's own string, so it lasts only as long as the catalogue does.
std::optional<std::string_view> Catalog::plain(std::string_view english) const {
  const auto it = plain_map.find(english);
  if (it == plain_map.end()) return std::nullopt;
  return std::string_view(it->second);
}

namespace catalog {

// One pass from left to right: an escaped backslash followed by n gives a backslash and an n, not
// a line break. Unknown escapes and a lone backslash at the end are kept as written.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\' || i + 1 == field.size()) {
      out.push_back(c);
      continue;
    }
    const char next = field[++i];
    if (next == 'n') {
      out.push_back('\n');
    } else if (next == 't') {
      out.push_back('\t');
    } else if (next == '\\') {
      out.push_back('\\');
    } else {
      out.push_back('\\');
      out.push_back(next);
    }
  }
  return out;
}

Catalog parse(std::string_view text) {
  Catalog cat;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trimming serves only the blank test. A comment needs its # in the first column; after
    // leading spaces the line is read as an entry.
    if (utf8::trim_white_space(line).empty() || line.front() == '#') continue;
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) continue;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    // A line must hold exactly two tabs; any other count skips it without an error.
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos)
      continue;
    const std::string_view context = line.substr(0, tab1);
    const std::string_view source = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string_view translation = line.substr(tab2 + 1);
    if (source.empty() || translation.empty()) continue;
    // Unescaping follows the split, so an escaped tab inside a field is not taken for a separator.
    std::string ctx = unescape(context), src = unescape(source), tr = unescape(translation);
    if (ctx == "@id") {
      insert_entry(cat.id_map, std::move(src), std::move(tr));
    } else if (ctx == "@plural") {
      std::vector<std::string> forms;
      // Splits at each bar: "Datei|Dateien" gives "Datei", then continues from index 6 with
      // "Dateien". At least one form results, and "a||b" keeps an empty middle form.
      for (std::size_t from = 0;;) {
        const std::size_t bar = tr.find('|', from);
        forms.push_back(tr.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      insert_entry(cat.plural_map, std::move(src), std::move(forms));
    } else if (ctx.empty()) {
      insert_entry(cat.plain_map, std::move(src), std::move(tr));
    } else {
      insert_entry(cat.context_map, context_key(ctx, src), std::move(tr));
    }
  }
  return cat;
}

std::optional<std::string> inflate(std::span<const unsigned char> compressed, std::string* error) {
  auto failed = [&](std::string message) -> std::optional<std::string> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  // zlib counts its input in a uInt, so a longer span would be cut short by the cast below.
  if (compressed.size() > std::numeric_limits<uInt>::max()) return failed("over 16777216 bytes");
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib or gzip header or checksum, and a 32 KiB
  // window.
  if (inflateInit2(&z, -15) != Z_OK) return failed("cannot start the deflate decoder");
  // One byte past the limit tells a text at the limit from a longer one; the output grows
  // in steps, so a small catalogue never reserves the whole limit.
  constexpr std::size_t kCap = kMaxCatalogText + 1;
  std::string out;
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  int rc = Z_OK;
  while (true) {
    // The buffer grows only when it is full: 64 KiB, then 128 KiB and so on, up to the cap. Full
    // at the cap means the text is too long, and the loop ends without the stream's end.
    if (z.total_out == out.size()) {
      if (out.size() >= kCap) break;
      out.resize(std::min(kCap, std::max<std::size_t>(out.size() * 2, 64 * 1024)));
    }
    // Set again in each round, because a resize may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = ::inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && z.avail_out > 0) {  // no input left before the stream's end
      inflateEnd(&z);
      return failed("unexpected end of the deflate stream");
    }
    // A buffer error with no output space left is not a failure; the next round makes room. Other
    // codes, including a request for a preset dictionary, end the decoding.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string message = z.msg != nullptr ? z.msg : "corrupt deflate stream";
      inflateEnd(&z);
      return failed("corrupt deflate stream: " + message);
    }
  }
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (produced > kMaxCatalogText) return failed("over 16777216 bytes");
  // Cuts off the unused tail of the last growth step, whose zero bytes would otherwise reach the
  // parser.
  out.resize(produced);
  if (!utf8::is_well_formed(out)) return failed("stream did not contain valid UTF-8");
  return out;
}

}  // namespace catalog

std::string LangInfo::text() const {
  // A language without data gives an empty text and no log entry, so its lookups show English.
  if (compressed.empty()) return {};
  std::string error;
  if (auto text = catalog::inflate(compressed, &error)) return std::move(*text);
  logging::log(logging::Level::Error, kLogTarget,
               "translation catalog " + std::string(code) + ": " + error + "; showing English");
  return {};
}

const Catalog& LangInfo::catalog() const {
  // Threads that arrive during the first build wait for it. The maps are not changed here
  // afterwards, so lookups read them without a lock.
  std::call_once(built_once_, [this] { built_ = new Catalog(catalog::parse(text())); });
  return *built_;
}

// Without a translation the result is the argument itself, so the caller's text must outlive the
// returned view.
std::string_view t(std::string_view english) {
  return CURRENT.info().catalog().plain(english).value_or(english);
}

std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view english) {
  const Catalog& cat = lang.info().catalog();
  // With no contexts recorded, this avoids building a key string for each call.
  if (!cat.context_map.empty()) {
    const auto it = cat.context_map.find(context_key(context, english));
    if (it != cat.context_map.end()) return it->second;
  }
  return cat.plain(english).value_or(english);
}

std::string_view tr_id(Lang lang, std::string_view id, std::string_view english) {
  const Catalog& cat = lang.info().catalog();
  const auto it = cat.id_map.find(id);
  if (it != cat.id_map.end()) return it->second;
  return cat.plain(english).value_or(english);
}

std::string trn(Lang lang, std::uint64_t n, std::string_view singular, std::string_view plural) {
  const LangInfo& info = lang.info();
  const Catalog& cat = info.catalog();
  // The English rule is the fallback: 1 takes the singular, 0 and all other counts the plural.
  std::string_view form = n == 1 ? singular : plural;
  if (!cat.plural_map.empty()) {
    std::string key;
    key.reserve(singular.size() + 1 + plural.size());
    key.append(singular).push_back('|');
    key.append(plural);
    // Plural entries are found by both English forms joined with a bar, such as "file|files". The
    // form index is then capped: index 2 with two forms recorded takes the last one.
    const auto it = cat.plural_map.find(key);
    if (it != cat.plural_map.end() && !it->second.empty())
      form = it->second[std::min(info.plural(n), it->second.size() - 1)];
  }
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 20 digits at most: always fits
  return fmt(form, {{"n", std::string_view(digits, end)}});
}

std::string fmt(std::string_view pattern, std::span<const FmtArg> args) {
  // One pass over the pattern: a placeholder takes the value of the first pair with its
  // key, and what a value brings in is copied as it is, never searched for placeholders
  // (a layer or file name holding "{1}" or "{count}" shows as written).
  std::string out;
  out.reserve(pattern.size());
  std::size_t from = 0;
  while (from < pattern.size()) {
    const std::size_t open = pattern.find('{', from);
    if (open == std::string_view::npos) break;
    out.append(pattern, from, open - from);
    const std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) {
      // An opening brace that is never closed ends the search; the text from it onward is copied
      // by the final append.
      from = open;
      break;
    }
    const std::string_view key = pattern.substr(open + 1, close - open - 1);
    const FmtArg* arg = nullptr;
    for (const FmtArg& a : args)
      if (a.key == key) {
        arg = &a;
        break;
      }
    if (arg != nullptr) {
      out.append(arg->value);
      from = close + 1;
    } else {
      // Only the brace is copied, so the search resumes just after it: with n as 3, "{a {n}" first
      // yields the unknown key "a {n", then finds "{n}" and gives "{a 3".
      out.push_back('{');  // not a placeholder of ours: a later brace may open one
      from = open + 1;
    }
  }
  out.append(pattern, from, std::string_view::npos);
  return out;
}

}  // namespace brevanto::i18n
