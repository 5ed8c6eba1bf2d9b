// Tags from file names: how templates parse and how stems split.
#include <gtest/gtest.h>

#include "commands/music_fixer/records.h"
#include "media/filename_template.h"

namespace tsl {
namespace {

using media::FilenameTemplate;

// A compact view of the fields a match sets: "title=B|artist=A".
std::string fields(const AudioTags& t) {
  std::string out;
  // The JSON form decides the order of the output, not the template: "%artist% - %title%" on "Band
  // - Song" still puts title first. New expected texts must list their fields in the order the
  // JSON iterates them.
  const Json written = de::write(t);
  // Null values are dropped, so a field the match left unset does not appear at all. Strings are
  // taken raw and other values through dump(), which gives year=1999 and no JSON quotes around
  // text.
  for (const auto& [key, value] : written.items())
    if (!value.is_null())
      out += (out.empty() ? "" : "|") + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
  return out;
}

TEST(FilenameTemplate, StemsSplitByTheTemplate) {
  // Two rows are worth tracing. In "A - B - C" the literal " - " is first found right after "A",
  // so the artist ends there and the title takes the rest, "B - C". In "Band -  - Song" the same
  // search leaves " - Song" for the title, and trimming turns it into "- Song".
  struct Case {
    const char* name;
    const char* pattern;
    const char* stem;
    const char* expected;  // fields, or "ERR: text"
  } cases[] = {
      {"two fields", "%artist% - %title%", "Band - Song", "title=Song|artist=Band"},
      {"the first literal ends the shortest first field", "%artist% - %title%", "A - B - C", "title=B - C|artist=A"},
      {"spaces around taken text are trimmed", "%artist%-%title%", "  The Band  -  Song Name ",
       "title=Song Name|artist=The Band"},
      {"repeated separators go to the later field", "%artist% - %title%", "Band -  - Song", "title=- Song|artist=Band"},
      {"numbers with leading zeros", "%track%. %artist% - %title% (%year%)", "07. Band - Song (1999)",
       "title=Song|artist=Band|year=1999|track=7"},
      {"ignore takes text and keeps none", "%ignore% - %track% - %title%", "CD1 - 03 - Song", "title=Song|track=3"},
      {"ignore may repeat", "%ignore%_%ignore%_%title%", "x_y_Song", "title=Song"},
      {"literal text before and after", "[%disc%-%track%] %title% (live)", "[2-11] Song (live)",
       "title=Song|track=11|disc=2"},
      {"a field of only spaces is left untouched", "%artist% - %title%", "  - Song", "title=Song"},
      {"a lone percent sign is literal", "100% %title%", "100% Song", "title=Song"},
      {"every field", "%artist%|%album%|%album_artist%|%genre%|%year%|%track%|%track_total%|%disc%|%comment%|%composer%|%title%",
       "a|b|c|d|2001|1|9|2|e|f|g",
       "title=g|artist=a|album=b|album_artist=c|genre=d|year=2001|track=1|track_total=9|disc=2|comment=e|composer=f"},
      {"missing separator", "%artist% - %title%", "Band_Song", "ERR: File name \"Band_Song\" does not match the template"},
      {"leading literal must start the stem", "(%track%) %title%", "1) Song",
       "ERR: File name \"1) Song\" does not match the template"},
      {"closing literal must end the stem", "%title% (live)", "Song (live) x",
       "ERR: File name \"Song (live) x\" does not match the template"},
      {"letter case of literals counts", "%artist% feat %title%", "A FEAT B",
       "ERR: File name \"A FEAT B\" does not match the template"},
      {"a number that is not one", "%track% - %title%", "A1 - Song", "ERR: \"A1\" is not a whole number for %track%"},
      {"a signed number", "%year% - %title%", "-12 - Song", "ERR: \"-12\" is not a whole number for %year%"},
      {"a number too large", "%disc% - %title%", "99999999999 - Song",
       "ERR: \"99999999999\" is not a whole number for %disc%"},
  };
  for (const auto& c : cases) {
    // Parsing has to succeed before match can be called through the result, so a template that
    // fails to parse ends the whole test, while a wrong match only fails its own row.
    auto t = FilenameTemplate::parse(c.pattern);
    ASSERT_TRUE(t.ok()) << c.name << ": " << t.error();
    auto m = t->match(c.stem);
    // Success and failure are folded into one string, so a single comparison also catches a match
    // that should have failed and a failure that should have matched.
    EXPECT_EQ(m.ok() ? fields(*m) : "ERR: " + m.error(), c.expected) << c.name;
  }
}

TEST(FilenameTemplate, FaultsOfTheTemplateAreReported) {
  struct Case {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"", "The template has no placeholders"},
      {"just text", "The template has no placeholders"},
      {"%artist% - %titel%", "Unknown placeholder %titel% in the template"},
      {"%artist%%title%", "Placeholders %artist% and %title% need text between them in the template"},
      {"%title% - %title%", "Placeholder %title% appears more than once in the template"},
  };
  for (const auto& c : cases) {
    auto t = FilenameTemplate::parse(c.pattern);
    // The word "parsed" equals none of the expected errors, so a template that is wrongly accepted
    // fails its row without error() being called on a good result.
    EXPECT_EQ(t.ok() ? std::string("parsed") : t.error(), c.error) << c.pattern;
  }
}

// Only the last extension goes, so "a.b.flac" keeps "a.b", and a dot that opens the name does not
// start an extension.
TEST(FilenameTemplate, StemOfAPath) {
  EXPECT_EQ(media::file_stem("/m/Band - Song.mp3"), "Band - Song");
  EXPECT_EQ(media::file_stem("/m/a.b.flac"), "a.b");
  EXPECT_EQ(media::file_stem("/m/.hidden"), ".hidden");
  EXPECT_EQ(media::file_stem("noext"), "noext");
}

}  // namespace
}  // namespace tsl
