#include "algo/filter/core/filter_params.hpp"

#include "algo/filter/core/image.hpp"
#include "base/fields.hpp"

namespace brevanto {

namespace filter_kinds {

// Every field is written under its own name; a kind without fields writes "filter" alone.
template <class Self, class V>
void GaussianBlur::fields(Self& self, V& v) {
  v("radius", self.radius);
}

template <class Self, class V>
void BoxBlur::fields(Self& self, V& v) {
  v("radius", self.radius);
}

template <class Self, class V>
void MotionBlur::fields(Self& self, V& v) {
  v("angle", self.angle);
  v("distance", self.distance);
}

template <class Self, class V>
void RadialBlur::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("method", self.method);
  v("quality", self.quality);
  v("centerX", self.centerX);
  v("centerY", self.centerY);
}

template <class Self, class V>
void SurfaceBlur::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("threshold", self.threshold);
}

template <class Self, class V>
void UnsharpMask::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("radius", self.radius);
  v("threshold", self.threshold);
}

template <class Self, class V>
void SmartSharpen::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("radius", self.radius);
  v("reduceNoise", self.reduceNoise);
}

template <class Self, class V>
void HighPass::fields(Self& self, V& v) {
  v("radius", self.radius);
}

template <class Self, class V>
void AddNoise::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("distribution", self.distribution);
  v("monochromatic", self.monochromatic);
  v("seed", self.seed);
}

template <class Self, class V>
void Median::fields(Self& self, V& v) {
  v("radius", self.radius);
}

template <class Self, class V>
void DustAndScratches::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("threshold", self.threshold);
}

template <class Self, class V>
void Minimum::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("preserve", self.preserve);
}

template <class Self, class V>
void Maximum::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("preserve", self.preserve);
}

template <class Self, class V>
void Offset::fields(Self& self, V& v) {
  v("horizontal", self.horizontal);
  v("vertical", self.vertical);
  v("undefined", self.undefined);
}

template <class Self, class V>
void Mosaic::fields(Self& self, V& v) {
  v("cellSize", self.cellSize);
}

template <class Self, class V>
void Emboss::fields(Self& self, V& v) {
  v("angle", self.angle);
  v("height", self.height);
  v("amount", self.amount);
}

template <class Self, class V>
void FindEdges::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void Solarize::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void Invert::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void Desaturate::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void Twirl::fields(Self& self, V& v) {
  v("angle", self.angle);
}

template <class Self, class V>
void Pinch::fields(Self& self, V& v) {
  v("amount", self.amount);
}

template <class Self, class V>
void Spherize::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("mode", self.mode);
}

template <class Self, class V>
void Wave::fields(Self& self, V& v) {
  v("generators", self.generators);
  v("wavelengthMin", self.wavelengthMin);
  v("wavelengthMax", self.wavelengthMax);
  v("amplitudeMin", self.amplitudeMin);
  v("amplitudeMax", self.amplitudeMax);
  v("waveType", self.waveType);
  v("undefined", self.undefined);
  v("seed", self.seed);
}

template <class Self, class V>
void Ripple::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("size", self.size);
}

template <class Self, class V>
void PolarCoordinates::fields(Self& self, V& v) {
  v("mode", self.mode);
}

template <class Self, class V>
void ColorHalftone::fields(Self& self, V& v) {
  v("maxRadius", self.maxRadius);
  v("angles", self.angles);
}

template <class Self, class V>
void Crystallize::fields(Self& self, V& v) {
  v("cellSize", self.cellSize);
  v("seed", self.seed);
}

template <class Self, class V>
void Facet::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void Fragment::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void Mezzotint::fields(Self& self, V& v) {
  v("kind", self.kind);
  v("seed", self.seed);
}

template <class Self, class V>
void Pointillize::fields(Self& self, V& v) {
  v("cellSize", self.cellSize);
  v("seed", self.seed);
  v("background", self.background);
}

template <class Self, class V>
void Diffuse::fields(Self& self, V& v) {
  v("mode", self.mode);
  v("seed", self.seed);
}

template <class Self, class V>
void Extrude::fields(Self& self, V& v) {
  v("kind", self.kind);
  v("size", self.size);
  v("depth", self.depth);
  v("levelBased", self.levelBased);
  v("solidFront", self.solidFront);
  v("maskIncomplete", self.maskIncomplete);
  v("seed", self.seed);
}

template <class Self, class V>
void OilPaint::fields(Self& self, V& v) {
  v("stylization", self.stylization);
  v("cleanliness", self.cleanliness);
  v("scale", self.scale);
  v("bristleDetail", self.bristleDetail);
  v("lighting", self.lighting);
  v("angle", self.angle);
  v("shine", self.shine);
}

template <class Self, class V>
void Tiles::fields(Self& self, V& v) {
  v("count", self.count);
  v("maxOffset", self.maxOffset);
  v("fill", self.fill);
  v("foreground", self.foreground);
  v("background", self.background);
  v("seed", self.seed);
}

template <class Self, class V>
void TraceContour::fields(Self& self, V& v) {
  v("level", self.level);
  v("upper", self.upper);
}

template <class Self, class V>
void Wind::fields(Self& self, V& v) {
  v("method", self.method);
  v("fromRight", self.fromRight);
  v("seed", self.seed);
}

template <class Self, class V>
void Displace::fields(Self& self, V& v) {
  v("horizontal", self.horizontal);
  v("vertical", self.vertical);
  v("stretch", self.stretch);
  v("undefined", self.undefined);
}

template <class Self, class V>
void Shear::fields(Self& self, V& v) {
  v("points", self.points);
  v("undefined", self.undefined);
}

template <class Self, class V>
void ZigZag::fields(Self& self, V& v) {
  v("amount", self.amount);
  v("ridges", self.ridges);
  v("style", self.style);
}

template <class Self, class V>
void Fibers::fields(Self& self, V& v) {
  v("variance", self.variance);
  v("strength", self.strength);
  v("seed", self.seed);
  v("foreground", self.foreground);
  v("background", self.background);
}

template <class Self, class V>
void LensFlare::fields(Self& self, V& v) {
  v("brightness", self.brightness);
  v("centerX", self.centerX);
  v("centerY", self.centerY);
  v("lens", self.lens);
}

template <class Self, class V>
void LightingEffects::fields(Self& self, V& v) {
  v("lights", self.lights);
  v("gloss", self.gloss);
  v("metallic", self.metallic);
  v("exposure", self.exposure);
  v("ambience", self.ambience);
  v("texture", self.texture);
  v("height", self.height);
  v("whiteIsHigh", self.whiteIsHigh);
}

template <class Self, class V>
void Relight::fields(Self& self, V& v) {
  v("angle", self.angle);
  v("elevation", self.elevation);
  v("intensity", self.intensity);
  v("ambient", self.ambient);
  v("warmth", self.warmth);
  v("softness", self.softness);
}

template <class Self, class V>
void ReduceNoise::fields(Self& self, V& v) {
  v("strength", self.strength);
  v("preserveDetails", self.preserveDetails);
  v("reduceColorNoise", self.reduceColorNoise);
  v("sharpenDetails", self.sharpenDetails);
  v("removeJpegArtifact", self.removeJpegArtifact);
}

template <class Self, class V>
void SmartBlur::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("threshold", self.threshold);
  v("quality", self.quality);
  v("mode", self.mode);
}

template <class Self, class V>
void LensBlur::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("blades", self.blades);
  v("curvature", self.curvature);
  v("rotation", self.rotation);
  v("depth", self.depth);
  v("focalDistance", self.focalDistance);
  v("invertDepth", self.invertDepth);
  v("brightness", self.brightness);
  v("threshold", self.threshold);
  v("noise", self.noise);
  v("distribution", self.distribution);
  v("monochromatic", self.monochromatic);
  v("seed", self.seed);
}

template <class Self, class V>
void ShapeBlur::fields(Self& self, V& v) {
  v("radius", self.radius);
  v("shape", self.shape);
}

template <class Self, class V>
void TiltShift::fields(Self& self, V& v) {
  v("blur", self.blur);
  v("centerX", self.centerX);
  v("centerY", self.centerY);
  v("angle", self.angle);
  v("focus", self.focus);
  v("transition", self.transition);
}

template <class Self, class V>
void IrisBlur::fields(Self& self, V& v) {
  v("pins", self.pins);
}

template <class Self, class V>
void FieldBlur::fields(Self& self, V& v) {
  v("pins", self.pins);
}

template <class Self, class V>
void SpinBlur::fields(Self& self, V& v) {
  v("pins", self.pins);
}

template <class Self, class V>
void PathBlur::fields(Self& self, V& v) {
  v("paths", self.paths);
}

template <class Self, class V>
void Custom::fields(Self& self, V& v) {
  v("kernel", self.kernel);
  v("scale", self.scale);
  v("offset", self.offset);
}

template <class Self, class V>
void HsbHsl::fields(Self& self, V& v) {
  v("input", self.input);
  v("output", self.output);
}

template <class Self, class V>
void ColorToAlpha::fields(Self& self, V& v) {
  v("color", self.color);
  v("transparencyThreshold", self.transparencyThreshold);
  v("opacityThreshold", self.opacityThreshold);
}

template <class Self, class V>
void DeInterlace::fields(Self& self, V& v) {
  v("eliminateEven", self.eliminateEven);
  v("interpolate", self.interpolate);
}

template <class Self, class V>
void NtscColors::fields(Self& self, V& v) {
  (void)self;
  (void)v;
}

template <class Self, class V>
void FilterGallery::fields(Self& self, V& v) {
  v("effects", self.effects);
}

}  // namespace filter_kinds

template <class V>
void FilterParams::alternatives(V& v) {
#define BREVANTO_FILTER_KIND_ALTERNATIVE(Kind, name, label) \
  v.template struct_<filter_kinds::Kind>(std::string_view(name));
  BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_ALTERNATIVE)
#undef BREVANTO_FILTER_KIND_ALTERNATIVE
}

void FilterParams::serialize(Sink& s) const { record::write_tagged<FilterParams>(s, "filter", value); }

json::Value to_json(const FilterParams& p) { return record::to_value(p); }

namespace {
struct DebugText {
  std::string& out;
  const FilterParams::Value& var;
  std::size_t i = 0;
  template <class A, class K>
  void struct_(const K& n) {
    if (var.index() == i++) record::append_debug_fields(out, n, std::get<A>(var));
  }
};
}  // namespace

std::string to_string(const FilterParams& p) {
  std::string out;
  DebugText d{out, p.value};
  FilterParams::alternatives(d);
  return out;
}

}  // namespace brevanto
