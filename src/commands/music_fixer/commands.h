// Commands of the Music Fixer: read_audio_tags, read_audio_tags_batch,
// write_audio_tags, clear_audio_tags, get_audio_art, inject_audio_art,
// apply_filename_to_tags. All run synchronously; the commands over several
// paths reply with one row per path in input order and never fail as a
// whole. Records: records.h; tags and pictures: media/audio_tags.h.
// apply_filename_to_tags looks at each file first (a missing one gets the
// file system's text), then at the template and the name
// (media/filename_template.h), and then writes.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> music_fixer_commands();

}  // namespace tsl
