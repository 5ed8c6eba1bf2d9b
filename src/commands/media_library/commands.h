// Commands of the media library family, the iTunes import:
// find_itunes_library_xml, list_tracks_from_itunes_xml,
// list_tracks_from_itunes_itl, list_tracks_from_itunes_library.
// All run synchronously; the readers are in media/itunes_library.h.
#pragma once

#include <span>

#include "lib/dispatcher.h"

namespace tsl {

std::span<const CommandSpec> media_library_commands();

}  // namespace tsl
