// The History dialog in the real window: entries appended through the real
// command show up newest first, unfold on a click, and stay unfolded after
// the dialog is closed and opened again.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { Driver, waitFor } from "./lib/webdriver.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

const row = (original, target, status) => ({ original_path: original, target_path: target, status });

async function append(app, input) {
  const reply = await app.invoke("append_history_log", { input });
  assert.ok("ok" in reply, JSON.stringify(reply));
  assert.match(reply.ok, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  // Timestamps have millisecond steps; keep the order of the appends visible.
  await sleep(15);
  return reply.ok;
}

// What the dialog shows, entry by entry.
const shownEntries = (app) =>
  app.exec(`
    if (!document.querySelector('[data-testid=history-dialog]')) return null;
    return Array.from(document.querySelectorAll('[data-testid=history-entry]')).map((e) => {
      const part = (id) => { const p = e.querySelector('[data-testid=' + id + ']'); return p && p.textContent; };
      const details = e.querySelector('[data-testid=history-entry-details]');
      return {
        batchId: e.getAttribute('data-batch-id'),
        label: part('history-entry-label'),
        time: part('history-entry-time'),
        counts: part('history-entry-counts'),
        marker: part('history-entry-marker'),
        details: details ? Array.from(details.querySelectorAll('h4')).map((h) => h.textContent) : null,
        items: details ? Array.from(details.querySelectorAll('[data-testid=history-item]')).map((i) => Array.from(i.children).map((line) => line.textContent)) : null,
        successLine: part('history-success-line'),
      };
    });`);

const headerOf = (batchId) => `[data-batch-id="${batchId}"] [data-testid="history-entry-header"]`;

describe("history dialog", () => {
  test("shows appended batches and keeps an unfolded one unfolded across closing", async () => {
    const app = await driver.launch();
    try {
      const mixed = await append(app, {
        operationType: "rename",
        items: [
          row("/home/u/Photos/a.jpg", "/home/u/Photos/holiday_1.jpg", "success"),
          row("/home/u/Photos/b.jpg", "/home/u/Photos/b.jpg", "skipped"),
          row("/home/u/Photos/c.jpg", "/home/u/Photos/holiday_3.jpg", "failed: Permission denied (os error 13)"),
        ],
      });
      const photos = await append(app, {
        operationType: "photo_rename",
        summary: {
          totalCount: 2,
          successCount: 2,
          skippedCount: 0,
          failedCount: 0,
          failedItems: [],
          skippedItems: [],
          successSamples: [row("/pics/IMG_1.jpg", "/pics/2024-05-01.jpg", "success"), row("/pics/IMG_2.jpg", "/pics/2024-05-02.jpg", "success")],
        },
      });

      await app.click('[data-testid="footer-history"]');
      let entries = await waitFor(async () => {
        const shown = await shownEntries(app);
        return shown && shown.length === 2 && shown;
      }, { what: "two entries in the History dialog" });
      assert.deepEqual(entries.map((e) => e.batchId), [photos, mixed]);
      assert.deepEqual(entries.map((e) => e.label), ["Photo Rename", "Rename"]);
      assert.deepEqual(entries.map((e) => e.counts), ["2 total · ✓2 · ↷0 · ✗0", "3 total · ✓1 · ↷1 · ✗1"]);
      assert.deepEqual(entries.map((e) => e.marker), ["▶", "▶"]);
      for (const e of entries) assert.doesNotMatch(e.time, /Z$/, "a local time text, not the stored UTC text");

      await app.click(headerOf(mixed));
      await app.click(headerOf(photos));
      entries = await waitFor(async () => {
        const shown = await shownEntries(app);
        return shown && shown.every((e) => e.details !== null) && shown;
      }, { what: "both entries unfolded" });
      assert.deepEqual(entries[1].details, ["Skipped (sample)", "Failed (sample)"]);
      assert.deepEqual(entries[1].items, [
        ["b.jpg", "→ b.jpg", "skipped"],
        ["c.jpg", "→ holiday_3.jpg", "failed: Permission denied (os error 13)"],
      ]);
      assert.equal(entries[0].successLine, "All 2 rename(s) succeeded. Sample: 2024-05-01.jpg, 2024-05-02.jpg");
      await app.screenshot("history-unfolded");

      // Fold one again, close, append a new batch, open again.
      await app.click(headerOf(photos));
      await app.click('[data-testid="history-close"]');
      await waitFor(async () => (await shownEntries(app)) === null, { what: "the dialog to close" });
      const music = await append(app, { operationType: "music_rename", items: [row("/m/01.mp3", "/m/01 - Intro.mp3", "success")] });

      await app.click('[data-testid="footer-history"]');
      entries = await waitFor(async () => {
        const shown = await shownEntries(app);
        return shown && shown.length === 3 && shown;
      }, { what: "three entries after opening again" });
      assert.deepEqual(entries.map((e) => e.batchId), [music, photos, mixed]);
      assert.equal(entries[0].label, "Music Fixer rename");
      assert.deepEqual(entries.map((e) => e.marker), ["▶", "▶", "▼"]);
      assert.deepEqual(entries[2].details, ["Skipped (sample)", "Failed (sample)"]);
      await app.screenshot("history-reopened");

      // A click on the backdrop (outside the panel) closes it too.
      await app.exec("document.querySelector('[data-testid=history-dialog]').click(); return null;");
      await waitFor(async () => (await shownEntries(app)) === null, { what: "the backdrop to close the dialog" });
    } finally {
      await app.quit();
    }
  });

  test("an empty history says so", async () => {
    const app = await driver.launch();
    try {
      await app.click('[data-testid="footer-history"]');
      const text = await waitFor(
        () => app.exec("const e = document.querySelector('[data-testid=history-empty]'); return e && e.textContent"),
        { what: "the empty text" },
      );
      assert.equal(text, "No history yet. Run a rename, move, copy, or photo rename to see entries here.");
    } finally {
      await app.quit();
    }
  });
});
