// Commands of the Music Fixer: read_audio_tags, read_audio_tags_batch,
// write_audio_tags, clear_audio_tags, get_audio_art, inject_audio_art,
// apply_filename_to_tags. All run synchronously; the commands over several
// paths reply with one row per path in input order and never fail as a
// whole. Records: records.h; tags and pictures: media/audio_tags.h.
// apply_filename_to_tags looks at each file first (a missing one gets the
// file system's text), then at the template and the name
// (media/filename_template.h), and then writes.
//
// Bounds (so that no file makes a reply the page cannot take):
//  * Each text field is cut to 16 KiB with "…" at its end, a file whose tags
//    need more than 64 MiB of reading gets the row error "The file's tags
//    take more than 64 MiB; they are not read" (media/audio_tags.h).
//  * get_audio_art replies null for a cover of more than 32 MiB (its Base64
//    text would take 42.7 MiB); inject_audio_art refuses an image file of
//    more than 32 MiB in every row: "Image file too large: a cover may take
//    at most 32 MiB".
//  * read_audio_tags_batch replies at most kMaxTagsReplyBytes (32 MiB) of
//    rows; from the first row that would pass it on, each row carries
//    kTagsReplyFullText (and its file is not read), so the page can ask for
//    those paths again in a call of their own.
#pragma once

#include <cstddef>
#include <span>

#include "lib/dispatcher.h"

namespace tsl {

inline constexpr std::size_t kMaxTagsReplyBytes = std::size_t{32} << 20;
inline constexpr const char* kTagsReplyFullText =
    "Tags not read: the reply of this batch would take more than 32 MiB";

std::span<const CommandSpec> music_fixer_commands();

}  // namespace tsl
