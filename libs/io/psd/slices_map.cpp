/*
 * Converts between the raw bytes of image resource 1050 and the document's slice list. On the way
 * in, slices_from_psd decodes the bytes and resolves layer links against the layers the document
 * has at that moment. On the way out, export_resource first decodes the retained bytes again and
 * compares, and builds a new resource when the result differs. The two directions mirror each
 * other field by field, so a field handled in one and not the other is lost on a round trip.
 */
#include "io/psd/slices_map.hpp"

#include <algorithm>
#include <set>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "psd/slices.hpp"

namespace brevanto::io::slices_map {

namespace {

const PsdResource* retained(const Document& doc) {
  for (const PsdResource& r : doc.metadata.psd_resources)
    if (r.id == 1050) return &r;
  return nullptr;
}

// An entry that exists but has no data yields an empty span, not nullopt, so it still goes through
// the decoder.
std::optional<std::span<const std::uint8_t>> retained_bytes(const Document& doc) {
  const PsdResource* r = retained(doc);
  if (r == nullptr) return std::nullopt;
  return r->data ? std::span<const std::uint8_t>(*r->data) : std::span<const std::uint8_t>();
}

// Keeps the bit pattern, so ids above 2147483647 survive the signed field: 4294967295 is stored as
// -1, and the cast in slices_from_psd turns it back.
std::int32_t bits(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Leaves the origin and layer link unset, because they depend on the ids the export assigned;
// export_resource fills them in.
psd::SliceRecord record_of(const slices::Slice& s) {
  psd::SliceRecord r;
  r.id = bits(s.id);
  r.group_id = bits(s.group_id);
  r.name = s.name;
  r.url = s.url;
  r.target = s.target;
  r.message = s.message;
  r.alt_tag = s.alt;
  r.cell_text = s.cell_text;
  r.bounds = {s.rect.x0, s.rect.y0, s.rect.x1, s.rect.y1};
  r.outsets = s.outsets;
  r.horizontal_align = bits(s.horizontal_align);
  r.vertical_align = bits(s.vertical_align);
  r.cell_text_is_html = s.cell_text_is_html;
  r.background = s.background.value_or(std::array<std::uint8_t, 4>{});
  r.kind = s.kind == slices::SliceKind::NoImageSlice ? 0 : s.kind == slices::SliceKind::TableSlice ? 2 : 1;
  return r;
}

}  // namespace

Slices slices_from_psd(std::optional<std::span<const std::uint8_t>> data, const Document& doc) {
  Slices out;
  if (!data) return out;
  auto res = psd::SlicesResource::from_bytes(*data);
  if (!res) return out;
  std::unordered_map<std::uint32_t, std::uint64_t> layers;
  // If two layers carry the same PSD id, the one walked last wins.
  for (const Document::WalkEntry& e : doc.walk())
    if (e.layer->psd_id) layers[*e.layer->psd_id] = e.layer->id.value;
  for (const psd::SliceRecord& r : res->slices) {
    if (r.origin == 0) continue;
    slices::Slice s;
    s.id = static_cast<std::uint32_t>(r.id);
    s.group_id = static_cast<std::uint32_t>(r.group_id);
    const auto found = r.has_layer_id && !layers.empty() ? layers.find(static_cast<std::uint32_t>(r.layer_id)) : layers.end();
    // A layer-based record whose layer can't be found is demoted to a user slice, so its rectangle
    // and texts are kept.
    if (r.origin == 1 && found != layers.end()) {
      s.origin = slices::SliceOrigin::LayerBased;
      s.layer = found->second;
    } else {
      s.origin = slices::SliceOrigin::User;
    }
    s.name = r.name;
    s.url = r.url;
    s.target = r.target;
    s.message = r.message;
    s.alt = r.alt_tag;
    s.cell_text = r.cell_text;
    s.rect = Rect{r.bounds[0], r.bounds[1], r.bounds[2], r.bounds[3]};
    s.outsets = r.outsets;
    s.horizontal_align = static_cast<std::uint32_t>(r.horizontal_align);
    s.vertical_align = static_cast<std::uint32_t>(r.vertical_align);
    s.cell_text_is_html = r.cell_text_is_html;
    // A zero first byte stands for no background; record_of writes four zeros for an unset one,
    // which therefore reads back as unset.
    if (r.background[0] != 0) s.background = r.background;
    s.kind = r.kind == 0 ? slices::SliceKind::NoImageSlice : r.kind == 2 ? slices::SliceKind::TableSlice : slices::SliceKind::ImageSlice;
    out.list.push_back(std::move(s));
  }
  out.group_name = res->name;
  return out;
}

void import(Document& doc) { doc.slices = slices_from_psd(retained_bytes(doc), doc); }

// Automatic slices are dropped by the decoding, so they can't cause a difference here.
bool unchanged(const Document& doc) { return slices_from_psd(retained_bytes(doc), doc) == doc.slices; }

Exported export_resource(const Document& doc, const std::unordered_map<std::uint64_t, std::uint32_t>& psd_ids) {
  if (unchanged(doc)) return {Keep{}, std::nullopt};
  if (doc.slices.list.empty()) return {NoResource{}, std::nullopt};
  psd::SlicesResource res;
  // This rectangle takes height before width, unlike the document's Rect: an 800 by 600 document
  // gives 0, 0, 600, 800.
  res.bounds = psd::Rect{0, 0, static_cast<std::int32_t>(doc.height), static_cast<std::int32_t>(doc.width)};
  res.name = doc.slices.group_name.empty() ? slices::base_name(doc) : doc.slices.group_name;
  std::set<std::uint32_t> used;
  std::vector<Rect> taken;
  for (const slices::Slice& s : doc.slices.list) {
    psd::SliceRecord r = record_of(s);
    std::optional<std::uint32_t> layer;
    if (s.layer && !psd_ids.empty())
      if (const auto it = psd_ids.find(*s.layer); it != psd_ids.end()) layer = it->second;
    r.has_layer_id = layer.has_value();
    r.layer_id = layer ? bits(*layer) : 0;
    // A layer-based slice whose layer received no PSD id is written as a user slice (2), matching
    // what import would make of it.
    r.origin = s.origin == slices::SliceOrigin::Auto ? 0 : s.origin == slices::SliceOrigin::LayerBased && layer ? 1 : 2;
    res.slices.push_back(std::move(r));
    used.insert(s.id);
    taken.push_back(s.rect);
  }
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  const std::vector<Rect> rest = slices::auto_slices(canvas, taken);
  // The early return for an empty list guarantees at least one used id here.
  const std::uint32_t largest = *used.rbegin();
  // Numbering starts above the largest id, so slices 3 and 7 make the first automatic one 8. If
  // the largest is already 4294967295, it restarts at 1 and the search below steps over taken ids.
  std::optional<std::uint64_t> candidate = largest == UINT32_MAX ? 1 : std::uint64_t{largest} + 1;
  std::optional<std::string> warning;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    std::optional<std::uint32_t> id;
    if (candidate) {
      // The counter is 64 bits wide so that it can pass UINT32_MAX and end the search instead of
      // wrapping to 0.
      std::uint64_t c = *candidate;
      while (c <= UINT32_MAX && used.contains(static_cast<std::uint32_t>(c))) ++c;
      if (c <= UINT32_MAX) id = static_cast<std::uint32_t>(c);
    }
    if (!id) {
      warning = "auto slices omitted because the slice id space is exhausted";
      break;
    }
    used.insert(*id);
    psd::SliceRecord r;
    r.id = bits(*id);
    r.origin = 0;
    r.kind = 1;
    r.bounds = {rest[i].x0, rest[i].y0, rest[i].x1, rest[i].y1};
    res.slices.push_back(std::move(r));
    candidate = *id == UINT32_MAX ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t{*id} + 1);
  }
  return {res.to_bytes(), warning};
}

}  // namespace brevanto::io::slices_map
