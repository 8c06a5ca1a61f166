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
  v.template struct_<filter_kinds::GaussianBlur>(std::string_view("gaussianBlur"));
  v.template struct_<filter_kinds::BoxBlur>(std::string_view("boxBlur"));
  v.template struct_<filter_kinds::MotionBlur>(std::string_view("motionBlur"));
  v.template struct_<filter_kinds::RadialBlur>(std::string_view("radialBlur"));
  v.template struct_<filter_kinds::SurfaceBlur>(std::string_view("surfaceBlur"));
  v.template struct_<filter_kinds::UnsharpMask>(std::string_view("unsharpMask"));
  v.template struct_<filter_kinds::SmartSharpen>(std::string_view("smartSharpen"));
  v.template struct_<filter_kinds::HighPass>(std::string_view("highPass"));
  v.template struct_<filter_kinds::AddNoise>(std::string_view("addNoise"));
  v.template struct_<filter_kinds::Median>(std::string_view("median"));
  v.template struct_<filter_kinds::DustAndScratches>(std::string_view("dustAndScratches"));
  v.template struct_<filter_kinds::Minimum>(std::string_view("minimum"));
  v.template struct_<filter_kinds::Maximum>(std::string_view("maximum"));
  v.template struct_<filter_kinds::Offset>(std::string_view("offset"));
  v.template struct_<filter_kinds::Mosaic>(std::string_view("mosaic"));
  v.template struct_<filter_kinds::Emboss>(std::string_view("emboss"));
  v.template struct_<filter_kinds::FindEdges>(std::string_view("findEdges"));
  v.template struct_<filter_kinds::Solarize>(std::string_view("solarize"));
  v.template struct_<filter_kinds::Invert>(std::string_view("invert"));
  v.template struct_<filter_kinds::Desaturate>(std::string_view("desaturate"));
  v.template struct_<filter_kinds::Twirl>(std::string_view("twirl"));
  v.template struct_<filter_kinds::Pinch>(std::string_view("pinch"));
  v.template struct_<filter_kinds::Spherize>(std::string_view("spherize"));
  v.template struct_<filter_kinds::Wave>(std::string_view("wave"));
  v.template struct_<filter_kinds::Ripple>(std::string_view("ripple"));
  v.template struct_<filter_kinds::PolarCoordinates>(std::string_view("polarCoordinates"));
  v.template struct_<filter_kinds::ColorHalftone>(std::string_view("colorHalftone"));
  v.template struct_<filter_kinds::Crystallize>(std::string_view("crystallize"));
  v.template struct_<filter_kinds::Facet>(std::string_view("facet"));
  v.template struct_<filter_kinds::Fragment>(std::string_view("fragment"));
  v.template struct_<filter_kinds::Mezzotint>(std::string_view("mezzotint"));
  v.template struct_<filter_kinds::Pointillize>(std::string_view("pointillize"));
  v.template struct_<filter_kinds::Diffuse>(std::string_view("diffuse"));
  v.template struct_<filter_kinds::Extrude>(std::string_view("extrude"));
  v.template struct_<filter_kinds::OilPaint>(std::string_view("oilPaint"));
  v.template struct_<filter_kinds::Tiles>(std::string_view("tiles"));
  v.template struct_<filter_kinds::TraceContour>(std::string_view("traceContour"));
  v.template struct_<filter_kinds::Wind>(std::string_view("wind"));
  v.template struct_<filter_kinds::Displace>(std::string_view("displace"));
  v.template struct_<filter_kinds::Shear>(std::string_view("shear"));
  v.template struct_<filter_kinds::ZigZag>(std::string_view("zigZag"));
  v.template struct_<filter_kinds::Fibers>(std::string_view("fibers"));
  v.template struct_<filter_kinds::LensFlare>(std::string_view("lensFlare"));
  v.template struct_<filter_kinds::LightingEffects>(std::string_view("lightingEffects"));
  v.template struct_<filter_kinds::Relight>(std::string_view("relight"));
  v.template struct_<filter_kinds::ReduceNoise>(std::string_view("reduceNoise"));
  v.template struct_<filter_kinds::SmartBlur>(std::string_view("smartBlur"));
  v.template struct_<filter_kinds::LensBlur>(std::string_view("lensBlur"));
  v.template struct_<filter_kinds::ShapeBlur>(std::string_view("shapeBlur"));
  v.template struct_<filter_kinds::TiltShift>(std::string_view("tiltShift"));
  v.template struct_<filter_kinds::IrisBlur>(std::string_view("irisBlur"));
  v.template struct_<filter_kinds::FieldBlur>(std::string_view("fieldBlur"));
  v.template struct_<filter_kinds::SpinBlur>(std::string_view("spinBlur"));
  v.template struct_<filter_kinds::PathBlur>(std::string_view("pathBlur"));
  v.template struct_<filter_kinds::Custom>(std::string_view("custom"));
  v.template struct_<filter_kinds::HsbHsl>(std::string_view("hsbHsl"));
  v.template struct_<filter_kinds::ColorToAlpha>(std::string_view("colorToAlpha"));
  v.template struct_<filter_kinds::DeInterlace>(std::string_view("deInterlace"));
  v.template struct_<filter_kinds::NtscColors>(std::string_view("ntscColors"));
  v.template struct_<filter_kinds::FilterGallery>(std::string_view("filterGallery"));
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
