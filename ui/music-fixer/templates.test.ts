import { describe, expect, it } from "vitest";
import type { AudioTags } from "../shared/records";
import { fileStem, tagsFromName } from "./nameTemplate";
import { NAME_TEMPLATE_PLACEHOLDERS, parseNameTemplate, placeholderList, replaceIllegalChars } from "../shared/names";
import { DEFAULT_RENAME_TEMPLATE, RENAME_TEMPLATE_PLACEHOLDERS, extensionOf, newNameOf, parseRenameTemplate, renameOrders, renamePlan } from "./renameTemplate";
import { emptyTags } from "./tagForm";
import type { Track } from "./tracks";

const tags = (t: Partial<AudioTags>): AudioTags => ({ ...emptyTags(), ...t });
const track = (path: string, t: Partial<AudioTags> | null, extra: Partial<Track> = {}): Track => ({
  path,
  tags: t ? tags(t) : null,
  error: null,
  read: true,
  ...extra,
});
const nameWith = (template: string, t: Track) => {
  const parsed = parseRenameTemplate(template);
  if (!parsed.ok) throw new Error(parsed.error);
  return newNameOf(t, parsed.value);
};

describe("rename from tags", () => {
  const full = { track: 3, artist: "Nina Simone", title: "Feeling Good", album: "I Put a Spell", year: 1965 };
  it.each([
    ["default template pads the track to two digits", DEFAULT_RENAME_TEMPLATE, "/m/a.mp3", full, "03 - Nina Simone - Feeling Good.mp3"],
    ["three-digit tracks stay whole", "%track% %title%", "/m/a.flac", { track: 112, title: "x" }, "112 x.flac"],
    ["year and disc are not padded", "%disc%-%year% %title%", "/m/a.ogg", { disc: 2, year: 7, title: "t" }, "2-7 t.ogg"],
    ["text tags are trimmed", "%artist% - %title%", "/m/a.m4a", { artist: "  A ", title: "\tB\n" }, "A - B.m4a"],
    ["illegal characters in tags become _", "%artist% - %title%", "/m/a.mp3", { artist: "AC/DC", title: 'What? <"Live">: a|b*\\c' }, "AC_DC - What_ __Live___ a_b__c.mp3"],
    ["illegal characters in literal text become _", "%artist%/%title%", "/m/a.mp3", { artist: "A", title: "B" }, "A_B.mp3"],
    ["control characters become _", "%title%", "/m/a.mp3", { title: "a\u0001b" }, "a_b.mp3"],
    ["the extension is kept as written", "%title%", "/m/Track.Name.MP3", { title: "New" }, "New.MP3"],
    ["a file without extension gets none", "%title%", "/m/README", { title: "New" }, "New"],
    ["a placeholder may repeat", "%artist% (%artist%)", "/m/a.mp3", { artist: "Z" }, "Z (Z).mp3"],
    ["a lone % is literal", "100% %title%", "/m/a.mp3", { title: "T" }, "100% T.mp3"],
  ])("%s", (_label, template, path, t, expected) => {
    expect(nameWith(template, track(path, t))).toEqual({ name: expected, error: null });
  });

  it.each([
    ["one missing tag", DEFAULT_RENAME_TEMPLATE, { track: 1, title: "T" }, "Missing tag: artist"],
    ["several, in template order, each once", "%title% %artist% %title% %track%", { album: "x" }, "Missing tags: title, artist, track"],
    ["an empty text and a zero number are missing", "%title% %track%", { title: "  ", track: 0 }, "Missing tags: title, track"],
  ])("%s", (_label, template, t, error) => {
    expect(nameWith(template, track("/m/a.mp3", t))).toEqual({ name: null, error });
  });

  it("rows without tags carry why", () => {
    expect(nameWith("%title%", track("/m/a.mp3", null, { error: "File is not an audio file" }))).toEqual({
      name: null,
      error: "File is not an audio file",
    });
    expect(nameWith("%title%", track("/m/a.mp3", null, { read: false }))).toEqual({ name: null, error: "Tags not read yet" });
  });

  it.each([
    ["%titel% - %artist%", "Unknown placeholder %titel% in the template"],
    ["just text", "The template has no placeholders"],
    ["%ignore%", "Unknown placeholder %ignore% in the template"],
  ])("template %j is refused", (template, error) => {
    expect(renamePlan([], template)).toEqual({ ok: false, error });
  });

  it("orders only the checked rows that have a name, in list order", () => {
    const rows = [track("/m/1.mp3", { title: "One" }), track("/m/2.mp3", {}), track("/m/3.mp3", { title: "Three" })];
    const plan = renamePlan(rows, "%title%");
    if (!plan.ok) throw new Error(plan.error);
    expect(renameOrders(["/m/3.mp3", "/m/2.mp3", "/m/1.mp3"], plan.value)).toEqual([
      { original_path: "/m/3.mp3", new_name: "Three.mp3" },
      { original_path: "/m/1.mp3", new_name: "One.mp3" },
    ]);
  });

  it("names of its own", () => {
    expect(replaceIllegalChars("a/b\\c")).toBe("a_b_c");
    expect([extensionOf("a.b.c"), extensionOf(".hidden"), extensionOf("plain")]).toEqual([".c", "", ""]);
  });
});

describe("tags from file name, the live example", () => {
  it.each([
    ["%artist% - %title%", "/m/Nina Simone - Feeling Good.mp3", [["artist", "Nina Simone"], ["title", "Feeling Good"]]],
    ["%track% - %artist% - %title%", "/m/07 - A - B - C.flac", [["track", 7], ["artist", "A"], ["title", "B - C"]]],
    ["%track%. %title%", "/m/1. Intro.ogg", [["track", 1], ["title", "Intro"]]],
    ["[%year%] %album%", "/m/[1999] Album.m4a", [["year", 1999], ["album", "Album"]]],
    ["%ignore% - %title%", "/m/junk - Song.mp3", [["title", "Song"]]],
    ["%artist% - %title% (live)", "/m/A - B (live).mp3", [["artist", "A"], ["title", "B"]]],
    ["%artist% -%title%", "/m/A - .mp3", [["artist", "A"]]],
    ["%title%", "/m/.hidden", [["title", ".hidden"]]],
  ])("%s on %s", (template, path, expected) => {
    expect(tagsFromName(template, path)).toEqual({ ok: true, value: expected });
  });

  it.each([
    ["%artist% - %title%", "/m/NoDash.mp3", 'File name "NoDash" does not match the template'],
    ["Live: %title%", "/m/live: x.mp3", 'File name "live: x" does not match the template'],
    ["%artist% - %title% (live)", "/m/A - B.mp3", 'File name "A - B" does not match the template'],
    ["%track% - %title%", "/m/A1 - x.mp3", '"A1" is not a whole number for %track%'],
    ["%artist%%title%", "/m/x.mp3", "Placeholders %artist% and %title% need text between them in the template"],
    ["%title% - %title%", "/m/x.mp3", "Placeholder %title% appears more than once in the template"],
    ["%name% - %title%", "/m/x.mp3", "Unknown placeholder %name% in the template"],
    ["no placeholder", "/m/x.mp3", "The template has no placeholders"],
  ])("%s on %s fails", (template, path, error) => {
    expect(tagsFromName(template, path)).toEqual({ ok: false, error });
  });

  it("a repeated %ignore% is allowed", () => {
    expect(tagsFromName("%ignore% - %ignore% - %title%", "/m/a - b - T.mp3")).toEqual({ ok: true, value: [["title", "T"]] });
  });

  it("stems", () => {
    expect(["/a/b.c.mp3", "/a/noext", "/a/.dot", "/m/a\\x.flac"].map(fileStem)).toEqual(["b.c", "noext", ".dot", "a\\x"]);
  });
});

describe("placeholders of both templates", () => {
  // One rule for both fields: a placeholder is written in lower case; a
  // %word% in another letter case is an unknown placeholder, never text.
  it.each([
    ["%Artist% - %title%", "Unknown placeholder %Artist% in the template"],
    ["%artist% - %TITLE%", "Unknown placeholder %TITLE% in the template"],
    ["%Album_Artist% - %title%", "Unknown placeholder %Album_Artist% in the template"],
    ["%albumartist% - %title%", "Unknown placeholder %albumartist% in the template"],
    ["", "The template has no placeholders"],
  ])("%j is refused by both", (template, error) => {
    expect(renamePlan([], template)).toEqual({ ok: false, error });
    expect(parseNameTemplate(template)).toEqual({ ok: false, error });
  });

  it("lists what each field takes", () => {
    expect(placeholderList(RENAME_TEMPLATE_PLACEHOLDERS)).toBe(
      "%title% %artist% %album% %album_artist% %genre% %year% %track% %track_total% %disc% %comment% %composer%",
    );
    expect(placeholderList(NAME_TEMPLATE_PLACEHOLDERS)).toBe(`${placeholderList(RENAME_TEMPLATE_PLACEHOLDERS)} %ignore%`);
  });
});
