// Stored forms of the History Log, File Handling and Export sections.
#include "engine/prefs/files_export.hpp"

#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

// Lists each stored field of the three sections once, pairing a JSON key with a member. The
// visitor v decides what is done with each pair, so one list can serve several uses, such as
// FieldMeta, which gathers the ranges and choices that Preferences::set checks. A key is part of
// both the stored form and the preference path, so after a rename values stored under the old key
// are no longer found.
template <class Self, class V>
void HistoryLog::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("destination", self.destination);
  v.opt("filePath", self.file_path);
  v.opt("detail", self.detail);
}

template <class Self, class V>
void FileHandling::fields(Self& self, V& v) {
  v.opt("imagePreviews", self.image_previews);
  v.opt("lowercaseExtension", self.lowercase_extension);
  v.opt("saveInBackground", self.save_in_background);
  v.opt("autosave", self.autosave);
  // Both bounds are inclusive: Preferences::set takes 1 and 240 and refuses 0 and 241.
  v.opt(record::Ranged{"autosaveMinutes", 1, 240}, self.autosave_minutes);
  v.opt("recoverOnLaunch", self.recover_on_launch);
  v.opt("ignoreExifProfileTag", self.ignore_exif_profile_tag);
  v.opt("askBeforeSavingLayeredTiff", self.ask_before_saving_layered_tiff);
  v.opt("maximizePsdCompatibility", self.maximize_psd_compatibility);
  v.opt(record::Ranged{"rasterizeSvgGroupsDeeperThan", 0, 100},
        self.rasterize_svg_groups_deeper_than);
  v.opt(record::Ranged{"recentFileCount", 0, 100}, self.recent_file_count);
  v.opt("recentFiles", self.recent_files);
}

template <class Self, class V>
void Export::fields(Self& self, V& v) {
  v.opt("quickExportFormat", self.quick_export_format);
  v.opt("quickExportLocation", self.quick_export_location);
  v.opt(record::Ranged{"jpegQuality", 1, 100}, self.jpeg_quality);
  v.opt("webpLossless", self.webp_lossless);
  v.opt(record::Ranged{"webpQuality", 1, 100}, self.webp_quality);
  v.opt("metadata", self.metadata);
  v.opt("convertToSrgb", self.convert_to_srgb);
}

BREVANTO_PREFS_SECTION_FORMS(HistoryLog)
BREVANTO_PREFS_SECTION_FORMS(FileHandling)
BREVANTO_PREFS_SECTION_FORMS(Export)

}  // namespace brevanto::prefs
