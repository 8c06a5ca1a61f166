/*
 * Builds codec errors and turns errors and warnings into the sentences users read. The factories
 * only store a kind, a format and a text; the wording around them is added when message() is
 * called, so stored values stay comparable. Errors name the format through printed_name and
 * warnings through display_name, so the two can spell it differently.
 */
#include "codecs/error.hpp"


namespace brevanto::codecs {

// The text is copied into the error, so the caller's view need only last for the call.
CodecError CodecError::unsupported(Format f, std::string_view text) {
  return {Kind::Unsupported, f, std::string(text)};
}
CodecError CodecError::malformed(Format f, std::string_view text) { return {Kind::Malformed, f, std::string(text)}; }
CodecError CodecError::encode(Format f, std::string_view text) { return {Kind::Encode, f, std::string(text)}; }
// Limit errors belong to no format, and message() prints none for them. The fixed Png still
// matters to the defaulted ==, which compares the format too: two limit errors with the same text
// are equal whichever reader raised them.
CodecError CodecError::limit(std::string_view text) { return {Kind::Limit, Format::Png, std::string(text)}; }
CodecError CodecError::invalid(std::string_view text) { return {Kind::Invalid, Format::Png, std::string(text)}; }

std::string CodecError::message() const {
  switch (kind) {
    case Kind::Unrecognized: return "unrecognized image format";
    case Kind::Unsupported: return std::string(printed_name(format)) + ": " + msg;
    case Kind::Malformed: return std::string(printed_name(format)) + ": malformed data: " + msg;
    case Kind::Limit: return "limit exceeded: " + msg;
    case Kind::Encode: return std::string(printed_name(format)) + ": encode failed: " + msg;
    case Kind::Invalid: return "invalid image: " + msg;
  }
  // Each enumerator returns inside the switch, so only a kind value outside the enumeration gets
  // here and yields an empty text. A new kind needs its own case above, or its message will be
  // blank.
  return {};
}

// The kinds that carry a count from the file use it only when it is present; the others name the
// format instead, and Deep and RowsUndecoded use both.
std::string DecodeWarning::message() const {
  switch (kind) {
    case Kind::Frames:
      // The test is for a stored count, not for a count above zero: 12 gives "only the first of 12
      // frames", and an empty optional gives the sentence without a number.
      return count ? "only the first of " + std::to_string(*count) + " frames was imported"
                   : std::string("only the first frame of the animation was imported");
    case Kind::Pages:
      return count ? "only the first of " + std::to_string(*count) + " pages was imported"
                   : std::string("only the first page of the file was imported");
    case Kind::ExrParts:
      return count ? "only one of " + std::to_string(*count) + " EXR parts was imported"
                   : std::string("only one EXR part of the file was imported");
    case Kind::Truncated:
      return std::string(display_name(format)) +
             " data ends early (the file is truncated or damaged); part of the image is missing";
    case Kind::Deep:
      // The factory for this kind always sets a count; value_or covers a warning put together by
      // hand without one.
      return std::string(display_name(format)) + " deep data was composited into a flat image (up to " +
             std::to_string(count.value_or(0)) + " samples per pixel); per-pixel depth is not kept";
    case Kind::ProfileLost:
      return std::string(display_name(format)) +
             " ICC profile could not be read (the file is truncated or damaged); the image was opened without it";
    case Kind::PagesCut:
      return std::string(display_name(format)) +
             " file is truncated or damaged after its first page; some of its later pages could not be read";
    case Kind::DeclaredSize:
      return std::string(display_name(format)) +
             " file declares another size than its coded picture has; the picture's own size was used";
    case Kind::LabConverted:
      return std::string(display_name(format)) + " Lab colours were converted to sRGB; colours outside sRGB are clipped";
    case Kind::LayersCut:
      return std::string(display_name(format)) +
             " layer data is cut off by the end of the file (the file is truncated or damaged); the layers may be "
             "incomplete";
    case Kind::LayersMissing:
      return std::string(display_name(format)) +
             " layer data lies past the end of the file (the file is truncated or damaged); the layers could not be "
             "read and the image was opened flattened";
    case Kind::ResourcesCut:
      return std::string(display_name(format)) +
             " image resources are cut off by the end of the file (the file is truncated or damaged); they were not "
             "read";
    case Kind::RowsUndecoded:
      // Only a count of exactly 1 takes the singular, so 0 and 3 both print "rows".
      return std::string(display_name(format)) + " data of " + std::to_string(count.value_or(0)) +
             (count.value_or(0) == 1 ? " row" : " rows") +
             " could not be decoded (the file is damaged); those pixels are left black and transparent";
  }
  return {};
}

}  // namespace brevanto::codecs
