// The reference run of every filter and adjustment command: each registered row of the
// Filter menu (Last Filter aside, which reruns another) and each adjustment row runs once
// at its defaults on one fixed 256 x 256 document, and the BLAKE3 digest of what it left
// (the layer's samples, then the composite) must equal the row of kReference for its id.
// A change of any one command's output shows as a change of exactly that row; a command
// that refuses (a routine not in this build, a required field) keeps its message there.
//
// The fixture is made from integer arithmetic only, so it is the same on every machine.
// When a row changes on purpose, the failure prints the new digest to put in its place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/content/smart_object.hpp"
#include "engine/commands/filter/apply_step.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/session/session.hpp"
#include "format/hash/blake3.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_reference_test {

constexpr std::int32_t kSide = 256;
const Rect kCanvas{0, 0, kSide, kSide};
constexpr PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};

// A 16-bit sample from integer arithmetic: smooth ramps, hard edges, a checker and a
// scrambled band, so that blurs, edge finders, noise filters and tone curves all have
// something to change.
std::uint32_t scramble(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}
float sample(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  std::uint32_t v = 0;
  switch (c) {
    case 0: v = x * 256 + ((x / 32 + y / 32) % 2) * 8000; break;  // ramp plus checker
    case 1: v = y * 256; break;
    case 2: v = (y >= 96 && y < 160) ? scramble(x * 977 + y) & 0xFFFF : ((x + y) % 64) * 1024; break;
    default: v = (x < 32 || y < 32) ? 16384 : 65535 - ((x * y) % 4096); break;  // alpha
  }
  if (v > 65535) v = 65535;
  return static_cast<float>(v) / 65535.0f;
}

// A 16-bit RGB document, an opaque grey Background and above it "L" over the whole
// canvas, active. The samples of "L" are worked out once: every command's session of the
// reference tests starts from this fixture, and at -O0 the per-sample arithmetic took
// about a sixth of their time.
void add_fixture(Session& s) {
  static const std::vector<float> samples = [] {
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(kSide) * kSide * 4);
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x)
        for (std::uint32_t c = 0; c < 4; ++c) out.push_back(sample(x, y, c));
    return out;
  }();
  Document d = Document::with_background("reference", kSide, kSide, ColorMode::Rgb, SampleType::U16,
                                         Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
  Layer l = Layer::raster("L", kRgba16);
  Surface& px = l.content.get<Surface>();
  px.write_region(kCanvas, samples);
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

// The digest of the document a command left: the samples of the layer named "L" (none
// when the command removed it), then the composite over the canvas, each float's bytes.
std::string digest(const Session& s) {
  const Document& d = *s.active_state()->doc;
  std::vector<std::uint8_t> bytes;
  auto append = [&](const float* f, std::size_t n) {
    const std::size_t at = bytes.size();
    bytes.resize(at + n * sizeof(float));
    std::memcpy(bytes.data() + at, f, n * sizeof(float));
  };
  for (const auto& e : d.walk())
    if (e.layer->name == "L")
      if (const Surface* px = e.layer->surface()) {
        const std::vector<float> samples = px->read_region(kCanvas);
        append(samples.data(), samples.size());
      }
  auto composite = flatten(std::make_shared<const Document>(d));
  if (!composite) return "composite failed: " + composite.error().message();
  append(composite->pixels.data()->data(), composite->pixels.size() * 4);
  return blake3::hex(blake3::hash(bytes));
}

// The commands run: every row of the Filter menu but Last Filter, every adjustment row and
// every other row of Image › Adjustments (the tone commands).
bool is_reference_row(const CommandSpec& spec) {
  if (!spec.adjustment_kind.empty()) return true;
  if (spec.menu.size() == 2 && spec.menu[0] == "Image" && spec.menu[1] == "Adjustments") return true;
  // The Filter Gallery's effect commands are filters outside the menus.
  if (spec.id.starts_with("filter.gallery.")) return true;
  // Install Plug-in… stands in the Filter menu but changes no pixels.
  return !spec.menu.empty() && spec.menu.front() == "Filter" && spec.id != "filter.lastFilter" &&
         spec.id != "plugin.install";
}

// The parameters of the commands that have no run at their defaults: the smallest
// explicit settings that make one.
const std::map<std::string_view, std::string_view> kExplicit = {
    {"filter.distort.displace", R"({"mapDocument":0})"},  // the document itself
    {"filter.render.relight", "{}"},                         // an object is required
    {"filter.other.colorToAlpha", "{}"},
    {"filter.vanishingPoint", R"({"planes":[{"corners":[[8,8],[40,10],[38,30],[10,28]]}],"clone":[{"source":[16,16],"points":[[30,20]],"size":8}]})"},
    // a stack is required: two effects
    {"filter.filterGallery", R"({"effects":[{"filter":"paintDaubs"},{"filter":"filmGrain","params":{"grain":12}}]})"},
};

// One row per command id: the digest of its output, or "refused: " and its message.
const std::map<std::string_view, std::string_view> kReference = {
    {"layer.newAdjustmentLayer.brightnessContrast", "09d81f14b70cf53ee4a52133084d0ceb2779c73a8602e3fe00376ecee0ad114f"},
    {"image.adjustments.brightnessContrast", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.levels", "f779b330de6f5336f17c9c23b05686ed545cc6f5a8e513da453770054326ee14"},
    {"image.adjustments.levels", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.curves", "56808cb6fbb265de5936cbfa1b7e57cd99f94981294c02104b1a9edb3cc15566"},
    {"image.adjustments.curves", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.exposure", "821ee2059b5c3ef8c832a77ae66e94d3d456ac50537f97b360450a59fdd8c4bd"},
    {"image.adjustments.exposure", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.vibrance", "4f8afbe149467c2600465e07ccf91767a262ed5449b62c96e34bff7eddf2358c"},
    {"image.adjustments.vibrance", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.hueSaturation", "134551bad402beb2f2e1854bc0563daa1c1ee2f42869f655a1db8bf16a073756"},
    {"image.adjustments.hueSaturation", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.colorBalance", "a7e090846e37da86fb884fa1770fc81377d2e63f9fdc3e3149f97e912dce9176"},
    {"image.adjustments.colorBalance", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.blackWhite", "0c25152caa07d609b2185f2abaad3570b87281b9965382003c37422892fc930e"},
    {"image.adjustments.blackWhite", "7226bb8cbff82c849fca144698b4dca44a8e87f384e1d656761e30055e23899a"},
    {"layer.newAdjustmentLayer.photoFilter", "68db747c9f45d43bf30219649a6ff21b16f407b06de1b5348de94c5ce93cf05b"},
    {"image.adjustments.photoFilter", "3bd816582356403c1991cf517494c585c573e6177c6175e17203b5fb427f3628"},
    {"layer.newAdjustmentLayer.channelMixer", "09d81f14b70cf53ee4a52133084d0ceb2779c73a8602e3fe00376ecee0ad114f"},
    {"image.adjustments.channelMixer", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.invert", "da4c3d3a544003d23c76529c26a689c19792185e211d64644f78eef29fcb0ab4"},
    {"image.adjustments.invert", "e12d74951ccd7a267476eb11b050fbe2d660c8488c3d3b1416d4a34c0862e944"},
    {"layer.newAdjustmentLayer.posterize", "1b7d7a13e0fad0d365041ced6e266fbb1be1b33daf47f2eea274fe77e52e680f"},
    {"image.adjustments.posterize", "f4cb6abbc4e2ae6196708bf690c544641970f00683fd2d94a1255fc80b0371be"},
    {"layer.newAdjustmentLayer.threshold", "0e936376ad4e4af61fef08947696d6ef29fa0e2a55c9da40fbb851d9c4bb4176"},
    {"image.adjustments.threshold", "a74b8851f62616eb4d940e63fded1bb0e1aa520923afcc1c9329e11e8fe65633"},
    {"layer.newAdjustmentLayer.gradientMap", "4a2c398f68261eff3cfbac875fab32524c468e44074199d65c999ce089bb1597"},
    {"image.adjustments.gradientMap", "b7e3d13d3d02658511c2dc6a6218214dca71ca22c24730175d5a1126514f7611"},
    {"layer.newAdjustmentLayer.selectiveColor", "09d81f14b70cf53ee4a52133084d0ceb2779c73a8602e3fe00376ecee0ad114f"},
    {"image.adjustments.selectiveColor", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"layer.newAdjustmentLayer.colorLookup", "09d81f14b70cf53ee4a52133084d0ceb2779c73a8602e3fe00376ecee0ad114f"},
    {"image.adjustments.colorLookup", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"image.adjustments.desaturate", "9c15d357936899df837eb4a5552bf7c6d1422e1d72d2490171e4e74f850d0321"},
    {"image.adjustments.equalize", "fe4cfbe4a03b2e8f75412661d3ab25cca93ce49f762a6911bcf22ca12ba85ba7"},
    {"image.adjustments.shadowsHighlights", "da53b1ff1a044e0bfece290210912cc5c8f1f50d0f63a60e63f94e12ad3a4a99"},
    {"image.adjustments.replaceColor", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"image.adjustments.matchColor", "b9df5307d19b6b48a789d5308c4587b7d5de625c4323cc26b0562f2a0c6ca62d"},
    {"image.adjustments.hdrToning", "8f72c858cd8856ba0431b1d818a1c97b036af24642f53b4b683f5bb755ef6ca7"},
    {"filter.blur.gaussianBlur", "72e145fe26b340a1bae3ed2a2c51fc298f993dd187d317f4a1aa0b992f8f4336"},
    {"filter.blur.blur", "6a601c40d66ef8a105735edd68715e32159f536af314d8b2f62385d1d9201469"},
    {"filter.blur.blurMore", "1df59ca66cf36eff89e9cab4725c992840560377171ef24b7a9b365eca3fa2fb"},
    {"filter.sharpen.sharpen", "b334c8ccfc0cfa37c7d167c9097708d55c291b8914c14d7d3ddce304aa4dc998"},
    {"filter.sharpen.sharpenMore", "80d69ac75139f7416f077ef277ba436001dc516a97a69918e3da0ae6fcd37a7a"},
    {"filter.sharpen.sharpenEdges", "451184bc6aaec1a47680cca2994885c164e9b90a01157655bed9b8b10f9932cf"},
    {"filter.noise.despeckle", "dd37a4a971a52751a8cd7b1ec172f0ea378ab96b6a3753fc5a417e4a2a841467"},
    {"filter.blur.boxBlur", "fa5f1f2e4d8bb7e9959f1c7add2573615abb8cd215f852caab964bacdcfb2182"},
    {"filter.blur.motionBlur", "6241203a96e08a4084a6bb3d2708695f9b42a447021be1da6df2e32aea7f666b"},
    {"filter.blur.radialBlur", "12c832b250a4feddc5bfb811bc9f427dbb9d896d1de6920056f55fb3cca96673"},
    {"filter.blur.surfaceBlur", "8795ee70f7b39776c50089569c60440301ff3f7bfdf3824e7ab548c16b4d1c14"},
    {"filter.sharpen.unsharpMask", "2cc67da2c0db684b0ba898ec8d5a5ddfa5ef1ecfcdf83e7798d708ce1ce189d0"},
    {"filter.sharpen.smartSharpen", "df62fd265cf92cf3d2e7de132e52d7da49cfc3c9f7bcafa5bde20098e6e7d453"},
    {"filter.noise.addNoise", "f5bcfe8028e66770818d90ff07f8e51e4cb053dde07e7239ea2e8a53d511d4b8"},
    {"filter.noise.median", "f181148c2a385b85ae60a8f5f7449684dedb959956370da07d69246a3bdfb04f"},
    {"filter.noise.dustAndScratches", "f181148c2a385b85ae60a8f5f7449684dedb959956370da07d69246a3bdfb04f"},
    {"filter.pixelate.mosaic", "6c57c8a370ecf6c0e05f72c655b87ca21faa5fac5b76a67c30e05960b05e3977"},
    {"filter.stylize.emboss", "b252a52f085deea7775268f86c523690c0c60ba1e5805ba7b28979af4004302b"},
    {"filter.stylize.findEdges", "599d78aa79b66011d89196e5d6528ce70a12ee96605ee894b6c6fe010b6782d9"},
    {"filter.stylize.solarize", "64c69ebbe9a3138870468f1d20f5d6b28c0f402980688e55b979c1dae1c68920"},
    {"filter.distort.twirl", "094ab100427d218e8c677688ad4697df07720bfe6fa34cdf80c5139bf62990f6"},
    {"filter.distort.pinch", "4d090c7776721518b454b427077b23f5c5198a9e2e9d38b8bd4381cb79d8daac"},
    {"filter.distort.spherize", "64d32af5f94e6c114b03c39ac7d1f57cae932f7a670254c6e9c28dddb748bbf0"},
    {"filter.distort.wave", "80ba2fc02351878d10d11fd4e9c931c47b75207e3b110edd7f6d96109c152ce3"},
    {"filter.distort.ripple", "db4b58c8fbe32a8f3d32ec1a3bd2e0cb3be641f624e4a4da987542d93469e1bf"},
    {"filter.distort.polarCoordinates", "420f6ec916ec95688665947eef589e9fce5718f8dce3a78e3ed439df4aab19cb"},
    {"filter.other.highPass", "6088cecd1e3cce1d64412b53c57b5639907e7567dcfcbe28e9069dc7133bed09"},
    {"filter.other.minimum", "41f9cb41ddd9aadbcd905007b1b37330a5e67d31734f76c372ca6b627cbf3ba1"},
    {"filter.other.maximum", "30f0d75eedd6e4e92e1f144d9b7275580f92666c5c95a0e7fa42944df8b591f6"},
    {"filter.other.offset", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"filter.pixelate.colorHalftone", "509ce1b6d1b9e40fee1f95bb0531bbf4190318c53d1bc7c75470348db4627398"},
    {"filter.pixelate.crystallize", "4544f3829c1a8e2b19b1ce0320ceb1fbfac4c2c968d689dbcd23c9202b03e04a"},
    {"filter.pixelate.facet", "a3226e1027d8b2fab42dc7bd0e55a000afa9fbd92d97e4ea4bad8e974eae5bf0"},
    {"filter.pixelate.fragment", "d882ffefa97b06c8f6a99e89b96efebde8b9335b3348825c5e37f43dfbb9e7ea"},
    {"filter.pixelate.mezzotint", "5908733ec887c8fa72edcb2382406d5624fea9125531774f84cb06bd06b0155d"},
    {"filter.pixelate.pointillize", "7c14c237193fc097899065b7c83313f4e0078971aa2ac35c781df2fbeb1e6196"},
    {"filter.stylize.diffuse", "ba39a409df7c3a3ea20a6603bfb1c3cf3ed02eae077bea3190977383ec49dcb0"},
    {"filter.stylize.extrude", "632587e55f1fd1931bbc9da48111a8cf0b4ac54a3599b93fe66a4cb0d91ea0f7"},
    {"filter.stylize.oilPaint", "cba89657e5e3f22b22aa26be92cc7b33c8639546ca28b7e1cdea6a0fd138094b"},
    {"filter.stylize.tiles", "871401472882a24c79e663d1046ef6021c52863daee9d89c7c27b41ad8adb28e"},
    {"filter.stylize.traceContour", "82e72a6ca0690e9ad4939f75103c697fc2d83e3a81c6c031b09137f5013d880a"},
    {"filter.stylize.wind", "c4bfb04b7fad03d027288e9fc380986991cd2b664976809c244179d095ffa483"},
    {"filter.distort.displace", "dd122479900f52edb963fd9217d65bab1967b84c61332dbb72a19bdf0aa362cc"},
    {"filter.distort.shear", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"filter.distort.zigZag", "2c46d848dff2395c447e810decae800acd9437af151895e5772eada4c7dfffd6"},
    {"filter.render.fibers", "6d6513c3e8ac4c917874e465692a6b3f358ad47e1db5b79b8ae2c709a33725d5"},
    {"filter.render.lensFlare", "e00da45b428496690c243137d09711caeed96f97f6ce2fa5097a5c080bc23e97"},
    {"filter.render.lightingEffects", "d0b2135dcd2c8cb8bea44e50523175b8a72242f2214277c20a8acd205009e45e"},
    {"filter.render.relight", "e003e997718a6d0488972b666bde8e80bea9b553df0423880b854ed163d1f022"},
    {"filter.render.flame", "c60229465dc3975ae86f7a94038fe13d3b57243290fde1e8cbe075baf0c976ec"},
    {"filter.render.pictureFrame", "75fdd8cee46048459c38b52af528475950f730f1ec01e430e5f2f3b82c619d62"},
    {"filter.render.tree", "4cefad9487272c2c86a7573eff85cf66b827fd280f226c06e5a7beda71726938"},
    // The guided filter's box means are the develop pipeline's (64-bit running sums per plane).
    {"filter.noise.reduceNoise", "4560dafda1ac5c3f301fbf664888321c4492ebc368b43b07ddda78171323b41b"},
    {"filter.blur.smartBlur", "bb8f2b0874a6ae9bc3d6bf33eb327fe48402193d75298b8cfdc7583d701df409"},
    {"filter.blur.lensBlur", "c387a98e4921b335dbafc991460dadaa07128f0eeb6511fc5d5d1fc11b99885d"},
    {"filter.blur.shapeBlur", "04cdd5d66fbf883ef6ef26229e043c2994666c7f43e47c4289f73feb4604aece"},
    {"filter.blurGallery.tiltShift", "6703f9d65f87619a28b6d55600d307fec3cd65d57dd3951b4877905f1874c34d"},
    {"filter.blurGallery.irisBlur", "7e7c79a267b8869ef609877f7695907d7702185bd432d0e9aa725d59b4029380"},
    {"filter.blurGallery.fieldBlur", "2a575f9edbc04e93a351a39e7a32470ed907763b3d5b1dc515b98e8bf44b87c2"},
    {"filter.blurGallery.spinBlur", "405d76087d68d4d4884163fbf85f394fb8ab17b795b682ee486d78b3db9ea959"},
    {"filter.blurGallery.pathBlur", "3ffec8b3533d62c047f11a590155a64bd39b8a7f195f0cbc66c8bd23cd8c5547"},
    {"filter.other.custom", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    {"filter.other.hsbHsl", "122456fafc3ff3c712bd982020ef066cec57e3ca4cf4675ae2df2573c0c8338b"},
    {"filter.video.deInterlace", "6662ffed6c51db028f54c965176c9f6f1e558eeef459ab1575053a0030a9b2f9"},
    {"filter.video.ntscColors", "58af799c89620181294a92e157e54f56583fec977f0695a7fce9ac3513866b89"},
    {"filter.other.colorToAlpha", "bdf73af2ba0b32c93ff4bba40241dd015694e12a9a094b0f0eebfe743911e615"},
    {"filter.filterGallery", "405521df02729e4b20a030c347e166e8b6cde8784322544d1ab0646072d9ee65"},
    {"filter.gallery.coloredPencil", "11df9badca6d4aa0ab3aac6b7f2a206452d595f47ea1506827cbe907d3912399"},
    {"filter.gallery.cutout", "aba1bb834fead45e6a4d17a5f0ced0d5656ea52dbcfb7a7f1e66dc578d903102"},
    {"filter.gallery.dryBrush", "7a89011672759283819c7fddd9507ccde93b802db721d4cc2c3c9ca22a956432"},
    {"filter.gallery.filmGrain", "c0af4511e10566325cca5950beb5d3f3deb4945fc97bb4cd602556ed97d55d79"},
    {"filter.gallery.fresco", "bbe4dc145ea3cb53a02b876e2ee8be6dcc712799e683a7409bd417900de1b713"},
    {"filter.gallery.neonGlow", "12918e1e28fbedee48fe97491669c556dda533959ab5c393d16447bd01ae8ce7"},
    {"filter.gallery.paintDaubs", "87d0ef90127c7097512e70a8f8da1a8f875cd0f5840d614ab8721b1e9064291b"},
    {"filter.gallery.paletteKnife", "f9f3f8e60b120464f93343b817697cb0522cf5b092a2f75fbc1503fba7f73343"},
    {"filter.gallery.plasticWrap", "4ef53271c74645a437b3e91dc28abc1c1cf7fcc3a0c5dd196eb7145433b48999"},
    {"filter.gallery.posterEdges", "95d6d1ba52c228a96c3b6506f94709f3cd65e615615119d4f12789e5c76cf781"},
    {"filter.gallery.roughPastels", "af00a4530d38e83355f8bf75467d80d7290b3f5333125dccbf79fc1593e95e8a"},
    {"filter.gallery.smudgeStick", "9196b02a554a5375ee626892af693cb106356e8a9f3f1a9a14d532f39bbd3459"},
    {"filter.gallery.sponge", "1e101cbad8658e832cef4498a09725e851ae73c415b3d6454e7bf5faec2324db"},
    {"filter.gallery.underpainting", "29bbfb51544f92efc6ed2c150976c5f906559be1559536ba1c711ffce4acd83e"},
    {"filter.gallery.watercolor", "920ec7152669a73c2eb8fca3313852b9d6aa5834c76b695540f6b57013bead88"},
    {"filter.gallery.accentedEdges", "b3bac8a21dd0d8932e85e63ea8f55601ae8ed784fcdefabe5f26ec3a9455584b"},
    {"filter.gallery.angledStrokes", "4249ab254849b1fdb1df9dabb72d5d2929bba410a180f9975eca270837f6e349"},
    {"filter.gallery.crosshatch", "e43813bf7ebc3282e9c3b16096fbdd3ea7dcf0c62d1c6a92eb7e597523ba306e"},
    {"filter.gallery.darkStrokes", "37d8a3dbfa149fad8d4f894ee5f3c432f0360537e9c4af944f62c0186f1228d5"},
    {"filter.gallery.inkOutlines", "1b98c0a7b027d8e365d2111cae4d5ccbb6632d1cf5f22fe5a32b63a198f1ac1b"},
    {"filter.gallery.spatter", "3a5101ec87ce2b47f15aa131673c7cb3e09b46868aee01fddd2594ec3621a255"},
    {"filter.gallery.sprayedStrokes", "d6f4ed87d36e1256e3e17940e40655f1c3d78ad00029c9e994cd49bbc5569606"},
    {"filter.gallery.sumiE", "7954344b1213cea267cfa32445ed41d29e0b16a8ac7466110cef734f3d5921e8"},
    {"filter.gallery.diffuseGlow", "94d859836026bbc04df9645c5e5a85c613e9ab9f2f81d1ad84eede2a268443a5"},
    {"filter.gallery.glass", "9fa806d333ec472903a3c2bbe146daa85ec1583368054b5f4f79aa5bfae66852"},
    {"filter.gallery.oceanRipple", "ea3d8f739c2c696c7fce57e2b0c53915b6b1c451531e9d6828a2c3cfe86a8942"},
    {"filter.gallery.basRelief", "f8a22dbef1ca5ad206b5cdb1a4ac5aeb4a36e95014d088121d4b64311020b44a"},
    {"filter.gallery.chalkCharcoal", "8db977558dd2d2fcd2676d7b20027e602a94b294c490f92f6d8c399a22c3509e"},
    {"filter.gallery.charcoal", "9e0367ad8422d7be453fe6552ace7521ac06a03256b000d6d0b7a0cb5be1f8c0"},
    {"filter.gallery.chrome", "2e29afc52cf3a473e0a00039e60a893d071d70bad900d22b78c50906c56466b5"},
    {"filter.gallery.conteCrayon", "4f14a3266dbf8360538f7600dc4d5302576734a1843d66fb31db54b84f770a33"},
    {"filter.gallery.graphicPen", "5cc53d068f35d5c62c16d916f58bf0d0883e33dc9f95bc1ca2ba2d81bbd08cd1"},
    {"filter.gallery.halftonePattern", "0c38977b9d54984a98f490c6f4d3dbd6d676a1a86d473b90043c78aa0ec09bb6"},
    {"filter.gallery.notePaper", "ba27a1573a7b104387faba563768aaaae0d9b2baaa4926c3d35ffc075808c2c0"},
    {"filter.gallery.photocopy", "c66271bfd546f6193aa3e3d48c25f01c4f613bceda71dee0847c31e53f4a5c2e"},
    {"filter.gallery.plaster", "3ace6900db17685785a05e009a273e292d470843a281fbf97c082200d6389e83"},
    {"filter.gallery.reticulation", "8a6a944c96cf7093c0f8ab21a2083f71072ee8f6fba44af9aa0bb180abade557"},
    {"filter.gallery.stamp", "6a588a84eaee96f60626a84785e079e6c3c28cedbc0dd0c7823b8ae093eaa072"},
    {"filter.gallery.tornEdges", "4e20619f91d740cd8ccf8726668908e25067012a90eca28f3976de4d6a438d37"},
    {"filter.gallery.waterPaper", "293a6615b25bf7ba0fc4230873ec14fbd187d72c5ca6e40d9b65fb35e6da10fa"},
    {"filter.gallery.glowingEdges", "44b179cf2abddcac1b767cccd236643bb7304b2cb49d39feb22922da4bdae04c"},
    {"filter.gallery.craquelure", "962213b67f67db19e8677e003746a4fe303d42465e995183d9979db063689608"},
    {"filter.gallery.grain", "d68af186b3e13efc27a518c42b3d2f64550c87184b736a19ad6a959c8d52dfeb"},
    {"filter.gallery.mosaicTiles", "4ec0afaf9cc88b460beb94ccfd3bedd522129f7e9596a9c9e8b6e63b7a724d58"},
    {"filter.gallery.patchwork", "3f22f2d2d444adafe8afbb7c800d67314df650ab25602414b336c9733b744545"},
    {"filter.gallery.stainedGlass", "5cac111ee9f9ce42324c1142cba97431a23a8040f7e70d76a3036a9eb36207cd"},
    {"filter.gallery.texturizer", "4a3d78c0d0e082eb48652ee79ecd167021e31b9f1e5068a660b2ff23cbc09b28"},
    {"filter.blur.average", "dafbfc1734e9bde8eede0e4146b9eac2016ffdcb82bc37252eb654fe9feb4ec9"},
    {"filter.render.clouds", "4a3c5e4921d23997753689ca3c2c07f5c1146614b6621babd21eeb5a5bef0829"},
    {"filter.render.differenceClouds", "31e82c064209717df4b19773dfe3f850c175fc2bf11f75cf6965a3823d4e1ae0"},
    {"image.adjustments.stepsKind", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    // The layer becomes a smart object that shows the same pixels.
    {"filter.convertForSmartFilters", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    // No strokes: nothing changes.
    {"filter.liquify", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    // Neutral settings: every pixel maps to itself with gain 1.
    {"filter.lensCorrection", "2e201c99671900df21fbf63bb5a6a43b2d71966a06600e91aacd0e197e35d312"},
    // Adaptive Wide Angle reads its settings from an object or an array only.
    {"filter.adaptiveWideAngle",
     "refused: invalid parameters for `filter.adaptiveWideAngle`: bad params: invalid type: null, expected struct "
     "WideAngle (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])"},
    // The Riveza Voz Filter reads its settings from an object or an array only.
    {"filter.cameraRaw",
     "refused: invalid parameters for `filter.cameraRaw`: bad params: invalid type: null, expected struct CameraRaw"},
    // One clone dab on one plane.
    {"filter.vanishingPoint", "97e6d53c82d2c946d838b59969fe8c8e5d37b2f718bb0354405c3a40085809db"},
};

TEST(FilterReference, EveryFilterAndAdjustmentAtItsDefaults) {
  std::size_t rows = 0;
  std::string table;
  for (const CommandSpec& spec : registry().specs) {
    if (!is_reference_row(spec)) continue;
    ++rows;
    SCOPED_TRACE(std::string(spec.id));
    Session s;
    add_fixture(s);
    json::Value params;
    if (auto given = kExplicit.find(spec.id); given != kExplicit.end()) {
      auto parsed = json::parse(given->second);
      ASSERT_TRUE(parsed);
      params = *parsed;
    }
    auto r = s.execute(spec.id, std::move(params));
    const std::string got = r ? digest(s) : "refused: " + r.error().message();
    table += "    {\"" + std::string(spec.id) + "\", \"" + got + "\"},\n";
    const auto want = kReference.find(spec.id);
    if (want == kReference.end()) {
      ADD_FAILURE() << "no reference row; add {\"" << spec.id << "\", \"" << got << "\"}";
      continue;
    }
    EXPECT_EQ(got, want->second) << "the output of " << spec.id << " changed";
  }
  // Every row of the table names a command that ran.
  EXPECT_EQ(rows, kReference.size()) << table;
}


// The same run on a smart object whose contents are the pixel layer "L" (embedded as a
// native document, placed as it is): each command records a smart filter and the object,
// rendered again from its contents, shows exactly the pixels the command leaves on "L".
// Displace and Lens Blur replay without the maps only their runner attaches, so they are
// held against their step run on "L" without a map. Rows with nothing to compare are left
// out: a command that changes nothing on "L" at its defaults, one that leaves another
// layer on top (a new adjustment or generated layer, on the pixel layer or the smart
// object), and one whose enable test takes no smart object (those are listed in the test's
// output).
TEST(FilterReference, OnASmartObjectEveryStepReplaysAsOnThePixelLayer) {
  Session reference;
  add_fixture(reference);
  const Document& fixture = *reference.active_state()->doc;
  const std::vector<float> fixture_samples = fixture.layers.back().surface()->read_region(kCanvas);
  Document contents = Document::create("contents", kSide, kSide, ColorMode::Rgb, SampleType::U16);
  contents.layers.push_back(fixture.layers.back());
  auto bytes = smart_cmds::encode_source(contents);
  ASSERT_TRUE(bytes) << bytes.error().message();
  const std::set<std::string_view> kReplayedWithoutMaps{"filter.distort.displace", "filter.blur.lensBlur"};
  std::string differ, refused;
  std::size_t compared = 0;
  for (const CommandSpec& spec : registry().specs) {
    if (!is_reference_row(spec)) continue;
    json::Value params;
    if (auto given = kExplicit.find(spec.id); given != kExplicit.end()) params = *json::parse(given->second);
    Session px;
    add_fixture(px);
    auto on_pixels = px.execute(spec.id, params);
    if (!on_pixels) continue;  // refused on the pixel layer too: nothing to compare
    Session so;
    add_fixture(so);
    {
      Document d = *so.active_state()->doc;
      SmartObject smart;
      smart.source = SmartSource(SmartEmbedded{"contents.brv", *bytes});
      smart.cache = *d.layers.back().surface();
      const LayerId id = d.layers.back().id;
      d.layers.back().content = LayerContent(std::move(smart));
      so.docs[0].doc = std::make_shared<const Document>(std::move(d));
      so.active_state()->active_layer = id;
    }
    auto on_smart = so.execute(spec.id, params);
    if (!on_smart) {
      refused += std::string(spec.id) + ": " + on_smart.error().message() + "\n";
      continue;
    }
    const Layer& want = px.active_state()->doc->layers.back();
    if (want.name != "L" || want.surface() == nullptr ||
        want.surface()->read_region(kCanvas) == fixture_samples)
      continue;
    std::optional<Surface> without_map;
    if (kReplayedWithoutMaps.contains(spec.id)) {
      without_map = filters::apply_filter_to_surface(spec.id, params, *fixture.layers.back().surface(), kCanvas,
                                                     nullptr, kCanvas);
      if (!without_map) {
        differ += std::string(spec.id) + " (no step)\n";
        continue;
      }
    }
    const Surface& want_pixels = without_map ? *without_map : *want.surface();
    const Layer& got = so.active_state()->doc->layers.back();
    if (got.name != "L") {
      // A generator that draws a layer of its own over a smart object.
      refused += std::string(spec.id) + ": drew the new layer \"" + got.name + "\"\n";
      continue;
    }
    const SmartObject* smart = got.content.get_if<SmartObject>();
    if (smart == nullptr || !smart->cache) {
      differ += std::string(spec.id) + " (no smart pixels)\n";
      continue;
    }
    ++compared;
    if (smart->smart_filters.size() != 1 || smart->smart_filters[0].command != spec.id)
      differ += std::string(spec.id) + " (no smart filter recorded)\n";
    else if (smart->cache->read_region(kCanvas) != want_pixels.read_region(kCanvas))
      differ += std::string(spec.id) + " (pixels differ)\n";
  }
  EXPECT_GT(compared, 50u);
  EXPECT_EQ(differ, "");
  std::printf("compared %zu commands; left out on a smart object (their enable test, or a layer of their own):\n%s", compared, refused.c_str());
}

}  // namespace filter_reference_test
}  // namespace brevanto
