// The System Renamer in the real window: a folder of 1,000 files loaded into
// an index session and paged, rows unchecked across pages and removed, the
// working-set switch to folders, and the details panel with a real JPEG and
// a text file. Picker answers go through the test build's hook.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, pick, setDark, tempDir, text, waitFor, waitText } from "./lib/webdriver.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

// A load has ended once its overlay is gone.
const loadEnded = (app) =>
  waitFor(() => app.exec("return !document.querySelector('[data-testid=load-overlay]')"), { ms: 15_000, what: "the load to end" });
// The check boxes of the rows drawn, in row order: [path, checked].
const checks = (app) =>
  app.exec(`return Array.from(document.querySelectorAll('[data-testid=grid-row]')).map((r) =>
    [r.getAttribute('data-path'), r.querySelector('[data-testid=grid-row-check]').checked]);`);
const rowPart = (path, part) => `[data-testid="grid-row"][data-path="${path}"] [data-testid="${part}"]`;
const windowSize = (app) => app.exec("return [innerWidth, innerHeight].join('x')");

function fixtures() {
  const root = tempDir("tessaly-sr-");
  const many = join(root, "many");
  mkdirSync(many);
  for (let i = 0; i < 1000; i++) writeFileSync(join(many, `file_${String(i).padStart(4, "0")}.txt`), `file ${i}\n`);
  const tree = join(root, "albums");
  for (const name of ["2019", "2020", "2021"]) mkdirSync(join(tree, name, "raw"), { recursive: true });
  const shots = join(root, "shots");
  mkdirSync(shots);
  const jpeg = join(shots, "holiday.JPG");
  execFileSync("convert", ["-size", "320x200", "gradient:skyblue-orange", jpeg], { timeout: 20_000 });
  const notes = join(shots, "notes.txt");
  writeFileSync(notes, "not a picture\n");
  const others = Array.from({ length: 30 }, (_, i) => {
    const p = join(shots, `IMG_${2000 + i}.txt`);
    writeFileSync(p, "x");
    return p;
  });
  return { many, tree, jpeg, notes, others };
}

describe("System Renamer", () => {
  test("loads, pages, unchecks across pages, removes, switches to folders and shows details", async () => {
    const fx = fixtures();
    const app = await driver.launch();
    try {
      await app.find('[data-testid="add-files-from-folders"]');
      await waitFor(() => app.exec("return !!document.querySelector('[data-testid=footer-theme]')"), { what: "the frame" });

      await pick(app, fx.many);
      await app.click('[data-testid="add-files-from-folders"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 1000 (files)");
      await loadEnded(app);
      await waitText(app, "page-text", "Page 1 of 5");
      assert.equal(await app.exec("return !!document.querySelector('[data-testid=pager]')"), true);

      // The page text changes before the new rows are drawn: wait for rows
      // that are not page 1's before clicking one.
      const page1 = await waitFor(async () => {
        const rows = await checks(app);
        return rows.length > 2 && rows;
      }, { what: "rows of page 1" });
      await app.click('[data-testid="pager-last"]');
      await waitText(app, "page-text", "Page 5 of 5");
      const page5 = await waitFor(async () => {
        const rows = await checks(app);
        return rows.length > 2 && !rows.some(([p]) => p === page1[0][0]) && rows;
      }, { what: "rows of page 5" });
      const [first, second] = page5.map(([p]) => p);
      await app.click(rowPart(first, "grid-row-check"));
      await app.click(rowPart(second, "grid-row-check"));

      await app.click('[data-testid="pager-first"]');
      await waitText(app, "page-text", "Page 1 of 5");
      assert.ok((await checks(app)).every(([, c]) => c), "page 1 keeps every row checked");
      await app.click('[data-testid="pager-last"]');
      await waitText(app, "page-text", "Page 5 of 5");
      const back = await waitFor(async () => {
        const rows = await checks(app);
        return rows.length > 2 && rows[0][0] === first && rows;
      }, { what: "page 5 again" });
      assert.deepEqual(back.slice(0, 3).map(([, c]) => c), [false, false, true]);
      assert.equal(await app.exec("return document.querySelector('[data-testid=grid-header-check]').checked"), false);

      await app.click('[data-testid="remove-selected"]');
      await waitText(app, "showing-text", "Showing 2 item(s) of 802 (files)");
      assert.deepEqual((await checks(app)).map(([p]) => p), [first, second]);

      await pick(app, [fx.tree]);
      await app.click('[data-testid="add-folders"]');
      await app.find('[data-testid="confirm-dialog"]');
      assert.equal(await app.exec("return document.getElementById('confirm-modal-title').textContent"), "Switch working set?");
      await app.click('[data-testid="confirm-dialog-confirm"]');
      // The tree's own folder, three years and three raw folders.
      await waitText(app, "showing-text", "Showing 7 item(s) of 7 (folders)");
      await loadEnded(app);

      await pick(app, [fx.jpeg, fx.notes, ...fx.others]);
      await app.click('[data-testid="add-files"]');
      await app.find('[data-testid="confirm-dialog"]');
      await app.click('[data-testid="confirm-dialog-confirm"]');
      await waitText(app, "showing-text", "Showing 32 item(s)");
      await loadEnded(app);

      await app.click(rowPart(fx.jpeg, "grid-cell-current"));
      await waitFor(() => app.exec("const i = document.querySelector('[data-testid=details-image]'); return !!i && i.complete && i.naturalWidth === 320"), {
        what: "the JPEG drawn in the details panel",
      });
      const size = statSync(fx.jpeg).size;
      assert.equal(await text(app, "detail-name"), "holiday.JPG");
      assert.equal(await text(app, "detail-directory"), join(fx.jpeg, ".."));
      assert.equal(await text(app, "detail-extension"), "JPG");
      assert.match(await text(app, "detail-size"), size < 1024 ? /^\d+ B$/ : /^\d+\.\d KB$/);
      const shownTime = await text(app, "detail-modified");
      const expectedTime = await app.exec("return new Date(arguments[0] * 1000).toLocaleString()", Math.floor(statSync(fx.jpeg).mtimeMs / 1000));
      assert.equal(shownTime, expectedTime);
      // The focused row is the one highlighted, and the highlight shows.
      const backgrounds = await app.exec(`return Array.from(document.querySelectorAll('[data-testid=grid-row]')).slice(0, 3)
        .map((r) => [r.dataset.focused, getComputedStyle(r).backgroundColor]);`);
      assert.deepEqual(backgrounds.map(([f]) => f), ["true", "false", "false"]);
      assert.notEqual(backgrounds[0][1], backgrounds[1][1]);

      await app.click(rowPart(fx.notes, "grid-cell-dir"));
      await waitText(app, "details-message", "Select an image file for preview.");
      await waitText(app, "detail-name", "notes.txt");
      assert.equal(await text(app, "detail-size"), "14 B");

      // Screenshots with rows and a picture, light and dark, maximised and at 1040 x 660.
      await app.click(rowPart(fx.jpeg, "grid-cell-current"));
      await waitFor(() => app.exec("const i = document.querySelector('[data-testid=details-image]'); return !!i && i.naturalWidth > 0"), { what: "the picture again" });
      const screenWidth = await app.exec("return screen.width");
      await waitFor(async () => (await app.exec("return innerWidth")) === screenWidth, { what: "the maximised window" });
      await setDark(app, false);
      await app.screenshot("system-renamer-light-maximised");
      await setDark(app, true);
      await app.screenshot("system-renamer-dark-maximised");
      assert.deepEqual(await app.invoke("plugin:window|toggle_maximize"), { ok: null });
      await waitFor(async () => (await windowSize(app)) === "1040x660", { what: "the 1040 x 660 window" });
      await app.screenshot("system-renamer-dark-1040x660");
      await setDark(app, false);
      await app.screenshot("system-renamer-light-1040x660");

      // The folder-scan defaults are saved through the real settings command.
      await app.click('[data-testid="file-load-settings"]');
      await app.click('[data-testid="folder-load-type-images"]');
      await app.click('[data-testid="folder-load-ext-mkv"]');
      await app.click('[data-testid="folder-load-recursive"]');
      await app.screenshot("system-renamer-defaults-dialog");
      await app.click('[data-testid="defaults-save"]');
      await waitText(app, "saved-note", "Saved");
      const stored = (await app.invoke("get_app_settings")).ok;
      assert.deepEqual(
        [stored.folder_load_recursive, stored.folder_load_categories, stored.folder_load_custom_extensions],
        [false, "images", "mkv"],
      );
    } finally {
      await app.quit();
    }
  });
});
