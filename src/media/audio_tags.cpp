#include "media/audio_tags.h"

#include <algorithm>
#include <charconv>

#include "lib/reply_bound.h"
#include "media/file_open.h"
#include "media/safe_save.h"
#include "media/tag_access.h"

namespace tsl::media {
namespace {

using TagLib::PropertyMap;
using TagLib::String;
using TagLib::StringList;

// (property key, member) of the text fields.
struct TextField {
  const char* key;
  std::optional<std::string> AudioTags::*member;
};
// Both tags_from and apply loop over this table, so a row added here is read and written alike.
constexpr TextField kTextFields[] = {
    {"TITLE", &AudioTags::title},         {"ARTIST", &AudioTags::artist},
    {"ALBUM", &AudioTags::album},         {"ALBUMARTIST", &AudioTags::album_artist},
    {"GENRE", &AudioTags::genre},         {"COMMENT", &AudioTags::comment},
    {"COMPOSER", &AudioTags::composer},
};

// Gives the first value only, as UTF-8. A missing key and an empty value both come back as "", so
// callers can't tell them apart.
std::string first_value(const PropertyMap& p, const char* key) {
  auto it = p.find(key);
  if (it == p.end() || it->second.isEmpty()) return "";
  return it->second.front().to8Bit(true);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole number > 0, or none.
std::optional<std::uint32_t> number(std::string_view s) {
  s = trimmed(s);
  std::uint32_t v = 0;
  // The digits must fill the whole trimmed text and fit 32 bits: " 7 " gives 7, while "7a", "-1",
  // "0" and "4294967296" give none.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v == 0) return std::nullopt;
  return v;
}

// "n/m" as (n, m), each none when absent or not a number.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> pair_of(std::string_view s) {
  // Splits at the first slash: "3/12" gives (3, 12), "0/12" gives (none, 12) and "3" gives (3,
  // none).
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return {number(s), std::nullopt};
  return {number(s.substr(0, slash)), number(s.substr(slash + 1))};
}

AudioTags tags_from(const PropertyMap& p, bool total_apart) {
  AudioTags t;
  for (const auto& f : kTextFields) {
    std::string v = first_value(p, f.key);
    if (!v.empty()) t.*(f.member) = std::move(v);
  }
  std::string date = first_value(p, "DATE");
  // Takes the leading four characters, so "2021-03-04" gives 2021; an empty date gives none.
  t.year = number(std::string_view(date).substr(0, 4));
  auto [track, total] = pair_of(first_value(p, "TRACKNUMBER"));
  t.track = track;
  t.track_total = total;
  // A separate total, TRACKTOTAL before TOTALTRACKS, overrides one found after the slash; if
  // neither holds a number, the slash total stays.
  if (total_apart) {
    auto apart = number(first_value(p, "TRACKTOTAL"));
    if (!apart) apart = number(first_value(p, "TOTALTRACKS"));
    if (apart) t.track_total = apart;
  }
  t.disc = pair_of(first_value(p, "DISCNUMBER")).first;
  return t;
}

// An empty value removes the key; any other replaces the whole list of values the key had.
void put(PropertyMap& p, const char* key, const std::string& value) {
  if (value.empty()) p.erase(key);
  else p.replace(key, StringList(String(value, String::UTF8)));
}

// TRACKNUMBER "n/m", "n", "0/m", or "" for neither.
std::string track_text(std::optional<std::uint32_t> track, std::optional<std::uint32_t> total) {
  if (!track && !total) return "";
  // A total without a track needs a placeholder: none and 12 give "0/12", which pair_of reads back
  // as (none, 12).
  std::string text = std::to_string(track.value_or(0));
  if (total) text.append("/").append(std::to_string(*total));
  return text;
}

// `p` with the present fields of `change` written in.
PropertyMap apply(PropertyMap p, const AudioTags& change, bool total_apart) {
  // Tests whether the field is present, not whether it has text: a present empty string reaches
  // put and erases the key.
  for (const auto& f : kTextFields)
    if (const auto& v = change.*(f.member)) put(p, f.key, *v);
  auto is_set = [](std::optional<std::uint32_t> n) { return n && *n != 0 ? n : std::nullopt; };
  // The year a date already has leaves the date whole ("2021-03-04").
  if (change.year && (*change.year == 0 || tags_from(p, total_apart).year != change.year))
    put(p, "DATE", *change.year == 0 ? "" : std::to_string(*change.year));
  if (change.track || change.track_total) {
    // Track and total may share one property, so the half the change doesn't mention is taken from
    // the current tags. With "3/12", a new track 5 gives "5/12" and a total of 0 leaves "3".
    AudioTags now = tags_from(p, total_apart);
    auto track = change.track ? is_set(change.track) : now.track;
    auto total = change.track_total ? is_set(change.track_total) : now.track_total;
    if (total_apart) {
      put(p, "TRACKNUMBER", track ? std::to_string(*track) : "");
      put(p, "TRACKTOTAL", total ? std::to_string(*total) : "");
      // tags_from falls back to this key, so an old value left here would bring back a total that
      // was just removed.
      p.erase("TOTALTRACKS");
    } else {
      put(p, "TRACKNUMBER", track_text(track, total));
    }
  }
  if (change.disc) {
    // Keeps the part from the slash on, which AudioTags doesn't carry: disc 2 over "1/3" gives
    // "2/3". Zero drops the whole entry, total included.
    std::string old = first_value(p, "DISCNUMBER");
    auto slash = old.find('/');
    std::string rest = slash == std::string::npos ? "" : old.substr(slash);
    put(p, "DISCNUMBER", *change.disc == 0 ? "" : std::to_string(*change.disc).append(rest));
  }
  return p;
}

// Runs `change` on the chosen tag of `opened`, saves it, and returns the
// audio length from before the change.
Result<std::int64_t> edit_opened(OpenedAudio& opened, const std::function<Status(ChosenTag&)>& change) {
  return guarded<std::int64_t>([&]() -> Result<std::int64_t> {
    std::int64_t length = opened.length_ms();
    if (auto changed = change(*opened.tag); !changed) return changed.err();
    if (auto saved = opened.save(); !saved) return saved.err();
    return length;
  });
}

// The original is opened by the library only as its copy: a file that is
// not audio fails there, and the copy is removed.
Status change_file(const std::string& path, const std::function<Status(ChosenTag&)>& change) {
  SafeEdit edit;
  // The three callbacks hold path and change by reference, so they must run before change_file
  // returns.
  edit.in_memory = [&](const std::string& content) -> Result<EditedContent> {
    auto opened = open_audio_in_memory(content, path);
    if (!opened) return opened.err();
    auto length = edit_opened(*opened, change);
    if (!length) return length.err();
    const TagLib::ByteVector* bytes = opened->memory->data();
    // Copies the bytes out, because the stream they live in belongs to opened and ends with this
    // callback.
    return EditedContent{*length, std::string(bytes->data(), bytes->size())};
  };
  edit.on_disk = [&](const std::string& copy) -> Result<std::int64_t> {
    auto opened = open_audio(copy, OpenMode::kEdit, path);
    if (!opened) return opened.err();
    return edit_opened(*opened, change);
  };
  edit.probe = [&](const std::string& copy) -> Result<std::int64_t> {
    auto opened = open_audio(copy, OpenMode::kRead, path);
    if (!opened) return opened.err();
    return opened->length_ms();
  };
  return replace_safely(path, edit);
}

}  // namespace

Result<AudioTags> read_audio_tags(const std::string& path) {
  auto opened = open_audio(path, OpenMode::kRead);
  if (!opened) return opened.err();
  return guarded<AudioTags>([&]() -> Result<AudioTags> {
    AudioTags tags = tags_from(opened->tag->properties(), opened->tag->track_total_apart());
    for (const auto& f : kTextFields)
      if (auto& v = tags.*(f.member)) *v = cut_text(std::move(*v), kMaxTagTextBytes);
    return tags;
  });
}

Status check_audio_path(const std::string& path) {
  // A C-style path ends at the first NUL, so such a name could open a different, shorter path.
  if (path.find('\0') != std::string::npos) return Err(kNulInPathText);
  auto file = open_regular_file(path);
  if (!file) return file.err();
  return ok_status();
}

Status write_audio_tags(const std::string& path, const AudioTags& tags) {
  // Checked before the file is opened; a year of 0 passes, since it asks for removal.
  if (tags.year && *tags.year > kMaxYear) return Err(kYearRangeText);
  return change_file(path, [tags](ChosenTag& tag) {
    // Starts from the tag's full property map, so keys that AudioTags doesn't cover are handed
    // back along with the changed ones.
    tag.set_properties(apply(tag.properties(), tags, tag.track_total_apart()));
    return ok_status();
  });
}

Status clear_audio_tags(const std::string& path) {
  return change_file(path, [](ChosenTag& tag) {
    tag.clear();
    return ok_status();
  });
}

Result<std::optional<AudioPicture>> read_cover(const std::string& path) {
  auto opened = open_audio(path, OpenMode::kRead);
  if (!opened) return opened.err();
  return guarded<std::optional<AudioPicture>>([&]() -> Result<std::optional<AudioPicture>> {
    auto pictures = opened->tag->pictures();
    if (pictures.empty()) return std::optional<AudioPicture>();
    auto cover = std::find_if(pictures.begin(), pictures.end(), [](const auto& p) { return p.front_cover; });
    if (cover == pictures.end()) cover = pictures.begin();
    if (cover->picture.data.size() > kMaxPictureBytes) return Err(kPictureTooLargeText);
    return std::optional<AudioPicture>(std::move(cover->picture));
  });
}

Status set_front_cover(const std::string& path, const AudioPicture& picture) {
  // The status of the tag's own setter is passed on, so a refused picture stops the edit before
  // saving.
  return change_file(path, [picture](ChosenTag& tag) { return tag.set_front_cover(picture); });
}

}  // namespace tsl::media
