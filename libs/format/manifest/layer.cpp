#include "format/manifest/layer.hpp"

#include <cmath>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/fields.hpp"
#include "base/json.hpp"
#include "color/blend_names.hpp"
#include "color/color_records.hpp"
#include "doc/adjust/adjustment_records.hpp"
#include "doc/content/vector_records.hpp"
#include "doc/model/document_fields.hpp"
#include "doc/model/fill_records.hpp"
#include "doc/model/ids_records.hpp"
#include "doc/model/mask_records.hpp"
#include "doc/model/shared_records.hpp"
#include "format/finite.hpp"
#include "format/manifest/kind_tagged.hpp"
#include "geom/geom_records.hpp"
#include "geom/warp_records.hpp"

namespace brevanto::manifest {

namespace {

// Reads a record tagged by "kind". Floats of the alternative beyond the 32-bit range are
// read as infinities and then refused by path; of a group only the artboard is walked, its
// children were checked when each of them was read.
template <class W, class Var = decltype(W::value)>
record::Result<Var> read_kind_tagged(const json::Value& v, std::string_view type_name,
                                     const record::ReadOptions& o) {
  record::ReadOptions keep_overflow = o;
  keep_overflow.f32_overflow_to_infinity = true;
  auto r = record::read_tagged<W, Var>(v, type_name, "kind", keep_overflow, kKindTagged);
  if (!r) return r;
  finite::Check c;
  std::visit(
      [&](const auto& alt) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(alt)>, ContentM::Group>) {
          c.begin_object();
          record::field(c, "artboard", alt.record.artboard);
          c.end_object();
        } else {
          record::write_fields(c, alt);
        }
      },
      *r);
  if (auto st = c.result(); !st)
    return std::unexpected(record::custom("number out of range at `" + st.error().text() + "`"));
  return r;
}

// Writes the members a stored record keeps as they are, by their keys, to a sink; the
// mapped ones are passed by.
struct OwnFields {
  Sink& s;
  template <class K, class M>
  OwnFields& operator()(const K& k, const M& m) {
    if constexpr (!kMapped<M>) record::field(s, stored_key(k), m);
    return *this;
  }
  template <class K, class M>
  OwnFields& opt(const K& k, const M& m) {
    return (*this)(k, m);
  }
  template <class K, class M>
  OwnFields& omit_empty(const K& k, const M& m) {
    return (*this)(k, m);
  }
  template <class K, class M, class P>
  OwnFields& omit_if(const K& k, const M& m, const P&) {
    return (*this)(k, m);
  }
  template <class K, class M, class F>
  OwnFields& with(const K& k, const M& m, const F&) {
    return (*this)(k, m);
  }
  template <class K, class M, class F>
  OwnFields& opt_with(const K& k, const M& m, const F&) {
    return (*this)(k, m);
  }
};

}  // namespace

// ---- ContentM -------------------------------------------------------------------------

template <class Self, class V>
void ContentM::Raster::fields(Self& self, V& v) {
  v("surface", self.surface);
}

template <class Self, class V>
void ContentM::Adjustment::fields(Self& self, V& v) {
  v("adjustment", self.adjustment);
}

template <class Self, class V>
void ContentM::Fill::fields(Self& self, V& v) {
  v("fill", self.fill);
}

bool ContentM::operator==(const ContentM& o) const { return value == o.value; }

template <class V>
void ContentM::alternatives(V& v) {
  v.template struct_<Raster>("raster");
  v.template struct_<Group>("group");
  v.template struct_<Adjustment>("adjustment");
  v.template struct_<Fill>("fill");
  v.template struct_<Text>("text");
  v.template struct_<Shape>("shape");
  v.template struct_<Smart>("smart");
}

void ContentM::serialize(Sink& s) const {
  record::write_tagged<ContentM>(s, "kind", value, kKindTagged);
}

record::Result<ContentM> ContentM::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  // Within a content record a fill's gradient or pattern body may be an array and a
  // shape stroke's enumerations a position.
  record::ReadOptions in_content = o;
  in_content.in_layer_content = true;
  auto r = read_kind_tagged<ContentM>(v, "ContentM", in_content);
  if (!r) return std::unexpected(std::move(r.error()));
  ContentM out;
  out.value = std::move(*r);
  return out;
}

// ---- LayerM ---------------------------------------------------------------------------

template <>
record::Result<LayerM> LayerM::deserialize(const json::Value& v, const record::ReadOptions& o) {
  // Floats beyond the 32-bit range read as infinities and are refused below by name.
  record::ReadOptions keep_overflow = o;
  keep_overflow.f32_overflow_to_infinity = true;
  // A layer's own records (its fill cache) read alike whether the layer stands in the
  // document's list or in a group's content record.
  keep_overflow.in_layer_content = false;
  auto r = record::read_fields<LayerM>(v, StoredTraits<Layer>::name, keep_overflow,
                                       record::StructReader::Order::InKeyOrder);
  if (!r) return r;
  // The nested records refused theirs as they were read, so only the layer's own members
  // are checked here.
  finite::Check c;
  OwnFields own{c};
  c.begin_object();
  Layer::fields(std::as_const(r->record), own);
  c.end_object();
  if (auto st = c.result(); !st)
    return std::unexpected(record::custom("number out of range at `" + st.error().text() + "`"));
  return r;
}

const ContentM& content_of(const LayerM& layer) {
  return stored_name<ContentM>(layer.names, "content");
}
ContentM& content_of(LayerM& layer) { return stored_name<ContentM>(layer.names, "content"); }
const std::vector<LayerM>& children_of(const ContentM::Group& group) {
  return stored_name<std::vector<LayerM>>(group.names, "children");
}
std::vector<LayerM>& children_of(ContentM::Group& group) {
  return stored_name<std::vector<LayerM>>(group.names, "children");
}

}  // namespace brevanto::manifest
