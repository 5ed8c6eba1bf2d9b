// The Music Fixer in the real window: an iTunes XML library found under the
// test's home folder brings in real MP3, FLAC, M4A and Ogg files made here
// with ffmpeg; a tag edited in the panel, a cover set, tags cleared, tags
// filled from file names and files renamed from their tags, each checked on
// disk with mutagen; the run in the History dialog; a track played; leaving
// and coming back empties the list; a folder holding a track with a 250 MB
// title reads at once, that row with its size error. Screenshots light and
// dark.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { Driver, pick, setDark, tempDir, text, waitFor, windowAt } from "./lib/webdriver.mjs";

// find_itunes_library_xml looks under $HOME; the app inherits the driver's
// environment, so the driver starts with the test's home folder.
const home = tempDir("tessaly-mf-home-");
const realHome = process.env.HOME;
let driver;
before(async () => {
  process.env.HOME = home;
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
  process.env.HOME = realHome;
});

const FORMATS = [
  // [file name, ffmpeg codec arguments, tags]
  ["01 - Alpha Band - First Song.mp3", ["-c:a", "libmp3lame", "-id3v2_version", "3"], { title: "First", artist: "Alpha Band", album: "Tests", track: "1", date: "2001" }],
  ["02 - Beta Band - Second Song.flac", ["-c:a", "flac"], { title: "Second", artist: "Beta Band", album: "Tests", track: "2", date: "2002" }],
  ["03 - Gamma Band - Third Song.m4a", ["-c:a", "aac"], { title: "Third", artist: "Gamma Band", album: "Tests", track: "3", date: "2003" }],
  ["04 - Delta Band - Fourth Song.ogg", ["-c:a", "libvorbis"], { title: "Fourth", artist: "Delta Band", album: "Tests", track: "4", date: "2004" }],
];

function makeTrack(path, codec, tags) {
  const meta = Object.entries(tags).flatMap(([k, v]) => ["-metadata", `${k}=${v}`]);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", ...codec, ...meta, path], {
    timeout: 30_000,
  });
}

function itunesXml(paths) {
  const tracks = paths
    .map(
      (p, i) => `    <key>${100 + i}</key>
    <dict>
      <key>Track ID</key><integer>${100 + i}</integer>
      <key>Location</key><string>${pathToFileURL(p).href.replace("file:///", "file://localhost/")}</string>
    </dict>`,
    )
    .join("\n");
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Major Version</key><integer>1</integer>
  <key>Tracks</key>
  <dict>
${tracks}
  </dict>
</dict>
</plist>
`;
}

function fixtures() {
  const music = join(home, "Music", "My Albums");
  mkdirSync(music, { recursive: true });
  const paths = FORMATS.map(([name, codec, tags]) => {
    const p = join(music, name);
    makeTrack(p, codec, tags);
    return p;
  });
  const itunes = join(home, "Music", "iTunes");
  mkdirSync(itunes, { recursive: true });
  writeFileSync(join(itunes, "iTunes Music Library.xml"), itunesXml([...paths, join(music, "gone.mp3")]));
  const cover = join(tempDir("tessaly-mf-cover-"), "cover.png");
  execFileSync("convert", ["-size", "120x90", "gradient:gold-purple", cover], { timeout: 20_000 });
  return { music, paths, cover };
}

// Tags as mutagen reads them (easy keys), and the number of pictures.
function onDisk(path) {
  const script = `
import json, sys, mutagen
f = mutagen.File(sys.argv[1], easy=True)
tags = {k: list(v) for k, v in (f.tags or {}).items()} if f.tags is not None else {}
raw = mutagen.File(sys.argv[1])
pics = 0
if hasattr(raw, "pictures"): pics = len(raw.pictures)
elif raw.tags is not None and hasattr(raw.tags, "getall"): pics = len(raw.tags.getall("APIC"))
elif raw.tags is not None and "covr" in raw.tags: pics = len(raw.tags["covr"])
elif raw.tags is not None and "metadata_block_picture" in raw.tags: pics = len(raw.tags["metadata_block_picture"])
print(json.dumps({"tags": tags, "pictures": pics}))
`;
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, path], { encoding: "utf8" }));
}
const tagOf = (path, key) => onDisk(path).tags[key]?.[0] ?? null;

const rowSel = (path) => `[data-testid="mf-row"][data-path="${path.replace(/"/g, '\\"')}"]`;
const cellText = (app, path, cell) =>
  app.exec("const r = document.querySelector(arguments[0]); const c = r && r.querySelector(`[data-testid='mf-cell-${arguments[1]}']`); return c && c.textContent;", rowSel(path), cell);
const rowPaths = (app) => app.exec("return Array.from(document.querySelectorAll('[data-testid=mf-row]')).map((r) => r.getAttribute('data-path'))");
/**
 * Checks exactly the rows of `paths`, each box clicked as a user clicks it
 * and the page's tick waited for before the next (a box clicked by script
 * was at times not kept by the page's controlled box).
 */
async function checkOnly(app, paths) {
  const rows = await app.exec(
    "return Array.from(document.querySelectorAll('[data-testid=mf-row]')).map((r) => [r.getAttribute('data-path'), r.querySelector('[data-testid=mf-row-check]').checked])",
  );
  const want = new Set(paths);
  for (const [path, checked] of rows) {
    if (checked === want.has(path)) continue;
    const box = `[data-testid="mf-row"][data-path="${path}"] [data-testid="mf-row-check"]`;
    await app.click(box);
    await waitFor(() => app.exec("return document.querySelector(arguments[0]).checked === arguments[1]", box, !checked), { what: `${path} ${checked ? "unchecked" : "checked"}` });
  }
  await waitFor(async () => (await text(app, "mf-counts"))?.endsWith(`${paths.length} checked`), { what: `${paths.length} checked` });
}
/** Opens the Music Fixer and adds `paths` with "+ Add Files", until `last`'s title `title` shows. */
async function addTracks(app, paths, last, title) {
  await app.click('[data-testid="tab-music_fixer"]');
  await pick(app, paths);
  await app.click('[data-testid="mf-add-files"]');
  await waitFor(async () => (await cellText(app, last, "title")) === title, { ms: 20_000, what: "the tags" });
}
const waitResult = (app, line) => waitFor(async () => (await text(app, "mf-result"))?.startsWith(line) && !(await text(app, "mf-reading")), { ms: 20_000, what: `result "${line}"` });

describe("Music Fixer", () => {
  test("templates: a placeholder in another letter case is refused in both fields, nothing written or renamed; a right one works; the form at 1366 x 768", async () => {
    const dir = tempDir("tessaly-mf-case-");
    const one = join(dir, "Alpha - Song One.mp3");
    const two = join(dir, "Beta - Song Two.mp3");
    makeTrack(one, ["-c:a", "libmp3lame", "-id3v2_version", "3"], { title: "First", artist: "Old" });
    makeTrack(two, ["-c:a", "libmp3lame", "-id3v2_version", "3"], { title: "Second", artist: "Old" });
    const app = await driver.launch();
    try {
      await addTracks(app, [one, two], two, "Second");
      const disabled = (id) => app.exec("return document.querySelector(`[data-testid='${arguments[0]}']`).disabled", id);

      // Tags from file name: the mistakes that stop Rename stop Apply too.
      for (const [template, error] of [
        ["%Artist% - %title%", "Unknown placeholder %Artist% in the template"],
        ["%artist%%title%", "Placeholders %artist% and %title% need text between them in the template"],
        ["", "The template has no placeholders"],
      ]) {
        await app.type('[data-testid="mf-tag-template"]', template);
        await waitFor(async () => (await text(app, "mf-tag-error")) === error, { what: `"${error}"` });
        assert.equal(await disabled("mf-apply-tags"), true, `Apply with ${JSON.stringify(template)}`);
        await app.click('[data-testid="mf-apply-tags"]');
      }
      assert.equal(await text(app, "mf-result"), null, "nothing was applied");
      assert.deepEqual([tagOf(one, "artist"), tagOf(one, "title"), tagOf(two, "artist")], ["Old", "First", "Old"]);
      assert.match(await text(app, "mf-tag-template-placeholders"), /^Placeholders: %title% %artist% .*%ignore%$/);

      // Rename from tags refuses the same placeholder.
      await app.type('[data-testid="mf-rename-template"]', "%Artist% - %title%");
      await waitFor(async () => (await text(app, "mf-rename-error")) === "Unknown placeholder %Artist% in the template", { what: "the rename error" });
      assert.equal(await disabled("mf-rename"), true);
      assert.match(await text(app, "mf-rename-template-placeholders"), /^Placeholders: %title% .*%composer%$/);
      assert.deepEqual(readdirSync(dir).sort(), ["Alpha - Song One.mp3", "Beta - Song Two.mp3"]);

      // The right placeholders: tags from the names, then names from the tags.
      await app.type('[data-testid="mf-tag-template"]', "%artist% - %title%");
      await waitFor(async () => (await disabled("mf-apply-tags")) === false, { what: "Apply enabled" });
      await app.click('[data-testid="mf-apply-tags"]');
      await waitResult(app, "Tags from file name: 2 done, 0 failed");
      assert.deepEqual([tagOf(one, "artist"), tagOf(one, "title"), tagOf(two, "artist")], ["Alpha", "Song One", "Beta"]);
      await app.type('[data-testid="mf-rename-template"]', "%title% (%artist%)");
      await waitFor(async () => (await cellText(app, one, "new")) === "Song One (Alpha).mp3", { what: "the new name" });
      await app.click('[data-testid="mf-rename"]');
      await app.find('[data-testid="rename-summary"]', 20_000);
      assert.equal(await text(app, "rename-summary-counts"), "Total: 2 | Success: 2 | Skipped: 0 | Failed: 0");
      await app.click('[data-testid="rename-summary-ok"]');
      assert.deepEqual(readdirSync(dir).sort(), ["Song One (Alpha).mp3", "Song Two (Beta).mp3"]);
      assert.equal(tagOf(join(dir, "Song Two (Beta).mp3"), "title"), "Song Two");

      // At 1366 x 768 the form scrolls and "Save tags" stays in sight.
      const renamed = join(dir, "Song One (Alpha).mp3");
      await app.click(rowSel(renamed));
      await app.find('[data-testid="mf-save-tags"]');
      await windowAt(app, 1366, 768);
      const reach = () =>
        app.exec(`const b = document.querySelector('[data-testid=mf-save-tags]').getBoundingClientRect();
          const s = document.querySelector('[data-testid=mf-panel-scroll]');
          return { bottom: b.bottom, top: b.top, height: innerHeight, scrolls: s.scrollHeight > s.clientHeight };`);
      const placed = await reach();
      assert.ok(placed.top >= 0 && placed.bottom <= placed.height, `Save tags inside the window: ${JSON.stringify(placed)}`);
      assert.ok(placed.scrolls, "the form scrolls at this height");
      await app.exec("const s = document.querySelector('[data-testid=mf-panel-scroll]'); s.scrollTop = s.scrollHeight; return null;");
      assert.deepEqual(await reach(), placed, "the button does not move with the form");
      await app.type('[data-testid="mf-tag-template"]', "%track% - %artist% - %title%");
      await setDark(app, false);
      await app.screenshot("music-fixer-1366x768-light");
      await setDark(app, true);
      await app.screenshot("music-fixer-1366x768-dark");
      await setDark(app, false);
    } finally {
      await app.quit();
    }
  });

  test("a second Rename from tags changes nothing: two tracks of one name stay as the first run named them", async () => {
    const dir = tempDir("tessaly-mf-twice-");
    const one = join(dir, "a.mp3");
    const two = join(dir, "b.mp3");
    for (const p of [one, two]) makeTrack(p, ["-c:a", "libmp3lame", "-id3v2_version", "3"], { title: "One", artist: "Ann", album: p });
    const app = await driver.launch();
    try {
      await addTracks(app, [one, two], two, "One");
      await app.type('[data-testid="mf-rename-template"]', "%artist% - %title%");
      await waitFor(async () => (await cellText(app, two, "new")) === "Ann - One_2.mp3", { what: "the repeat numbered" });
      await app.click('[data-testid="mf-rename"]');
      await app.find('[data-testid="rename-summary"]', 20_000);
      assert.equal(await text(app, "rename-summary-counts"), "Total: 2 | Success: 2 | Skipped: 0 | Failed: 0");
      await app.click('[data-testid="rename-summary-ok"]');
      const first = join(dir, "Ann - One.mp3");
      const second = join(dir, "Ann - One_2.mp3");
      // Which file went where, read by mutagen from the album tag each carries.
      const held = () => Object.fromEntries(readdirSync(dir).sort().map((n) => [n, tagOf(join(dir, n), "album")]));
      const after = held();
      assert.deepEqual(after, { "Ann - One.mp3": one, "Ann - One_2.mp3": two });

      // Back in the list at their new names: each row keeps its own, Rename is disabled.
      const disabled = () => app.exec("return document.querySelector('[data-testid=mf-rename]').disabled");
      await waitFor(async () => (await disabled()) && (await cellText(app, second, "new")) === "Ann - One_2.mp3", { what: "Rename disabled, the names kept" });
      assert.equal(await cellText(app, first, "new"), "Ann - One.mp3");
      assert.equal(await app.exec("return document.querySelectorAll('[data-testid=mf-cell-new][data-numbered=true]').length"), 0);
      await app.screenshot("music-fixer-second-rename");
      await app.click('[data-testid="mf-rename"]');
      assert.equal(await app.exec("return !!document.querySelector('[data-testid=rename-summary]')"), false);
      assert.deepEqual(held(), after);
    } finally {
      await app.quit();
    }
  });

  test("imports an iTunes library and fixes tags, covers and names of real files", async () => {
    const fx = fixtures();
    const [mp3, flac, m4a, ogg] = fx.paths;
    const app = await driver.launch();
    try {
      await app.click('[data-testid="tab-music_fixer"]');
      await app.click('[data-testid="mf-import-itunes"]');
      await waitFor(async () => (await cellText(app, ogg, "title")) === "Fourth", { ms: 20_000, what: "tags of the library's tracks" });
      assert.deepEqual(await rowPaths(app), fx.paths, "the library's existing tracks, in library order");
      assert.deepEqual(
        await Promise.all(["title", "artist", "album", "track", "year"].map((c) => cellText(app, flac, c))),
        ["Second", "Beta Band", "Tests", "2", "2002"],
      );

      // Edit a tag in the panel.
      await app.click(rowSel(mp3));
      await waitFor(async () => (await app.exec("return document.querySelector('[data-testid=mf-field-title]').value")) === "First", { what: "the form" });
      await app.type('[data-testid="mf-field-title"]', "First (edited)");
      await app.click('[data-testid="mf-save-tags"]');
      await waitFor(async () => (await cellText(app, mp3, "title")) === "First (edited)", { what: "the row read again" });
      assert.equal(tagOf(mp3, "title"), "First (edited)");
      assert.equal(tagOf(mp3, "artist"), "Alpha Band", "fields not edited stay");

      // Set a cover on the FLAC file and see it in the panel.
      await checkOnly(app, [flac]);
      await pick(app, fx.cover);
      await app.click('[data-testid="mf-set-cover"]');
      await waitResult(app, "Set cover: 1 done, 0 failed");
      assert.equal(onDisk(flac).pictures, 1);
      assert.equal(onDisk(mp3).pictures, 0);
      await app.click(rowSel(flac));
      await waitFor(() => app.exec("const i = document.querySelector('[data-testid=mf-art-img]'); return !!i && i.complete && i.naturalWidth === 120;"), { what: "the cover in the panel" });
      assert.match(await text(app, "mf-art-size"), /^120 × 90 px, /);

      // Clear the Ogg file's tags after the question.
      await checkOnly(app, [ogg]);
      await app.click('[data-testid="mf-clear-tags"]');
      await app.find('[data-testid="confirm-dialog"]');
      assert.match(await text(app, "confirm-dialog"), /^Clear tags\?/);
      await app.click('[data-testid="confirm-dialog-confirm"]');
      await waitResult(app, "Clear tags: 1 done, 0 failed");
      assert.deepEqual(onDisk(ogg).tags, {});
      assert.equal(await cellText(app, ogg, "title"), "");

      // Fill the Ogg and M4A files' tags from their names.
      await checkOnly(app, [ogg, m4a]);
      await app.type('[data-testid="mf-tag-template"]', "%track% - %artist% - %title%");
      await app.click(rowSel(ogg));
      await waitFor(async () => (await text(app, "mf-tag-example")) === "04 - Delta Band - Fourth Song.ogg → track: 4 · artist: Delta Band · title: Fourth Song", { what: "the live example" });
      await app.click('[data-testid="mf-apply-tags"]');
      await waitResult(app, "Tags from file name: 2 done, 0 failed");
      assert.deepEqual([tagOf(ogg, "title"), tagOf(ogg, "artist"), tagOf(ogg, "tracknumber")], ["Fourth Song", "Delta Band", "4"]);
      assert.equal(tagOf(m4a, "title"), "Third Song");
      assert.equal(await cellText(app, m4a, "title"), "Third Song");

      // Screenshots with rows, a cover and the panel, light and dark.
      await app.click(rowSel(flac));
      await waitFor(() => app.exec("return !!document.querySelector('[data-testid=mf-art-img]')"), { what: "cover" });
      await app.exec("document.querySelector('[data-testid=mf-art-img]').scrollIntoView({ block: 'end' }); return null;");
      await setDark(app, false);
      await app.screenshot("music-fixer-light");
      await setDark(app, true);
      await app.screenshot("music-fixer-dark");
      await setDark(app, false);

      // Play a track: the player's time moves.
      await app.execAsync("const a = document.querySelector('[data-testid=mf-player]'); a.muted = true; await a.play();");
      await waitFor(() => app.exec("return document.querySelector('[data-testid=mf-player]').currentTime > 0"), { ms: 10_000, what: "playback" });
      await app.exec("document.querySelector('[data-testid=mf-player]').pause(); return null;");

      // Rename every file from its tags: the Ogg lost its year but has what the template needs.
      await checkOnly(app, fx.paths);
      await app.type('[data-testid="mf-rename-template"]', "%track% - %artist% - %title%");
      assert.equal(await cellText(app, mp3, "new"), "01 - Alpha Band - First (edited).mp3");
      await app.click('[data-testid="mf-rename"]');
      await app.find('[data-testid="rename-summary"]', 20_000);
      assert.match(await text(app, "rename-summary"), /^Music rename completed/);
      // The M4A and Ogg files already carry the names their tags give: left out.
      assert.equal(await text(app, "rename-summary-counts"), "Total: 2 | Success: 2 | Skipped: 0 | Failed: 0");
      await app.screenshot("music-fixer-summary");
      await app.click('[data-testid="rename-summary-ok"]');
      const expected = [
        "01 - Alpha Band - First (edited).mp3",
        "02 - Beta Band - Second.flac",
        "03 - Gamma Band - Third Song.m4a",
        "04 - Delta Band - Fourth Song.ogg",
      ];
      assert.deepEqual(readdirSync(fx.music).sort(), expected);
      assert.deepEqual(await rowPaths(app), expected.map((n) => join(fx.music, n)));
      assert.equal(tagOf(join(fx.music, expected[1]), "title"), "Second", "tags travel with the file");
      assert.ok(!existsSync(mp3));

      await app.click('[data-testid="footer-history"]');
      await waitFor(
        () => app.exec("return Array.from(document.querySelectorAll('[data-testid=history-entry-label]')).map((e) => e.textContent).includes('Music Fixer rename')"),
        { what: "the run in the History dialog" },
      );
      await app.click('[data-testid="history-close"]');

      // Leaving asks nothing; coming back shows an empty list.
      await app.click('[data-testid="tab-system_renamer"]');
      await app.find('[data-testid="screen-system_renamer"]');
      assert.equal(await app.exec("return !!document.querySelector('[data-testid=switch-tab-confirm]')"), false);
      await app.click('[data-testid="tab-music_fixer"]');
      await app.find('[data-testid="mf-empty"]');
      assert.equal(await text(app, "mf-counts"), "0 tracks, 0 checked");
    } finally {
      await app.quit();
    }
  });

  test("+ Add Folder with a 250 MB title in one track: that row shows the size error, long tags come cut, the other track reads, all at once", async () => {
    const dir = tempDir("tessaly-mf-huge-");
    const audio = join(tempDir("tessaly-mf-audio-"), "audio.mp3");
    makeTrack(audio, ["-c:a", "libmp3lame", "-id3v2_version", "0"], {});
    const small = join(dir, "small.mp3");
    makeTrack(small, ["-c:a", "libmp3lame", "-id3v2_version", "3"], { title: "Small" });
    const huge = join(dir, "huge.mp3");
    const long = join(dir, "long.mp3");
    // ID3v2.4 tags in front of the untagged audio: a 250 MB title; a 40 KB title.
    const script = `
import sys
def ss(n): return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
def tagged(path, title):
    body = b"\\x03" + title
    frame = b"TIT2" + ss(len(body)) + b"\\0\\0" + body
    with open(path, "wb") as f:
        f.write(b"ID3\\x04\\0\\0" + ss(len(frame)) + frame + open(sys.argv[1], "rb").read())
tagged(sys.argv[2], b"t" * 250_000_000)
tagged(sys.argv[3], b"l" * 40_000)
`;
    execFileSync("/usr/bin/python3", ["-c", script, audio, huge, long], { timeout: 60_000 });
    const app = await driver.launch();
    try {
      await app.click('[data-testid="tab-music_fixer"]');
      await pick(app, dir);
      await app.click('[data-testid="mf-add-folder"]');
      await waitFor(async () => (await cellText(app, small, "title")) === "Small" && !(await text(app, "mf-reading")), {
        ms: 20_000,
        what: "the folder's tags",
      });
      assert.equal(await cellText(app, huge, "error"), "The file's tags take more than 64 MiB; they are not read");
      assert.equal(await cellText(app, long, "title"), "l".repeat(16 * 1024) + "\u2026");
      assert.equal(await text(app, "mf-counts"), "3 tracks, 3 checked");
    } finally {
      await app.quit();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
