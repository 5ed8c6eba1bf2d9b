// Tags from file names: a template such as "%track% - %artist% - %title%"
// split against a file's stem.
//
//   auto t = FilenameTemplate::parse("%artist% - %title%");
//   if (!t) return t.err();                       // a fault of the template
//   Result<AudioTags> tags = t->match("Band - Song");  // artist, title
//
// Template rules:
//  * `%name%` is a placeholder when name is a field of AudioTags (title,
//    artist, album, album_artist, genre, year, track, track_total, disc,
//    comment, composer) or `ignore`, which takes text and keeps none, written
//    exactly (lower case). A `%word%` of other letters and "_" is an error in
//    any letter case (`%Artist%` is refused, never literal text); a `%` that
//    does not start such a word is literal text ("100% - %title%"). The page
//    shows the same parse in its live example (ui/shared/names.ts);
//    tests/golden/names.json holds the cases both run.
//  * Two placeholders need literal text between them, a field may appear
//    once (`ignore` any number of times), and there is at least one
//    placeholder.
//
// Matching rules:
//  * Literal text must match exactly (letter case included); text before the
//    first placeholder must start the stem, text after the last must end it.
//  * Each placeholder takes the shortest text up to the next literal text
//    (no backtracking); the last one takes the rest.
//  * A taken text is trimmed of spaces and tabs; one that is then empty
//    leaves its field untouched (none).
//  * year, track, track_total and disc must be whole numbers of digits
//    ("07" is 7), or the stem fails.
//
// Parsing and matching are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "media/audio_tags.h"

namespace tsl::media {

class FilenameTemplate {
 public:
  static Result<FilenameTemplate> parse(std::string_view text);

  // The fields taken from `stem`, or why it does not fit.
  Result<AudioTags> match(std::string_view stem) const;

 private:
  struct Segment {
    bool placeholder = false;
    std::string text;  // the literal text, or the placeholder's name
  };
  std::vector<Segment> segments_;
};

// The stem of a path's file name (the text after its last "/"), split as
// path_text::split_name splits: a name whose only dot is its first
// character is all stem.
std::string_view file_stem(std::string_view path);

}  // namespace tsl::media
