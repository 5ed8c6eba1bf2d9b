/*
 * Serves the page's requests to read, write and clear audio tags, to read and set cover pictures,
 * and to fill tags from file names. Each handler resolves the page's path to the entry on disk and
 * lets the media functions do the work. Handlers over several paths turn each outcome into a row,
 * so one bad file does not stop the others. Work common to a whole call, such as reading the image
 * or parsing the template, is done once before the loop, and its failure is reported in the rows.
 */
#include "commands/music_fixer/commands.h"

#include "commands/music_fixer/records.h"
#include "fs/lossy_names.h"
#include "lib/base64.h"
#include "lib/command.h"
#include "lib/json_text.h"
#include "lib/reply_bound.h"
#include "media/file_open.h"
#include "media/filename_template.h"
#include "media/image_type.h"

namespace tsl {
namespace {

constexpr const char* kImageTooSmallText = "Image file too small";
constexpr const char* kImageTooLargeText = "Image file too large: a cover may take at most 32 MiB";
constexpr const char* kImageTypeText = "Unsupported image type: use JPEG, PNG, GIF, BMP or WebP";
constexpr const char* kUnknownMimeType = "application/octet-stream";

// Turns a status into a reply row; the error is set exactly when `success` is false. `path` is the
// page's own text, so the page can match the row to its request.
AudioFileResult row(const std::string& path, const Status& s) {
  return {path, s.ok(), s.ok() ? std::nullopt : std::optional<std::string>(s.error())};
}

// The whole image file and its type, or the row error for every audio path.
Result<media::AudioPicture> read_image(const std::string& path) {
  // A C string ends at its first NUL, so such a path could name another file; it is refused before
  // any lookup.
  if (path.find('\0') != std::string::npos) return Err(std::string("Failed to read image: ") + media::kNulInPathText);
  auto data = safe_fs::with_path_on_disk(
      path, [](const std::string& p) { return media::read_file_bytes(p, media::kMaxPictureBytes); });
  // This error is told apart by its text and must be tested before the general case, which would
  // put "Failed to read image: " in front of it.
  if (!data && data.error() == media::kFileTooLargeText) return Err(kImageTooLargeText);
  if (!data) return Err("Failed to read image: " + data.error());
  // The length is checked before the type, so a file too short to be recognised gets its own
  // message instead of the unsupported type one.
  if (data->size() < media::kImageSniffBytes) return Err(kImageTooSmallText);
  auto type = media::sniff_image(*data);
  if (!type) return Err(kImageTypeText);
  return media::AudioPicture{type->mime_type, std::move(*data)};
}

// ---- the commands ----
// Each takes the page's paths to the files on disk first (fs/lossy_names.h);
// rows keep the page's texts.

using safe_fs::with_path_on_disk;

// Shared by the single and the batch command, so both resolve paths and report errors alike.
Result<AudioTags> read_tags(const std::string& path) {
  return with_path_on_disk(path, [](const std::string& p) { return media::read_audio_tags(p); });
}

Status write_tags(const std::string& path, const AudioTags& tags) {
  return with_path_on_disk(path, [&](const std::string& p) { return media::write_audio_tags(p, tags); });
}

Result<AudioTags> read_audio_tags(const std::string& path) { return read_tags(path); }

// The bytes a row of read_audio_tags_batch takes in the reply, at most.
std::size_t row_bytes(const AudioTagsResult& row) {
  // Keys, separators and the five numbers.
  constexpr std::size_t kFrame = 256;
  // Texts are counted at their escaped size, since escaping lengthens them: a quote takes two
  // bytes in JSON. Counting raw lengths could let the reply grow past its bound.
  std::size_t bytes = kFrame + json_escaped_size(row.path) + (row.error ? json_escaped_size(*row.error) : 0);
  if (row.tags)
    for (const auto* text : {&row.tags->title, &row.tags->artist, &row.tags->album, &row.tags->album_artist,
                             &row.tags->genre, &row.tags->comment, &row.tags->composer})
      if (*text) bytes += json_escaped_size(**text);
  return bytes;
}

std::vector<AudioTagsResult> read_audio_tags_batch(const std::vector<std::string>& paths) {
  std::vector<AudioTagsResult> out;
  out.reserve(paths.size());
  // One budget for the whole call; each row that is kept takes its share.
  ReplyBound bound(kMaxTagsReplyBytes);
  // Once a row does not fit, no later file is read: the rows left out are
  // the reply's last ones.
  bool full = false;
  for (const auto& path : paths) {
    if (!full) {
      auto tags = read_tags(path);
      AudioTagsResult row = tags ? AudioTagsResult{path, std::move(*tags), std::nullopt}
                                 : AudioTagsResult{path, std::nullopt, tags.error()};
      // Rows with a read error count too. The row that does not fit has already been read, but is
      // dropped and replaced below.
      full = !bound.take(row_bytes(row));
      if (!full) {
        out.push_back(std::move(row));
        continue;
      }
    }
    // Keeps one row per path. If the second of three rows does not fit, the first keeps its tags,
    // the second and third carry this text, and the third file is never opened. These short rows
    // are not charged to the budget.
    out.push_back({path, std::nullopt, kTagsReplyFullText});
  }
  return out;
}

Status write_audio_tags(const std::string& path, const AudioTags& tags) { return write_tags(path, tags); }

std::vector<AudioFileResult> clear_audio_tags(const std::vector<std::string>& paths) {
  std::vector<AudioFileResult> out;
  out.reserve(paths.size());
  for (const auto& path : paths)
    out.push_back(row(path, with_path_on_disk(path, [](const std::string& p) { return media::clear_audio_tags(p); })));
  return out;
}

// A cover past kMaxPictureBytes is not read, as one that cannot be read.
std::optional<AudioArt> get_audio_art(const std::string& path) {
  auto cover = with_path_on_disk(path, [](const std::string& p) { return media::read_cover(p); });
  // A file that cannot be read and a file without a cover both give null; the page cannot tell
  // them apart.
  if (!cover || !cover->has_value()) return std::nullopt;
  const media::AudioPicture& p = **cover;
  return AudioArt{p.mime_type.empty() ? kUnknownMimeType : p.mime_type, base64_encode(p.data)};
}

std::vector<AudioFileResult> inject_audio_art(const std::vector<std::string>& audio_paths,
                                              const std::string& image_path) {
  // Read once and reused for every audio file. If it fails, no audio file is touched and each path
  // gets the same error.
  auto image = read_image(image_path);
  std::vector<AudioFileResult> out;
  out.reserve(audio_paths.size());
  for (const auto& path : audio_paths) {
    if (!image) {
      out.push_back(row(path, image.err()));
      continue;
    }
    out.push_back(row(path, with_path_on_disk(path, [&](const std::string& p) { return media::set_front_cover(p, *image); })));
  }
  return out;
}

std::vector<AudioFileResult> apply_filename_to_tags(const std::vector<std::string>& paths,
                                                    const std::string& template_text) {
  // A bad template does not end the call here; its error is kept for the files that pass their own
  // check first.
  auto pattern = media::FilenameTemplate::parse(template_text);
  std::vector<AudioFileResult> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    // The file first: neither the template nor a name that does not fit it
    // says anything about a file that is not there.
    auto file = with_path_on_disk(path, [](const std::string& p) { return media::check_audio_path(p); });
    if (!file) {
      out.push_back(row(path, file));
      continue;
    }
    if (!pattern) {
      out.push_back(row(path, pattern.err()));
      continue;
    }
    // The name is matched as the page wrote it, not as it is spelled on disk. A name that does not
    // fit gives a failed row and nothing is written.
    auto tags = pattern->match(media::file_stem(path));
    out.push_back(row(path, tags ? write_tags(path, *tags) : Status(tags.err())));
  }
  return out;
}

// The names in braces are the page's argument keys, in the order of the handler's parameters:
// "audioPaths" fills `audio_paths`, "imagePath" fills `image_path`. Reordering one side alone
// would mix up the arguments.
const CommandSpec kCommands[] = {
    command<&read_audio_tags>("read_audio_tags", RunKind::kSync, {"path"}),
    command<&read_audio_tags_batch>("read_audio_tags_batch", RunKind::kSync, {"paths"}),
    command<&write_audio_tags>("write_audio_tags", RunKind::kSync, {"path", "tags"}),
    command<&clear_audio_tags>("clear_audio_tags", RunKind::kSync, {"paths"}),
    command<&get_audio_art>("get_audio_art", RunKind::kSync, {"path"}),
    command<&inject_audio_art>("inject_audio_art", RunKind::kSync, {"audioPaths", "imagePath"}),
    command<&apply_filename_to_tags>("apply_filename_to_tags", RunKind::kSync, {"paths", "template"}),
};

}  // namespace

std::span<const CommandSpec> music_fixer_commands() { return kCommands; }

}  // namespace tsl
