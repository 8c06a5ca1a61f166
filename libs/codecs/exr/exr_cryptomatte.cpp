/*
 * Turns the Cryptomatte attributes and channel names of an OpenEXR header into layer records.
 * Within each part, layers() collects the distinct attribute keys, then joins each key's "name" to
 * the rank streams that stream_of() cut out of the channel names; the join compares normalised
 * text on both sides. Keys lacking a name or a matching stream yield no layer. attribute() and
 * layer_streams() answer the same two lookups for a single key or name by a linear walk instead of
 * the maps.
 */
#include "codecs/exr/exr_cryptomatte.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/json.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/exr/exr_internal.hpp"

namespace brevanto::codecs::exr_cryptomatte {

namespace {

constexpr std::size_t kManifestBytes = 16'777'216;
// Caps only the memory taken up front; a manifest with more members still decodes in full, the
// vector growing as needed.
constexpr std::size_t kManifestReserve = 1'048'576;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An unsigned 32-bit hexadecimal number: one optional "+", any leading zeros, no other
// character; nullopt for an empty text, a sign alone or a value above FFFFFFFF.
std::optional<std::uint32_t> hex32(std::string_view s) {
  // Only one sign is dropped: in "++1" the second "+" reaches the digit loop and is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Testing after every digit keeps v within 32 bits before the next multiplication, so a text
    // of any length cannot wrap the 64-bit sum.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}


// One rank stream's first ID channel: "{base}.r" or "{base}.red", the base a non-empty
// stem followed by a 32-bit decimal rank number.
struct Stream {
  std::uint32_t rank = 0;
  std::string base;
  std::string stem;  // the base without its digits, normalised
};

// Works from the right: "Crypto_Object00.r" gives base "Crypto_Object00", rank 0 and stem
// "cryptoobject". The suffix must be lower case, and all the trailing digits go to the rank.
std::optional<Stream> stream_of(std::string_view channel) {
  const std::size_t dot = channel.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view suffix = channel.substr(dot + 1);
  if (suffix != "r" && suffix != "red") return std::nullopt;
  const std::string_view base = channel.substr(0, dot);
  std::size_t digits = 0;
  while (digits < base.size() && is_digit(base[base.size() - 1 - digits])) ++digits;
  if (digits == 0 || digits == base.size()) return std::nullopt;
  std::uint64_t rank = 0;
  for (const char c : base.substr(base.size() - digits)) {
    rank = rank * 10 + static_cast<std::uint64_t>(c - '0');
    if (rank > 0xFFFFFFFFu) return std::nullopt;
  }
  // The base keeps its original spelling, since callers receive it as a channel name prefix; only
  // the stem is folded for matching.
  return Stream{static_cast<std::uint32_t>(rank), std::string(base), normalised(base.substr(0, base.size() - digits))};
}

// The bases by rank, then base, each once (a stream with both an "r" and a "red" channel).
std::vector<std::string> ordered(std::vector<Stream> found) {
  // The rank compares as a number, so 2 precedes 10. Bases such as "a1" and "a01" share rank 1 but
  // differ as text, and both stay.
  const auto key = [](const Stream& s) { return std::tie(s.rank, s.base); };
  std::sort(found.begin(), found.end(), [&](const Stream& a, const Stream& b) { return key(a) < key(b); });
  std::vector<std::string> out;
  out.reserve(found.size());
  // Each entry is compared with the one after it, so the last of a run of equals is kept. Looking
  // back instead would read a base already moved from.
  for (std::size_t i = 0; i < found.size(); ++i)
    if (i + 1 == found.size() || key(found[i]) != key(found[i + 1])) out.push_back(std::move(found[i].base));
  return out;
}

}  // namespace

std::string normalised(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '_' || c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::optional<std::string> attribute(std::span<const std::pair<std::string, std::string>> attributes,
                                     std::string_view key, std::string_view field) {
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    const std::string_view name = it->first;
    // The exact length comes first: it keeps name[key.size()] in range and stops key and field
    // from overlapping.
    if (name.size() == key.size() + 1 + field.size() && name.starts_with(key) && name[key.size()] == '/' &&
        name.ends_with(field))
      return exr::latin1_text(it->second);
  }
  return std::nullopt;
}

std::vector<std::string> layer_streams(std::span<const std::string> channels, std::string_view normalised_name) {
  std::vector<Stream> found;
  // The caller must pass the name already normalised; it is compared as given.
  for (const std::string& channel : channels)
    if (auto s = stream_of(channel); s && s->stem == normalised_name) found.push_back(std::move(*s));
  return ordered(std::move(found));
}

std::vector<std::pair<float, std::string>> manifest(std::string_view text) {
  std::vector<std::pair<float, std::string>> out;
  if (text.size() > kManifestBytes) return out;
  const auto value = json::parse(text, {.max_depth = 128, .duplicate_keys = json::DuplicateKeys::LastWins});
  if (!value) return out;
  const json::Object* object = value->if_object();
  if (object == nullptr) return out;
  out.reserve(std::min(object->size(), kManifestReserve));
  // The object's members are held in byte order of their names, each name once.
  for (const auto& [name, member] : *object) {
    const std::string* id = member.if_string();
    if (id == nullptr) continue;
    // Repeated "0x" prefixes all go, but an upper-case "0X" stays and makes hex32() refuse the id.
    std::string_view rest = *id;
    while (rest.starts_with("0x")) rest.remove_prefix(2);
    // The bits are reinterpreted, not converted: "3f800000" becomes 1.0f, not 1065353216.0f.
    if (const auto bits = hex32(rest)) out.emplace_back(std::bit_cast<float>(*bits), name);
  }
  return out;
}

std::expected<std::vector<CryptomatteLayer>, CodecError> layers(std::span<const std::uint8_t> bytes,
                                                                const Limits& limits) {
  auto parts = exr_info(bytes, limits);
  if (!parts) return std::unexpected(parts.error());
  std::vector<CryptomatteLayer> out;
  for (std::size_t index = 0; index < parts->size(); ++index) {
    const ExrPartInfo& part = (*parts)[index];
    // One oversized part fails the whole call, even if it carries no Cryptomatte attributes.
    if (auto fits = limits.check_bytes(part.width, part.height, 8); !fits) return std::unexpected(fits.error());
    // The keys in the order the attributes name them, each once.
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    for (const auto& [name, value] : part.cryptomatte) {
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos || slash == 0) continue;
      std::string key = name.substr(0, slash);
      if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    // Indexes that keep a header of many layers linear: the text attributes by name (the
    // last of a name), the rank streams by their normalised stem.
    std::unordered_map<std::string_view, std::string_view> text;
    // The views point into part.cryptomatte, which must stay unchanged while the map is in use.
    for (const auto& [name, value] : part.cryptomatte) text.insert_or_assign(name, value);
    const auto field = [&](const std::string& key, std::string_view f) -> std::optional<std::string> {
      const auto it = text.find(key + "/" + std::string(f));
      if (it == text.end()) return std::nullopt;
      return exr::latin1_text(it->second);
    };
    std::unordered_map<std::string, std::vector<Stream>> streams_by_stem;
    for (const auto& [channel, sample] : part.channels)
      if (auto s = stream_of(channel)) streams_by_stem[s->stem].push_back(std::move(*s));
    for (std::string& key : keys) {
      std::optional<std::string> name = field(key, "name");
      if (!name) continue;
      const auto streams = streams_by_stem.find(normalised(*name));
      if (streams == streams_by_stem.end()) continue;
      CryptomatteLayer layer;
      layer.name = std::move(*name);
      layer.conversion = field(key, "conversion");
      layer.manif_file = field(key, "manif_file");
      if (const auto m = field(key, "manifest")) layer.manifest = manifest(*m);
      // Copied, not moved: two keys whose names normalise alike share this entry, and the second
      // needs it intact.
      layer.streams = ordered(streams->second);
      // Converted only now, because the field lookups above match the key's raw bytes.
      layer.key = exr::latin1_text(key);
      layer.part = index;
      out.push_back(std::move(layer));
    }
  }
  // Names compare as spelled, not normalised, so "B" sorts before "a".
  std::stable_sort(out.begin(), out.end(), [](const CryptomatteLayer& a, const CryptomatteLayer& b) {
    return a.part != b.part ? a.part < b.part : a.name < b.name;
  });
  return out;
}

}  // namespace brevanto::codecs::exr_cryptomatte
