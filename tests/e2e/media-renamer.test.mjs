// The Media Renamer in the real window: a folder of real photos (two JPEGs
// taken in the same second, a HEIF) and a video, their EXIF dates written by
// exiv2 and the video's date its modification time; a template, the new
// names, the run with its progress and summary, the files on disk checked
// with exiftool, the History entry "Photo Rename", a template saved and
// loaded again after a restart, and the question on leaving the tab.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, pick, tempDir, text, waitFor, waitText } from "./lib/webdriver.mjs";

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

const column = (app, kind) =>
  app.exec("return Array.from(document.querySelectorAll(`[data-testid='media-cell-${arguments[0]}']`)).map((c) => c.textContent)", kind);
// Types into a React-controlled field.
const typeInto = (app, id, value) =>
  app.exec(
    `const el = document.querySelector("[data-testid='" + arguments[0] + "']");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    id,
    value,
  );
const rowPart = (path, part) => `[data-testid="media-row"][data-path="${path}"] [data-testid="${part}"]`;
const isDark = (app) => app.exec("return document.documentElement.classList.contains('dark')");
async function setDark(app, dark) {
  for (let i = 0; i < 3 && (await isDark(app)) !== dark; i++) {
    await app.click('[data-testid="footer-theme"]');
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.equal(await isDark(app), dark);
}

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
      const dsc = order.filter((n) => n.startsWith("DSC"));
      const expectedNew = order.map((n) => (n === dsc[1] ? `${stems[n]}_2` : stems[n]) + n.slice(n.lastIndexOf(".")));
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

      await typeInto(app, "template-field", "{date}_{lens}");
      await waitText(app, "template-error", "Unknown token {lens}.");
      assert.equal(await app.exec("return document.querySelector('[data-testid=rename-button]').disabled"), true);
      await typeInto(app, "template-field", "{year}{month}{day}-{model}-{n:3}");
      const counted = { "DSC_0001.JPG": "20210304-Canon EOS R5", "DSC_0002.JPG": "20210304-Canon EOS R5", "clip.mp4": "20200102-", "phone.heic": "20220708-iPhone 12" };
      const expectedCounted = order.map((n, i) => `${counted[n]}-${String(i + 1).padStart(3, "0")}${n.slice(n.lastIndexOf("."))}`);
      await waitFor(async () => JSON.stringify(await column(app, "new")) === JSON.stringify(expectedCounted), { what: "the counted names" });
      await typeInto(app, "template-field", "{date}_{time}");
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
      await typeInto(app, "save-macro-name", "Dated");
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
      await typeInto(app, "template-field", "{name}");
      await app.click('[data-testid="load-macro"]');
      await waitFor(() => app.exec("return document.querySelector('[data-testid=template-field]').value === '{date}_{time}'"), {
        what: "the saved template loaded",
      });
    } finally {
      await app.quit();
    }
  });
});
