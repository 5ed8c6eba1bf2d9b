// The Media Renamer in the real window: a folder of real photos (two JPEGs
// taken in the same second, a HEIF) and a video, their EXIF dates written by
// exiv2 and the video's date its modification time; a template, the new
// names, the run with its progress and summary, the files on disk checked
// with exiftool, the History entry "Photo Rename", a template saved and
// loaded again after a restart, the question on leaving the tab, and a
// second Rename that changes nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, copyFileSync, mkdirSync, readFileSync, readdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, pick, setDark, tempDir, text, waitFor, waitText } from "./lib/webdriver.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

const run = (cmd, args) => execFileSync(cmd, args, { timeout: 30_000, stdio: ["ignore", "pipe", "pipe"] });

/** A 64 x 48 JPEG tagged by exiv2 (`sets`: "Key value"); HEIF made from it by heif-enc. */
function photo(dir, name, sets, heif = false) {
  const jpeg = join(dir, heif ? `${name}.source.jpg` : name);
  run("/usr/local/bin/convert", ["-size", "64x48", "xc:steelblue", jpeg]);
  run("/usr/bin/exiv2", [...sets.flatMap((s) => ["-M", `set ${s}`]), jpeg]);
  if (!heif) return jpeg;
  const out = join(dir, name);
  run("/usr/bin/heif-enc", ["-o", out, jpeg]);
  execFileSync("rm", [jpeg]);
  return out;
}

function fixtures() {
  const root = tempDir("tessaly-mr-");
  const shoot = join(root, "shoot");
  mkdirSync(shoot);
  photo(shoot, "DSC_0001.JPG", ["Exif.Photo.DateTimeOriginal 2021:03:04 10:20:30", "Exif.Image.Make Canon", "Exif.Image.Model Canon EOS R5"]);
  photo(shoot, "DSC_0002.JPG", ["Exif.Photo.DateTimeOriginal 2021:03:04 10:20:30", "Exif.Image.Make Canon", "Exif.Image.Model Canon EOS R5"]);
  photo(shoot, "phone.heic", ["Exif.Photo.DateTimeOriginal 2022:07:08 09:10:11", "Exif.Image.Make Apple", "Exif.Image.Model iPhone 12"], true);
  const clip = join(shoot, "clip.mp4");
  run("/usr/bin/ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-pix_fmt", "yuv420p", clip]);
  const clipTime = new Date(2020, 0, 2, 3, 4, 5);
  utimesSync(clip, clipTime, clipTime);
  writeFileSync(join(shoot, "notes.txt"), "not a photo\n");
  return { shoot };
}

/**
 * A folder of copies of one photo taken at 2021-05-06 07:08:09 (`D` its
 * template name), each carrying its own name after the picture's end
 * (`tail` reads it back), to tell the files apart on disk.
 */
function burst(prefix, names) {
  const root = tempDir(prefix);
  const folder = join(root, "photos");
  mkdirSync(folder);
  const base = photo(root, "base.jpg", ["Exif.Photo.DateTimeOriginal 2021:05:06 07:08:09", "Exif.Image.Make Canon", "Exif.Image.Model Canon EOS R5"]);
  for (const n of names) {
    copyFileSync(base, join(folder, n));
    appendFileSync(join(folder, n), `#${n}#`);
  }
  return { folder, tail: (file) => /#([^#]+)#$/.exec(readFileSync(file, "latin1"))?.[1] };
}
const D = "2021-05-06_07-08-09";

const column = (app, kind) =>
  app.exec("return Array.from(document.querySelectorAll(`[data-testid='media-cell-${arguments[0]}']`)).map((c) => c.textContent)", kind);
const rowPart = (path, part) => `[data-testid="media-row"][data-path="${path}"] [data-testid="${part}"]`;

const NEW_NAMES = ["2021-03-04_10-20-30.JPG", "2021-03-04_10-20-30_2.JPG", "2020-01-02_03-04-05.mp4", "2022-07-08_09-10-11.heic"];

describe("Media Renamer", () => {
  test("renames real photos and a video by their dates, records history, keeps a saved template across a restart", async () => {
    const fx = fixtures();
    const dataDir = tempDir("tessaly-mr-data-");
    let app = await driver.launch({ dataDir });
    try {
      await app.click('[data-testid="tab-media_renamer"]');
      await app.find('[data-testid="screen-media_renamer"]');

      await pick(app, fx.shoot);
      await app.click('[data-testid="add-folder"]');
      await waitText(app, "showing-text", "Showing 4 item(s) of 4");
      // The scan keeps the folder's own order: the expectations follow the list.
      const order = await column(app, "current");
      assert.deepEqual([...order].sort(), ["DSC_0001.JPG", "DSC_0002.JPG", "clip.mp4", "phone.heic"]);
      const stems = { "DSC_0001.JPG": "2021-03-04_10-20-30", "DSC_0002.JPG": "2021-03-04_10-20-30", "clip.mp4": "2020-01-02_03-04-05", "phone.heic": "2022-07-08_09-10-11" };
      // Repeats are numbered in the order date taken, then path.
      const expectedNew = order.map((n) => (n === "DSC_0002.JPG" ? `${stems[n]}_2` : stems[n]) + n.slice(n.lastIndexOf(".")));
      await waitFor(async () => !(await column(app, "new")).includes("…"), { what: "every date read" });
      const byName = (values) => Object.fromEntries(order.map((n, i) => [n, values[i]]));
      assert.deepEqual(byName(await column(app, "date")), {
        "DSC_0001.JPG": "2021-03-04 10:20:30",
        "DSC_0002.JPG": "2021-03-04 10:20:30",
        "clip.mp4": "2020-01-02 03:04:05file date",
        "phone.heic": "2022-07-08 09:10:11",
      });
      assert.deepEqual(byName(await column(app, "camera")), {
        "DSC_0001.JPG": "Canon EOS R5",
        "DSC_0002.JPG": "Canon EOS R5",
        "clip.mp4": "—",
        "phone.heic": "Apple iPhone 12",
      });
      assert.deepEqual(await column(app, "new"), expectedNew);
      assert.deepEqual([...expectedNew].sort(), [...NEW_NAMES].sort());

      await app.type('[data-testid="template-field"]', "{date}_{lens}");
      await waitText(app, "template-error", "Unknown token {lens}.");
      assert.equal(await app.exec("return document.querySelector('[data-testid=rename-button]').disabled"), true);
      await app.type('[data-testid="template-field"]', "{year}{month}{day}-{model}-{n:3}");
      // {n} follows the order date taken, then path; the video has no camera model and is left out.
      const counted = {
        "DSC_0001.JPG": "20210304-Canon EOS R5-002.JPG",
        "DSC_0002.JPG": "20210304-Canon EOS R5-003.JPG",
        "clip.mp4": "Missing: camera model",
        "phone.heic": "20220708-iPhone 12-004.heic",
      };
      const expectedCounted = order.map((n) => counted[n]);
      await waitFor(async () => JSON.stringify(await column(app, "new")) === JSON.stringify(expectedCounted), { what: "the counted names" });
      await app.type('[data-testid="template-field"]', "{date}_{time}");
      await waitFor(async () => JSON.stringify(await column(app, "new")) === JSON.stringify(expectedNew), { what: "the date names again" });

      // The details of a photo and of the video.
      const jpeg = join(fx.shoot, "DSC_0001.JPG");
      await app.click(rowPart(jpeg, "media-cell-current"));
      await waitFor(() => app.exec("const i = document.querySelector('[data-testid=details-image]'); return !!i && i.complete && i.naturalWidth === 64"), {
        what: "the JPEG drawn in the details panel",
      });
      assert.equal(await text(app, "detail-camera"), "Canon EOS R5");
      assert.equal(await text(app, "detail-dimensions"), "64 × 48");
      await app.click(rowPart(join(fx.shoot, "clip.mp4"), "media-cell-current"));
      await waitText(app, "details-message", "Video (preview not shown)");
      await app.click(rowPart(join(fx.shoot, "phone.heic"), "media-cell-current"));
      await waitText(app, "detail-camera", "Apple iPhone 12");
      await app.click(rowPart(jpeg, "media-cell-current"));

      await setDark(app, false);
      await app.screenshot("media-renamer-light");
      await setDark(app, true);
      await app.screenshot("media-renamer-dark");
      await setDark(app, false);

      // The run: progress seen, then the summary.
      await app.exec(`window.__progressSeen = [];
        new MutationObserver(() => {
          const t = document.querySelector('[data-testid=run-progress-text]');
          if (t && !window.__progressSeen.includes(t.textContent)) window.__progressSeen.push(t.textContent);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
      await app.click('[data-testid="rename-button"]');
      await app.find('[data-testid="rename-summary"]', 20_000);
      assert.equal(await text(app, "rename-summary-counts"), "Total: 4 | Success: 4 | Skipped: 0 | Failed: 0");
      const seen = await app.exec("return window.__progressSeen");
      assert.ok(seen.some((t) => /^(Reading dates|Renaming) \d+ \/ 4$/.test(t)), `progress shown: ${JSON.stringify(seen)}`);
      await app.screenshot("media-renamer-summary");
      assert.deepEqual(readdirSync(fx.shoot).sort(), [...NEW_NAMES, "notes.txt"].sort());
      // An independent reader finds the EXIF dates in the renamed files.
      const dates = JSON.parse(
        run("/usr/bin/exiftool", ["-j", "-DateTimeOriginal", ...["2021-03-04_10-20-30_2.JPG", "2022-07-08_09-10-11.heic"].map((n) => join(fx.shoot, n))]).toString(),
      ).map((t) => t.DateTimeOriginal);
      assert.deepEqual(dates, ["2021:03:04 10:20:30", "2022:07:08 09:10:11"]);
      await app.click('[data-testid="rename-summary-ok"]');
      await waitFor(async () => JSON.stringify(await column(app, "current")) === JSON.stringify(expectedNew), { what: "the rows' new names" });

      await app.click('[data-testid="footer-history"]');
      await waitText(app, "history-entry-label", "Photo Rename");
      assert.match(await text(app, "history-entry-counts"), /4/);
      await app.click('[data-testid="history-close"]');

      await app.click('[data-testid="save-template"]');
      await app.find('[data-testid="save-macro-dialog"]');
      await app.type('[data-testid="save-macro-name"]', "Dated");
      await app.click('[data-testid="save-macro-save"]');
      await waitFor(async () => (await text(app, "saved-templates")) === "Dated×", { what: "the saved template listed" });

      // Leaving with rows asks first; "Stay" keeps them.
      await app.click('[data-testid="tab-system_renamer"]');
      await app.find('[data-testid="switch-tab-dialog"]');
      assert.match(await text(app, "switch-tab-dialog"), /Switch tab\?/);
      await app.screenshot("media-renamer-leave-question");
      await app.click('[data-testid="switch-tab-stay"]');
      assert.deepEqual(await column(app, "current"), expectedNew);
      await app.click('[data-testid="tab-system_renamer"]');
      await app.click('[data-testid="switch-tab-confirm"]');
      await app.find('[data-testid="screen-system_renamer"]');
    } finally {
      await app.quit();
    }

    app = await driver.launch({ dataDir });
    try {
      await app.click('[data-testid="tab-media_renamer"]');
      await app.find('[data-testid="load-macro"]');
      assert.equal(await text(app, "showing-text"), "Showing 0 item(s)");
      await app.type('[data-testid="template-field"]', "{name}");
      await app.click('[data-testid="load-macro"]');
      await waitFor(() => app.exec("return document.querySelector('[data-testid=template-field]').value === '{date}_{time}'"), {
        what: "the saved template loaded",
      });
    } finally {
      await app.quit();
    }
  });

  // 201 photos of one second in one folder (two pages), one of them already
  // holding the name the others get, unticked: the header box, the count on
  // Rename, the names over the whole folder and the names taken on disk,
  // then the files on disk.
  test("a folder over two pages: the header box acts on every page, names follow the whole folder and the disk", async () => {
    const names = Array.from({ length: 200 }, (_, i) => `p${String(i).padStart(3, "0")}.jpg`);
    const { folder, tail } = burst("tessaly-mr-pages-", [...names, `${D}.jpg`]);
    const holder = join(folder, `${D}.jpg`);
    const button = () => app.exec("const b = document.querySelector('[data-testid=rename-button]'); return [b.textContent, b.disabled]");
    // The list draws only the rows in view: these scroll it through, top to
    // bottom, gathering every row of the page (path -> new name), or stop at
    // the row of `path`.
    const scrollList = (path) =>
      app.execAsync(
        `const list = document.querySelector("[data-testid=virtual-list]");
         const scroller = [list, ...list.querySelectorAll("*")].find((e) => e.scrollHeight > e.clientHeight + 1);
         const out = {};
         const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         const grab = () => {
           for (const r of document.querySelectorAll("[data-testid=media-row]")) out[r.dataset.path] = r.querySelector("[data-testid=media-cell-new]").textContent;
           return args[0] !== null && args[0] in out;
         };
         if (!scroller) { grab(); return out; }
         for (let top = 0; ; top += Math.max(1, scroller.clientHeight / 2)) {
           scroller.scrollTop = top;
           await frame();
           if (grab()) return out;
           if (top >= scroller.scrollHeight) break;
         }
         scroller.scrollTop = 0;
         await frame();
         return out;`,
        path ?? null,
      );
    const rowsShown = async () => Object.entries(await scrollList(null));
    const app = await driver.launch();
    try {
      await app.click('[data-testid="tab-media_renamer"]');
      await pick(app, folder);
      await app.click('[data-testid="add-folder"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 201");
      await waitFor(async () => (await text(app, "run-progress-text")) === null && !(await column(app, "new")).includes("…"), { ms: 30_000, what: "the folder's dates read" });
      // The file already holding the name keeps it: it is not in the batch.
      assert.deepEqual(await button(), ["Rename 200 files", false]);

      // The header box unticks every page.
      await app.click('[data-testid="list-header-check"]');
      assert.deepEqual(await button(), ["Rename 0 files", true]);
      await app.click('[data-testid="pager-next"]');
      await waitText(app, "page-text", "Page 2 of 2");
      assert.deepEqual(await column(app, "new"), ["—"]);
      await app.click('[data-testid="list-header-check"]');
      assert.deepEqual(await button(), ["Rename 200 files", false]);

      // Untick the file that holds the name, wherever it is listed.
      let holderPage = 2;
      if (!(await rowsShown()).some(([p]) => p === holder)) {
        holderPage = 1;
        await app.click('[data-testid="pager-prev"]');
        await waitText(app, "page-text", "Page 1 of 2");
      }
      await scrollList(holder);
      await app.click(`[data-testid="media-row"][data-path="${holder}"] [data-testid="media-row-check"]`);
      assert.deepEqual(await button(), ["Rename 200 files", false]);
      // In the order date taken, then path: p000 finds the name held and
      // takes _1, the next ones _2, _3, ... over both pages.
      const expected = (p) => `${D}_${Number(/p(\d+)\.jpg$/.exec(p)[1]) + 1}.jpg`;
      const shown = {};
      for (const page of [holderPage, 3 - holderPage]) {
        if (page !== holderPage) {
          await app.click(page === 2 ? '[data-testid="pager-next"]' : '[data-testid="pager-prev"]');
          await waitText(app, "page-text", `Page ${page} of 2`);
        }
        await waitFor(async () => (await rowsShown()).every(([p, n]) => p === holder || n === expected(p)), { ms: 20_000, what: `page ${page}'s numbered names` });
        for (const [p, n] of await rowsShown()) shown[p] = n;
      }
      assert.equal(Object.keys(shown).length, 201);
      assert.equal(shown[holder], "—");
      const numberedMarks = await app.exec("return document.querySelectorAll('[data-testid=media-cell-new][data-numbered=true]').length");
      assert.ok(numberedMarks > 0);
      await setDark(app, false);
      await app.screenshot("media-renamer-pages-light");
      await setDark(app, true);
      await app.screenshot("media-renamer-pages-dark");
      await setDark(app, false);

      await app.click('[data-testid="rename-button"]');
      await app.find('[data-testid="rename-summary"]', 30_000);
      assert.equal(await text(app, "rename-summary-counts"), "Total: 200 | Success: 200 | Skipped: 0 | Failed: 0");
      assert.equal(await text(app, "rename-summary-numbered"), "Numbered: 200 files, their names were taken.");
      await app.screenshot("media-renamer-pages-summary");
      // On disk: the holder untouched, every photo under the name its row showed.
      assert.equal(tail(holder), `${D}.jpg`);
      const onDisk = readdirSync(folder).sort();
      assert.equal(onDisk.length, 201);
      for (const n of names) assert.equal(tail(join(folder, expected(n))), n, `${expected(n)} holds ${n}`);
      const exif = JSON.parse(run("/usr/bin/exiftool", ["-j", "-DateTimeOriginal", join(folder, `${D}_200.jpg`)]).toString());
      assert.equal(exif[0].DateTimeOriginal, "2021:05:06 07:08:09");
      await app.click('[data-testid="rename-summary-ok"]');
    } finally {
      await app.quit();
    }
  });

  // Twelve photos of one second and a file already named so, in the batch:
  // the first run numbers the others past it; run again, in the order of the
  // new paths (_10 before _2), every row keeps its name.
  test("a second Rename changes nothing: the button is disabled and no file moves", async () => {
    const names = [...Array.from({ length: 12 }, (_, i) => `s${String(i).padStart(2, "0")}.jpg`), `${D}.jpg`];
    const { folder, tail } = burst("tessaly-mr-twice-", names);
    // Each file's name -> the name it had at first.
    const held = () => Object.fromEntries(readdirSync(folder).sort().map((n) => [n, tail(join(folder, n))]));
    const button = () => app.exec("const b = document.querySelector('[data-testid=rename-button]'); return [b.textContent, b.disabled]");
    const app = await driver.launch();
    try {
      await app.click('[data-testid="tab-media_renamer"]');
      await pick(app, folder);
      await app.click('[data-testid="add-folder"]');
      await waitText(app, "showing-text", "Showing 13 item(s) of 13");
      // The file already named so stays out of the batch.
      await waitFor(async () => JSON.stringify(await button()) === JSON.stringify(["Rename 12 files", false]), { ms: 20_000, what: "12 files to rename" });
      await app.click('[data-testid="rename-button"]');
      await app.find('[data-testid="rename-summary"]', 20_000);
      assert.equal(await text(app, "rename-summary-counts"), "Total: 12 | Success: 12 | Skipped: 0 | Failed: 0");
      await app.click('[data-testid="rename-summary-ok"]');
      const first = held();
      const expected = { [`${D}.jpg`]: `${D}.jpg` };
      names.slice(0, 12).forEach((n, i) => (expected[`${D}_${i + 1}.jpg`] = n));
      assert.deepEqual(first, expected);

      await waitFor(async () => JSON.stringify(await button()) === JSON.stringify(["Rename 0 files", true]), { ms: 20_000, what: "nothing left to rename" });
      assert.deepEqual(await column(app, "new"), await column(app, "current"));
      assert.equal(await app.exec("return document.querySelectorAll('[data-testid=media-cell-new][data-numbered=true]').length"), 0);
      await app.screenshot("media-renamer-second-rename");
      await app.click('[data-testid="rename-button"]');
      assert.equal(await app.exec("return !!document.querySelector('[data-testid=rename-summary]')"), false);
      assert.deepEqual(held(), first);
    } finally {
      await app.quit();
    }
  });

  test("+ Add Files leaves out a file that is not a photo, and a row lacking a value stays out of the run", async () => {
    const root = tempDir("tessaly-mr-add-");
    const withMake = photo(root, "IMG_1.JPG", ["Exif.Photo.DateTimeOriginal 2021:03:04 10:20:30", "Exif.Image.Make Canon", "Exif.Image.Model Canon EOS R5"]);
    const noMake = photo(root, "IMG_2.JPG", ["Exif.Photo.DateTimeOriginal 2021:03:04 11:00:00"]);
    const readme = join(root, "readme.txt");
    writeFileSync(readme, "notes\n");
    const app = await driver.launch();
    try {
      await app.click('[data-testid="tab-media_renamer"]');
      await pick(app, [withMake, readme, noMake]);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 2 item(s)");
      assert.equal(await text(app, "info-note"), "Left out 1 file that is not a photo or video: readme.txt");
      assert.deepEqual(await column(app, "current"), ["IMG_1.JPG", "IMG_2.JPG"]);
      await app.type('[data-testid="template-field"]', "{make}_{date}");
      await waitFor(async () => JSON.stringify(await column(app, "new")) === JSON.stringify(["Canon_2021-03-04.JPG", "Missing: camera make"]), {
        what: "the names and the missing make",
      });
      assert.equal(await text(app, "rename-button"), "Rename 1 file");
      await app.screenshot("media-renamer-missing-light");
      await app.click('[data-testid="rename-button"]');
      await app.find('[data-testid="rename-summary"]', 20_000);
      assert.equal(await text(app, "rename-summary-counts"), "Total: 1 | Success: 1 | Skipped: 0 | Failed: 0");
      assert.deepEqual(readdirSync(root).sort(), ["Canon_2021-03-04.JPG", "IMG_2.JPG", "readme.txt"]);
      await app.click('[data-testid="rename-summary-ok"]');
    } finally {
      await app.quit();
    }
  });
});
