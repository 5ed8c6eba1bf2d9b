/*
 * Parses a template such as "%track%. %title%" into literal and placeholder segments, then matches
 * file stems against them to fill an AudioTags. parse guarantees that literals are not empty and
 * that two placeholders never touch, and match depends on this to find where each value ends.
 * Captured values pass through take, which trims them and converts the numeric ones.
 */
#include "media/filename_template.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "lib/path_text.h"

namespace tsl::media {
namespace {

constexpr std::string_view kIgnore = "ignore";
constexpr std::string_view kTextNames[] = {"title", "artist", "album", "album_artist", "genre", "comment", "composer"};
constexpr std::string_view kNumberNames[] = {"year", "track", "track_total", "disc"};

bool is_text_name(std::string_view n) { return std::find(std::begin(kTextNames), std::end(kTextNames), n) != std::end(kTextNames); }
bool is_number_name(std::string_view n) {
  return std::find(std::begin(kNumberNames), std::end(kNumberNames), n) != std::end(kNumberNames);
}
// Digits are not word characters, so "%track1%" is not a placeholder and stays literal text.
bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The name must have passed is_text_name: whatever is not matched above the last line falls to
// composer. number_member works the same way with disc.
std::optional<std::string>* text_member(AudioTags& t, std::string_view n) {
  if (n == "title") return &t.title;
  if (n == "artist") return &t.artist;
  if (n == "album") return &t.album;
  if (n == "album_artist") return &t.album_artist;
  if (n == "genre") return &t.genre;
  if (n == "comment") return &t.comment;
  return &t.composer;
}

std::optional<std::uint32_t>* number_member(AudioTags& t, std::string_view n) {
  if (n == "year") return &t.year;
  if (n == "track") return &t.track;
  if (n == "track_total") return &t.track_total;
  return &t.disc;
}

Status take(AudioTags& out, std::string_view name, std::string_view raw) {
  std::string_view value = trimmed(raw);
  // An empty capture is not an error; the field stays none.
  if (name == kIgnore || value.empty()) return ok_status();
  if (is_text_name(name)) {
    *text_member(out, name) = std::string(value);
    return ok_status();
  }
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  // from_chars reports overflow through `ec`, so "4294967296" is refused, while "03" gives 3.
  if (!digits || ec != std::errc() || end != value.data() + value.size()) {
    std::string text = "\"";
    text.append(value).append("\" is not a whole number for %").append(name).append("%");
    return Err(std::move(text));
  }
  *number_member(out, name) = n;
  return ok_status();
}

}  // namespace

Result<FilenameTemplate> FilenameTemplate::parse(std::string_view text) {
  FilenameTemplate t;
  std::set<std::string, std::less<>> seen;
  std::string literal;
  // Stores the pending literal, if any; clear() then puts the moved-from string back into a known
  // empty state.
  auto flush = [&] {
    if (!literal.empty()) t.segments_.push_back({false, std::move(literal)});
    literal.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      std::size_t j = i + 1;
      while (j < text.size() && is_word_char(text[j])) ++j;
      // A "%" that does not open a complete %name% is kept as text: in "100% %title%" the first
      // one belongs to the literal "100% ".
      if (j > i + 1 && j < text.size() && text[j] == '%') {
        std::string name(text.substr(i + 1, j - i - 1));
        if (name != kIgnore && !is_text_name(name) && !is_number_name(name))
          return Err("Unknown placeholder %" + name + "% in the template");
        // %ignore% may repeat, since it stores nothing.
        if (name != kIgnore && !seen.insert(name).second)
          return Err("Placeholder %" + name + "% appears more than once in the template");
        // The literal must be stored before the adjacency test, or text standing between two
        // placeholders would go unseen.
        flush();
        if (!t.segments_.empty() && t.segments_.back().placeholder)
          return Err("Placeholders %" + t.segments_.back().text + "% and %" + name +
                     "% need text between them in the template");
        t.segments_.push_back({true, std::move(name)});
        i = j + 1;
        continue;
      }
    }
    literal += text[i++];
  }
  flush();
  if (std::none_of(t.segments_.begin(), t.segments_.end(), [](const Segment& s) { return s.placeholder; }))
    return Err("The template has no placeholders");
  return t;
}

// With "%track%. %title%" and "03. Song", the literal ". " is found at 2, so track takes "03" and
// becomes 3; pos moves to 4 and title takes "Song".
Result<AudioTags> FilenameTemplate::match(std::string_view stem) const {
  auto no_match = [&] { return Err("File name \"" + std::string(stem) + "\" does not match the template"); };
  AudioTags out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& s = segments_[i];
    if (!s.placeholder) {  // only a leading literal gets here; the others follow a placeholder
      if (stem.substr(0, s.text.size()) != s.text) return no_match();
      pos = s.text.size();
      continue;
    }
    std::string_view taken;
    if (i + 1 == segments_.size()) {
      taken = stem.substr(pos);
    } else {
      const std::string& next = segments_[i + 1].text;
      std::size_t at;
      if (i + 2 == segments_.size()) {  // the closing literal ends the stem
        // The closing literal is compared at the end of the stem, not searched for: "%title%-x" on
        // "a-x-x" gives the title "a-x". The length test keeps `at` from falling before pos.
        if (stem.size() < pos + next.size() || stem.substr(stem.size() - next.size()) != next) return no_match();
        at = stem.size() - next.size();
      } else {
        // The first occurrence wins, so earlier placeholders take as little as possible: "%artist%
        // - %title%" on "A - B - C" gives "A" and "B - C".
        at = stem.find(next, pos);
        if (at == std::string_view::npos) return no_match();
      }
      taken = stem.substr(pos, at - pos);
      pos = at + next.size();
      ++i;  // the literal is consumed
    }
    if (auto st = take(out, s.text, taken); !st) return st.err();
  }
  return out;
}

// Folders are cut off first, so split_name sees only the last path component.
std::string_view file_stem(std::string_view path) {
  return path_text::split_name(path.substr(path.rfind('/') + 1)).stem;  // npos + 1 is 0
}

}  // namespace tsl::media
