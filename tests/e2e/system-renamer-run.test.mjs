// The System Renamer's main road in the real window, on real files: rules
// composed in the builder, the new names in the grid, a row unchecked,
// Rename with its progress bar, the summary, the files renamed on disk, the
// History dialog and the reload, in list mode and in index mode (1,000
// files); a second Rename after the reload, which changes nothing; a prefix with a slash; "Skip File" against a real collision; a
// merge that ticks every row; "Clear List" during a run; and macros that
// outlive a restart. Picker answers go through the test build's
// hook.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, pick, tempDir, text, waitFor, waitText } from "./lib/webdriver.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

const rowPart = (path, part) => `[data-testid="grid-row"][data-path="${path}"] [data-testid="${part}"]`;
// The rows drawn: [current name, new name, checked].
const gridRows = (app) =>
  app.exec(`return Array.from(document.querySelectorAll('[data-testid=grid-row]')).map((r) => [
    r.querySelector('[data-testid=grid-cell-current]').textContent,
    r.querySelector('[data-testid=grid-cell-new]').textContent,
    r.querySelector('[data-testid=grid-row-check]').checked]);`);
const waitRows = (app, probe, what) =>
  waitFor(async () => {
    const rows = await gridRows(app);
    return probe(rows) && rows;
  }, { what });
const appliedRules = (app) =>
  app.exec("return Array.from(document.querySelectorAll('[data-testid=applied-rule]')).map((r) => r.firstChild.textContent)");
// A load has ended once its overlay is gone.
const loadEnded = (app) =>
  waitFor(() => app.exec("return !document.querySelector('[data-testid=load-overlay]')"), { ms: 30_000, what: "the load to end" });
// A row's check box: the grid may still be settling its rows right after a
// load, when WebDriver finds the box not yet interactable.
async function tick(app, path) {
  for (let i = 0; ; i++) {
    try {
      return await app.click(rowPart(path, "grid-row-check"));
    } catch (e) {
      if (i === 30 || !/not interactable/.test(String(e))) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}
const disabled = (app, id) => app.exec("return document.querySelector(`[data-testid='${arguments[0]}']`).disabled", id);


// Every row of the page on show, [path, new name, checked], the list
// scrolled from top to bottom (only the rows in view are drawn): at each
// step the rows are read once those drawn cover the view (each row's box
// stands at its index times the row height).
const allPageRows = (app) =>
  app.execAsync(`const grid = document.querySelector('[data-testid=grid]');
    const scroller = Array.from(grid.querySelectorAll('*')).find((e) => /auto|scroll/.test(getComputedStyle(e).overflowY));
    const rows = new Map();
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const drawn = () => Array.from(document.querySelectorAll('[data-testid=grid-row]'));
    const covered = () => {
      const boxes = drawn().map((r) => r.parentElement);
      if (boxes.length === 0) return false;
      const tops = boxes.map((b) => parseFloat(b.style.top));
      const bottom = Math.min(scroller.scrollTop + scroller.clientHeight, scroller.scrollHeight) - 1;
      return Math.min(...tops) <= scroller.scrollTop && Math.max(...tops) + parseFloat(boxes[0].style.height) >= bottom;
    };
    for (let top = 0; ; top += Math.max(1, Math.floor(scroller.clientHeight / 2))) {
      scroller.scrollTop = top;
      for (let i = 0; i < 100 && !covered(); i++) await frame();
      await frame();
      for (const r of drawn())
        rows.set(r.getAttribute('data-path'), [r.getAttribute('data-path'), r.querySelector('[data-testid=grid-cell-new]').textContent,
          r.querySelector('[data-testid=grid-row-check]').checked]);
      if (top + scroller.clientHeight >= scroller.scrollHeight) break;
    }
    scroller.scrollTop = 0;
    await frame();
    return Array.from(rows.values());`);
// Each file's first name is its content: the final name of every file in
// `dir`, by the path it had.
const finalNames = (dir) => new Map(readdirSync(dir).map((n) => [join(dir, readFileSync(join(dir, n), "utf8")), n]));
const fileName = (path) => path.slice(path.lastIndexOf("/") + 1);

// Adds a rule through the builder; each step waits until the page shows it,
// and the form is checked whole just before "+ Add Rule" is pressed.
async function addRule(app, typeId, fields = {}) {
  const before = (await appliedRules(app)).length;
  const form = () =>
    app.exec(
      `return [document.querySelector('[data-testid=rule-type]').value,
        ...Object.keys(arguments[0]).map((key) => document.querySelector('[data-testid="rule-field-' + key + '"]')?.value)]`,
      fields,
    );
  const wanted = JSON.stringify([typeId, ...Object.values(fields)]);
  await app.choose('[data-testid="rule-type"]', typeId);
  for (const [key, value] of Object.entries(fields)) await app.type(`[data-testid="rule-field-${key}"]`, value);
  await waitFor(async () => JSON.stringify(await form()) === wanted, { what: `the ${typeId} form filled in` });
  await app.click('[data-testid="rule-add"]');
  await waitFor(async () => (await appliedRules(app)).length === before + 1, { what: `${typeId} among the applied rules` });
}

// Records every width the progress bar takes until the summary opens.
const watchProgress = (app) =>
  app.exec(`window.__barWidths = [];
    const seen = () => {
      const bar = document.querySelector('[data-testid=rename-progress-bar]');
      if (bar) { const w = bar.style.width; if (window.__barWidths.at(-1) !== w) window.__barWidths.push(w); }
    };
    window.__barObserver = new MutationObserver(seen);
    window.__barObserver.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
    return null;`);
const progressWidths = (app) => app.exec("window.__barObserver.disconnect(); return window.__barWidths;");

const openAppReady = async (dataDir) => {
  const app = await driver.launch(dataDir ? { dataDir } : undefined);
  await app.find('[data-testid="add-files"]');
  await waitFor(() => app.exec("return !!document.querySelector('[data-testid=footer-theme]')"), { what: "the frame" });
  return app;
};

async function historyCounts(app) {
  await app.click('[data-testid="footer-history"]');
  const entries = await waitFor(
    async () => {
      const shown = await app.exec(`return Array.from(document.querySelectorAll('[data-testid=history-entry]')).map((e) =>
        [e.querySelector('[data-testid=history-entry-label]').textContent, e.querySelector('[data-testid=history-entry-counts]').textContent]);`);
      return shown.length > 0 && shown;
    },
    { what: "the History dialog's entries" },
  );
  await app.click('[data-testid="history-close"]');
  return entries;
}

describe("System Renamer run", () => {
  test("list mode: preview, uncheck, rename, summary, files on disk, history, reload", async () => {
    const dir = tempDir("tessaly-run-list-");
    const names = ["alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "epsilon.txt"];
    for (const n of names) writeFileSync(join(dir, n), n);
    const app = await openAppReady();
    try {
      await pick(app, names.map((n) => join(dir, n)));
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 5 item(s)");
      assert.equal(await disabled(app, "rename-button"), true);

      await addRule(app, "prefix", { prefix_string: "new_" });
      await addRule(app, "numbering");
      await waitRows(app, (r) => r[4]?.[1] === "new_epsilon-5.txt", "the new names");
      await app.click(rowPart(join(dir, "beta.txt"), "grid-row-check"));
      const rows = await waitRows(app, (r) => r[1][1] === "beta.txt" && r[2][1] === "new_gamma-2.txt", "beta unchecked");
      assert.deepEqual(rows, [
        ["alpha.txt", "new_alpha-1.txt", true],
        ["beta.txt", "beta.txt", false],
        ["gamma.txt", "new_gamma-2.txt", true],
        ["delta.txt", "new_delta-3.txt", true],
        ["epsilon.txt", "new_epsilon-4.txt", true],
      ]);
      await app.screenshot("system-renamer-run-preview");

      await watchProgress(app);
      await app.click('[data-testid="rename-button"]');
      await waitText(app, "rename-summary-counts", "Total: 4 | Success: 4 | Skipped: 0 | Failed: 0");
      const widths = await progressWidths(app);
      assert.ok(widths.length >= 1 && widths.at(-1) === "100%", `the bar ends full: ${widths}`);
      assert.match(await text(app, "rename-summary-samples"), /^Sample renamed paths \(first 4\): new_alpha-1\.txt, new_gamma-2\.txt/);
      await app.screenshot("system-renamer-run-summary");
      assert.deepEqual(readdirSync(dir).sort(), ["beta.txt", "new_alpha-1.txt", "new_delta-3.txt", "new_epsilon-4.txt", "new_gamma-2.txt"]);
      assert.equal(await text(app, "showing-text"), "Showing 1 item(s)", "the renamed rows left the list");

      await app.click('[data-testid="rename-summary-ok"]');
      await waitText(app, "showing-text", "Showing 5 item(s)");
      const reloaded = await gridRows(app);
      assert.deepEqual(reloaded.map(([c]) => c), ["new_alpha-1.txt", "new_gamma-2.txt", "new_delta-3.txt", "new_epsilon-4.txt", "beta.txt"]);
      assert.deepEqual(reloaded.map(([, , checked]) => checked), [true, true, true, true, false]);
      assert.deepEqual(await appliedRules(app), [], "a run with successes clears the rules");
      assert.deepEqual(await historyCounts(app), [["Rename", "4 total · ✓4 · ↷0 · ✗0"]]);
    } finally {
      await app.quit();
    }
  });

  test("after the reload, Rename again, the same rule added again, changes no file", async () => {
    const dir = tempDir("tessaly-run-twice-");
    const names = ["a.jpg", "b.jpg", "c.jpg"];
    for (const n of names) writeFileSync(join(dir, n), n);
    // Each file's name -> the name it had at first (its content).
    const held = () => Object.fromEntries(readdirSync(dir).sort().map((n) => [n, readFileSync(join(dir, n), "utf8")]));
    const app = await openAppReady();
    try {
      await pick(app, names.map((n) => join(dir, n)));
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 3 item(s)");
      await addRule(app, "new_name", { base_name: "photo" });
      await waitRows(app, (r) => r[2]?.[1] === "photo_3.jpg", "the numbered names");
      await app.click('[data-testid="rename-button"]');
      await waitText(app, "rename-summary-counts", "Total: 3 | Success: 3 | Skipped: 0 | Failed: 0");
      await app.click('[data-testid="rename-summary-ok"]');
      await waitText(app, "showing-text", "Showing 3 item(s)");
      const first = held();
      assert.deepEqual(first, { "photo.jpg": "a.jpg", "photo_2.jpg": "b.jpg", "photo_3.jpg": "c.jpg" });
      // The reload cleared the rules: nothing to rename.
      assert.equal(await disabled(app, "rename-button"), true);

      // The same rule again gives the rows the names they have.
      await addRule(app, "new_name", { base_name: "photo" });
      const rows = await waitRows(app, (r) => r.length === 3 && r.every(([current, next]) => current === next), "every name as it is");
      assert.deepEqual(rows.map(([c]) => c).sort(), ["photo.jpg", "photo_2.jpg", "photo_3.jpg"]);
      // Whether the screen sends the unchanged rows (each then comes back
      // skipped) or has nothing to send, no file moves.
      if (!(await disabled(app, "rename-button"))) {
        await app.click('[data-testid="rename-button"]');
        await waitFor(() => text(app, "rename-summary-counts"), { what: "the summary" });
        assert.match(await text(app, "rename-summary-counts"), /\| Success: 0 \|/);
        await app.click('[data-testid="rename-summary-ok"]');
      }
      assert.deepEqual(held(), first);
    } finally {
      await app.quit();
    }
  });

  test("Skip File leaves a real collision alone and says so", async () => {
    const dir = tempDir("tessaly-run-skip-");
    writeFileSync(join(dir, "one.txt"), "one");
    writeFileSync(join(dir, "two.txt"), "two");
    writeFileSync(join(dir, "pre_one.txt"), "already here");
    const app = await openAppReady();
    try {
      await pick(app, [join(dir, "one.txt"), join(dir, "two.txt")]);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 2 item(s)");
      await addRule(app, "prefix", { prefix_string: "pre_" });
      await app.choose('[data-testid="collision-strategy"]', "skip");
      // The name taken on disk: the row shows what the run leaves it.
      await waitRows(app, (r) => r[0]?.[1] === "one.txt" && r[1]?.[1] === "pre_two.txt", "the preview under Skip File");
      await app.click('[data-testid="rename-button"]');
      await waitText(app, "rename-summary-counts", "Total: 2 | Success: 1 | Skipped: 1 | Failed: 0");
      assert.equal(await text(app, "rename-summary-skipped"), "Skipped (showing up to 1)one.txt → pre_one.txt (skipped)");
      assert.deepEqual(readdirSync(dir).sort(), ["one.txt", "pre_one.txt", "pre_two.txt"]);
      await app.click('[data-testid="rename-summary-ok"]');
      await waitText(app, "showing-text", "Showing 2 item(s)");
    } finally {
      await app.quit();
    }
  });

  test("index mode: 1,000 files, page 3 numbered from 401, a prefix with a slash refused, the run and the reload", async () => {
    const root = tempDir("tessaly-run-index-");
    const dir = join(root, "many");
    mkdirSync(dir);
    for (let i = 0; i < 1000; i++) writeFileSync(join(dir, `file_${String(i).padStart(4, "0")}.txt`), `${i}`);
    const app = await openAppReady();
    try {
      await pick(app, dir);
      await app.click('[data-testid="add-files-from-folders"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 1000 (files)");

      // A slash in the prefix: current names, no message; Rename shows the rule's error.
      await addRule(app, "prefix", { prefix_string: "a/b" });
      await new Promise((r) => setTimeout(r, 300));
      const [firstCurrent, firstNew] = (await gridRows(app))[0];
      assert.equal(firstNew, firstCurrent);
      assert.equal(await text(app, "error-banner"), null);
      await app.click('[data-testid="rename-button"]');
      await waitText(app, "error-banner", "Prefix contains illegal characters");
      assert.equal(readdirSync(dir).length, 1000);
      assert.ok(readdirSync(dir).every((n) => /^file_\d{4}\.txt$/.test(n)), "nothing renamed");
      await app.click('[data-testid="applied-rule-remove"]');
      await waitFor(async () => (await appliedRules(app)).length === 0, { what: "the rule removed" });

      await addRule(app, "prefix", { prefix_string: "new_" });
      await addRule(app, "numbering");
      // The pager is busy while a page loads: each flip waits for its page.
      await app.click('[data-testid="pager-next"]');
      await waitText(app, "page-text", "Page 2 of 5");
      await app.click('[data-testid="pager-next"]');
      await waitText(app, "page-text", "Page 3 of 5");
      // Rows come in the order the folder listed them; numbers follow the session's order.
      const stem = (name) => name.replace(/\.txt$/, "");
      await waitRows(app, (r) => r.length > 0 && r[0][1] === `new_${stem(r[0][0])}-401.txt`, "page 3 numbered from 401");
      await app.click('[data-testid="pager-first"]');
      const page1 = await waitRows(app, (r) => r.length > 2 && r[0][1] === `new_${stem(r[0][0])}-1.txt`, "page 1 previewed");
      const [p0, p1, p2] = page1.map(([current]) => current);
      await app.click(rowPart(join(dir, p1), "grid-row-check"));
      await waitRows(app, (r) => r[1][1] === p1 && r[2][1] === `new_${stem(p2)}-2.txt`, "row 2 unchecked, numbers by the run's place");

      await watchProgress(app);
      await app.click('[data-testid="rename-button"]');
      await waitText(app, "rename-summary-counts", "Total: 999 | Success: 999 | Skipped: 0 | Failed: 0", 60_000);
      const widths = await progressWidths(app);
      assert.ok(new Set(widths).size >= 2, `the bar moved: ${widths}`);
      const onDisk = readdirSync(dir).sort();
      assert.equal(onDisk.length, 1000);
      assert.ok(onDisk.includes(p1), "the unchecked file stays");
      assert.ok(onDisk.includes(`new_${stem(p0)}-1.txt`) && onDisk.includes(`new_${stem(p2)}-2.txt`), "the run numbers the checked rows 1, 2, ...");
      assert.equal(onDisk.filter((n) => /^new_file_\d{4}-\d+\.txt$/.test(n)).length, 999);
      assert.ok(onDisk.some((n) => n.endsWith("-999.txt")));
      await app.screenshot("system-renamer-run-index-summary");

      await app.click('[data-testid="rename-summary-ok"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 999 (files)");
      assert.equal((await gridRows(app))[0][0], `new_${stem(p0)}-1.txt`);
      assert.equal(await text(app, "error-banner"), null);
      assert.deepEqual(await historyCounts(app), [["Rename", "999 total · ✓999 · ↷0 · ✗0"]]);
    } finally {
      await app.quit();
    }
  });

  test("a merge shows every row ticked and the run renames every one of them, the once-unticked file too", async () => {
    const root = tempDir("tessaly-run-merge-");
    const dir = join(root, "scan");
    mkdirSync(dir);
    for (let i = 0; i < 250; i++) writeFileSync(join(dir, `s${String(i).padStart(3, "0")}.txt`), `${i}`);
    const extra = join(root, "extra.txt");
    writeFileSync(extra, "one more");
    const app = await openAppReady();
    try {
      await pick(app, dir);
      await app.click('[data-testid="add-files-from-folders"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 250 (files)");
      await loadEnded(app);
      // The folder lists its files in its own order: untick a row well inside the view.
      const unticked = (await gridRows(app))[5][0];
      await tick(app, join(dir, unticked));
      await waitRows(app, (r) => r.some(([c, , checked]) => c === unticked && !checked), `${unticked} unticked`);

      await pick(app, [extra]);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 251 (files)");
      await loadEnded(app);
      await addRule(app, "prefix", { prefix_string: "m_" });
      const shown = await waitRows(app, (r) => r.length > 5 && r.every(([c, n]) => n === `m_${c}`), "every row ticked and previewed");
      assert.ok(shown.every(([, , checked]) => checked), "the merge shows every row ticked");

      await app.click('[data-testid="rename-button"]');
      await waitText(app, "rename-summary-counts", "Total: 251 | Success: 251 | Skipped: 0 | Failed: 0", 60_000);
      const onDisk = readdirSync(dir);
      assert.equal(onDisk.length, 250);
      assert.ok(onDisk.every((n) => /^m_s\d{3}\.txt$/.test(n)), "every scanned file renamed");
      assert.ok(onDisk.includes(`m_${unticked}`), `${unticked} renamed as its row showed`);
      assert.deepEqual(readdirSync(root).sort(), ["m_extra.txt", "scan"]);
      await app.click('[data-testid="rename-summary-ok"]');
      assert.deepEqual(await historyCounts(app), [["Rename", "251 total · ✓251 · ↷0 · ✗0"]]);
    } finally {
      await app.quit();
    }
  });

  test("Clear List pressed during an index run changes nothing of the run", async () => {
    const root = tempDir("tessaly-run-clear-");
    const dir = join(root, "many");
    mkdirSync(dir);
    for (let i = 0; i < 3000; i++) writeFileSync(join(dir, `c${String(i).padStart(4, "0")}.txt`), `${i}`);
    const app = await openAppReady();
    try {
      await pick(app, dir);
      await app.click('[data-testid="add-files-from-folders"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 3000 (files)");
      await loadEnded(app);
      const keep = (await gridRows(app))[5][0];
      await tick(app, join(dir, keep));
      await addRule(app, "prefix", { prefix_string: "r_" });
      await waitRows(app, (r) => r[0]?.[1] === `r_${r[0][0]}` && r[5]?.[1] === keep, "the preview");

      // "Rename", then "Clear List" at once, before the run has read the
      // session back (the links stay enabled during a run).
      await watchProgress(app);
      // The page draws the bar within a few microtasks; the session's first
      // page cannot have come back by then (a reply is a task of its own).
      const during = await app.execAsync(`document.querySelector('[data-testid=rename-button]').click();
        for (let i = 0; i < 10; i++) await Promise.resolve();
        const bar = !!document.querySelector('[data-testid=rename-progress-bar]');
        const clear = document.querySelector('[data-testid=clear-list]');
        const enabled = !clear.disabled;
        clear.click();
        return { bar, enabled };`);
      assert.deepEqual(during, { bar: true, enabled: true }, "Clear List pressed while the bar is up");
      await waitText(app, "rename-summary-counts", "Total: 2999 | Success: 2999 | Skipped: 0 | Failed: 0", 90_000);
      assert.ok((await progressWidths(app)).at(-1) === "100%");
      const onDisk = readdirSync(dir);
      assert.equal(onDisk.length, 3000);
      assert.ok(onDisk.includes(keep), "the unticked file stays");
      assert.equal(onDisk.filter((n) => /^r_c\d{4}\.txt$/.test(n)).length, 2999);
      await app.click('[data-testid="rename-summary-ok"]');
      assert.deepEqual(await historyCounts(app), [["Rename", "2999 total · ✓2999 · ↷0 · ✗0"]]);
    } finally {
      await app.quit();
    }
  });

  test("a saved macro outlives a restart, loads, and Delete all empties the list", async () => {
    const dataDir = tempDir("tessaly-run-macro-data-");
    const dir = tempDir("tessaly-run-macro-");
    writeFileSync(join(dir, "song.mp3"), "");
    let app = await openAppReady(dataDir);
    try {
      await addRule(app, "prefix", { prefix_string: "x_" });
      await addRule(app, "numbering");
      for (const name of ["Numbered files", "Numbered files"]) {
        await app.click('[data-testid="save-as-macro"]');
        await app.find('[data-testid="save-macro-dialog"]');
        await app.type('[data-testid="save-macro-name"]', `  ${name} `);
        await app.click('[data-testid="save-macro-save"]');
        await waitFor(async () => !(await app.exec("return !!document.querySelector('[data-testid=save-macro-dialog]')")), { what: "the dialog to close" });
      }
      await waitFor(async () => (await app.exec("return document.querySelectorAll('[data-testid=macro-load]').length")) === 2, {
        what: "two macros of one name",
      });
    } finally {
      await app.quit();
    }

    app = await openAppReady(dataDir);
    try {
      const listed = await waitFor(
        async () => {
          const names = await app.exec("return Array.from(document.querySelectorAll('[data-testid=macro-load]')).map((b) => b.textContent)");
          return names.length > 0 && names;
        },
        { what: "the macros after the restart" },
      );
      assert.deepEqual(listed, ["Numbered files", "Numbered files"]);
      await pick(app, [join(dir, "song.mp3")]);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 1 item(s)");
      await app.click('[data-testid="macro-load"]');
      await waitFor(async () => (await appliedRules(app)).length === 2, { what: "the macro's rules" });
      assert.deepEqual(await appliedRules(app), ["Add Prefix", "Add Ascending Numbers"]);
      await waitRows(app, (r) => r[0]?.[1] === "x_song-1.mp3", "the loaded macro previewed");

      await app.click('[data-testid="macro-delete-all"]');
      await app.find('[data-testid="confirm-dialog"]');
      assert.equal(await app.exec("return document.querySelector('[data-testid=confirm-dialog] p').textContent"), "Delete all 2 macros? This cannot be undone.");
      await app.click('[data-testid="confirm-dialog-confirm"]');
      await waitFor(async () => (await app.exec("return document.querySelectorAll('[data-testid=macro-item]').length")) === 0, { what: "an empty macro list" });
    } finally {
      await app.quit();
    }

    app = await openAppReady(dataDir);
    try {
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await app.exec("return document.querySelectorAll('[data-testid=macro-item]').length"), 0, "still empty after another restart");
    } finally {
      await app.quit();
    }
  });
});

// A folder of files each holding its own name, and the app open over it.
async function withFiles(prefix, names, run) {
  const dir = tempDir(prefix);
  for (const n of names) writeFileSync(join(dir, n), n);
  const app = await openAppReady();
  try {
    await run(app, dir);
  } finally {
    await app.quit();
  }
}
// "Rename", the summary's counts, and the line of numbered rows when given.
async function renameExpecting(app, counts, numbered) {
  await app.click('[data-testid="rename-button"]');
  await waitText(app, "rename-summary-counts", counts, 60_000);
  if (numbered) assert.equal(await text(app, "rename-summary-numbered"), numbered);
}

describe("System Renamer: the names shown are the names the run gives", () => {
  test("index mode: 640 files and one merged, three unticked on three pages, New Name over the whole session", async () => {
    const names = Array.from({ length: 640 }, (_, i) => `f${String(i).padStart(4, "0")}.txt`);
    await withFiles("tessaly-plan-index-", names, async (app, dir) => {
      await pick(app, dir);
      await app.click('[data-testid="add-files-from-folders"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 640 (files)");
      await loadEnded(app);
      writeFileSync(join(dir, "extra.txt"), "extra.txt");
      await pick(app, [join(dir, "extra.txt")]);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 200 item(s) of 641 (files)");
      await loadEnded(app);
      await addRule(app, "new_name", { base_name: "doc" });

      // Settled: every ticked row of the page shows a "doc" name, every unticked one its own.
      const settled = (rows) => rows.length > 0 && rows.every(([path, name, checked]) => (checked ? name.startsWith("doc") : name === fileName(path)));
      // Pages of 200 rows, the last one of 41.
      const pageRows = (page) =>
        waitFor(async () => {
          const rows = await allPageRows(app);
          return rows.length === (page < 4 ? 200 : 41) && settled(rows) && rows;
        }, { what: `every row of page ${page} previewed` });
      let onPage = 1;
      const goTo = async (page) => {
        for (; onPage !== page; onPage += page > onPage ? 1 : -1) {
          await app.click(`[data-testid="pager-${page > onPage ? "next" : "prev"}"]`);
          await waitText(app, "page-text", `Page ${onPage + (page > onPage ? 1 : -1)} of 4`);
        }
        return pageRows(page);
      };
      const unticked = [];
      for (const [page, row] of [[1, 3], [2, 10], [4, 0]]) {
        const path = (await goTo(page))[row][0];
        await tick(app, path);
        unticked.push(path);
        await waitFor(async () => {
          const rows = await allPageRows(app);
          return settled(rows) && rows.some(([p, , c]) => p === path && !c);
        }, { what: `${path} unticked` });
      }
      const shown = new Map();
      for (let page = 1; page <= 4; page++) for (const [path, name] of await goTo(page)) shown.set(path, name);
      assert.equal(shown.size, 641);
      assert.equal([...shown.values()].filter((n) => n === "doc.txt").length, 1, "one row shows doc.txt");
      assert.equal(new Set([...shown.values()]).size, 641, "every row shows a name of its own");

      await renameExpecting(app, "Total: 638 | Success: 638 | Skipped: 0 | Failed: 0");
      const onDisk = finalNames(dir);
      assert.equal(onDisk.size, 641);
      const wrong = [...shown].filter(([path, name]) => onDisk.get(path) !== name);
      assert.deepEqual(wrong.slice(0, 5).map(([p, n]) => `${fileName(p)}: shown ${n}, on disk ${onDisk.get(p)}`), [], `${wrong.length} rows differ`);
      for (const path of unticked) assert.equal(onDisk.get(path), fileName(path), "an unticked file keeps its name");
    });
  });

  test("index mode: an unticked first row counts neither in the numbering nor in the repeats", async () => {
    await withFiles("tessaly-plan-unticked-", ["a.txt", "b.txt", "c.txt"], async (app, dir) => {
      await pick(app, dir);
      await app.click('[data-testid="add-files-from-folders"]');
      await waitText(app, "showing-text", "Showing 3 item(s) of 3 (files)");
      await loadEnded(app);
      const first = (await gridRows(app))[0][0];
      await tick(app, join(dir, first));
      await addRule(app, "new_name", { base_name: "x" });
      const rows = await waitRows(app, (r) => r.filter(([, n]) => n.startsWith("x")).length === 2, "the new names");
      assert.deepEqual(rows.map(([, n]) => n), [first, "x.txt", "x_2.txt"]);
      await renameExpecting(app, "Total: 2 | Success: 2 | Skipped: 0 | Failed: 0");
      const onDisk = finalNames(dir);
      assert.deepEqual(rows.map(([current]) => [current, onDisk.get(join(dir, current))]), rows.map(([current, name]) => [current, name]));
    });
  });

  test("list mode: a name held by a file outside the list shows and ends numbered, and the summary counts it", async () => {
    await withFiles("tessaly-plan-taken-list-", ["a.txt", "b.txt"], async (app, dir) => {
      await pick(app, [join(dir, "a.txt")]);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 1 item(s)");
      await addRule(app, "new_name", { base_name: "b" });
      await waitRows(app, (r) => r[0]?.[1] === "b_1.txt", "the numbered name");
      await renameExpecting(app, "Total: 1 | Success: 1 | Skipped: 0 | Failed: 0", "Numbered: 1 file, its name was taken.");
      assert.deepEqual([...finalNames(dir)].sort(), [[join(dir, "a.txt"), "b_1.txt"], [join(dir, "b.txt"), "b.txt"]]);
    });
  });

  test("index mode: a name held by an unticked row shows what Skip File and Increment By a Number do", async () => {
    await withFiles("tessaly-plan-taken-index-", ["a.txt", "b.txt"], async (app, dir) => {
      const load = async () => {
        await pick(app, dir);
        await app.click('[data-testid="add-files-from-folders"]');
        await waitText(app, "showing-text", "Showing 2 item(s) of 2 (files)");
        await loadEnded(app);
        await tick(app, join(dir, "b.txt"));
        await addRule(app, "new_name", { base_name: "b" });
      };
      const shownA = (name) => waitRows(app, (r) => r.length === 2 && r.some(([c, n]) => c === "a.txt" && n === name), `a.txt shown as ${name}`);
      await load();
      await shownA("b_1.txt");
      await app.choose('[data-testid="collision-strategy"]', "skip");
      await shownA("a.txt");
      await renameExpecting(app, "Total: 1 | Success: 0 | Skipped: 1 | Failed: 0");
      assert.deepEqual([...finalNames(dir)].sort(), [[join(dir, "a.txt"), "a.txt"], [join(dir, "b.txt"), "b.txt"]]);
      await app.click('[data-testid="rename-summary-ok"]');
      await waitText(app, "showing-text", "Showing 0 item(s)");

      await load();
      await app.choose('[data-testid="collision-strategy"]', "append_number");
      await shownA("b_1.txt");
      await renameExpecting(app, "Total: 1 | Success: 1 | Skipped: 0 | Failed: 0", "Numbered: 1 file, its name was taken.");
      assert.deepEqual([...finalNames(dir)].sort(), [[join(dir, "a.txt"), "b_1.txt"], [join(dir, "b.txt"), "b.txt"]]);
    });
  });
});
