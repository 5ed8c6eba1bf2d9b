// The window at its smallest: asked by the window manager for 640 x 400, it
// stays at 960 x 640, and there each screen, with rows loaded and a row
// focused, keeps its main controls inside the window, clear of one another
// and of anything drawn over them, its selects wide enough for their
// texts, and its list with room for rows. Screenshots light and dark.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { Driver, pick, setDark, tempDir, waitFor, waitText, windowAt } from "./lib/webdriver.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

const SMALLEST = "960x640";
const FRAME = ["tab-system_renamer", "tab-media_renamer", "tab-music_fixer", "window-minimize", "window-maximize", "window-close",
  "footer-check-updates", "footer-theme", "footer-settings", "footer-history", "footer-about"];

/**
 * For each data-testid of `ids`: what is wrong with it, if anything. A control
 * is in sight when its whole box lies inside the window and inside every
 * ancestor that clips, the page's hit test at its centre finds it (nothing
 * is drawn over it), and a select is wide enough for its chosen text. A list
 * `[id, minHeight]` only needs that height inside the window.
 */
const outOfSight = (app, ids, lists) =>
  app.exec(
    `const [ids, lists] = arguments;
     const faults = [];
     const visibleBox = (el) => {
       let box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
       for (let a = el.parentElement; a; a = a.parentElement) {
         const cs = getComputedStyle(a);
         if (cs.overflowX === "visible" && cs.overflowY === "visible") continue;
         const r = a.getBoundingClientRect();
         box = { left: Math.max(box.left, r.left), top: Math.max(box.top, r.top), right: Math.min(box.right, r.right), bottom: Math.min(box.bottom, r.bottom) };
       }
       return box;
     };
     for (const id of ids) {
       const el = document.querySelector('[data-testid="' + id + '"]');
       if (!el) { faults.push(id + ": missing"); continue; }
       const r = el.getBoundingClientRect();
       const box = visibleBox(el);
       const at = (x) => Math.round(x);
       if (r.left < box.left - 0.5 || r.top < box.top - 0.5 || r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5)
         faults.push(id + ": cut at " + [r.left, r.top, r.right, r.bottom].map(at) + " inside " + [box.left, box.top, box.right, box.bottom].map(at));
       const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
       if (!hit || !(el === hit || el.contains(hit) || hit.contains(el)))
         faults.push(id + ": covered by " + (hit ? hit.dataset.testid || hit.tagName : "nothing"));
       if (el.tagName === "SELECT") {
         const probe = document.createElement("span");
         probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;font:" + getComputedStyle(el).font;
         probe.textContent = el.selectedOptions[0]?.textContent ?? "";
         document.body.append(probe);
         const needed = probe.getBoundingClientRect().width;
         probe.remove();
         const cs = getComputedStyle(el);
         const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
         if (room < needed) faults.push(id + ": " + Math.round(room) + " px for a text of " + Math.round(needed) + " px");
       }
     }
     for (const [id, least] of lists) {
       const el = document.querySelector('[data-testid="' + id + '"]');
       const r = el && el.getBoundingClientRect();
       const shown = r ? Math.min(r.bottom, innerHeight) - Math.max(r.top, 0) : 0;
       if (shown < least) faults.push(id + ": " + Math.round(shown) + " px high, " + least + " wanted");
     }
     return faults;`,
    ids,
    lists,
  );

async function screenshots(app, name) {
  for (const dark of [false, true]) {
    await setDark(app, dark);
    await app.screenshot(`${name}-${dark ? "dark" : "light"}`);
  }
}

// A row just drawn may not take a click yet: asks again until it does.
async function press(app, css) {
  for (let i = 0; ; i++) {
    try {
      return await app.click(css);
    } catch (e) {
      if (i === 30 || !/not interactable/.test(String(e))) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

async function leaveFor(app, tab) {
  await app.click(`[data-testid="tab-${tab}"]`);
  await press(app, '[data-testid="switch-tab-confirm"]');
  await app.find(`[data-testid="screen-${tab}"]`);
}

describe("the smallest window", () => {
  test("goes no smaller than 960 x 640, where every screen's main controls are in sight", async () => {
    const dir = tempDir("tessaly-smallest-");
    const photos = ["a.jpg", "b.jpg", "c.jpg"].map((n) => join(dir, n));
    for (const p of photos) execFileSync("convert", ["-size", "64x48", "xc:steelblue", p], { timeout: 20_000 });
    const tracks = ["one.mp3", "two.mp3"].map((n) => join(dir, n));
    for (const p of tracks)
      execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-metadata", "title=T", "-metadata", "artist=A", p], {
        timeout: 30_000,
      });
    const app = await driver.launch();
    try {
      await app.find('[data-testid="add-files"]');
      await windowAt(app, 640, 400, SMALLEST);

      await pick(app, photos);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 3 item(s)");
      await app.choose('[data-testid="rule-type"]', "prefix");
      await app.type('[data-testid="rule-field-prefix_string"]', "x_");
      await app.click('[data-testid="rule-add"]');
      await app.find('[data-testid="applied-rule"]');
      await press(app, `[data-testid="grid-row"][data-path="${photos[0]}"] [data-testid="grid-cell-current"]`);
      assert.deepEqual(
        await outOfSight(
          app,
          [...FRAME, "add-files-from-folders", "add-files", "file-load-settings", "add-folders", "clear-list", "remove-selected", "unselect-all",
            "rule-type", "rule-field-prefix_string", "rule-add", "applied-rule-remove", "rules-clear", "save-as-macro", "collision-strategy", "rename-button"],
          [["grid-area", 120]],
        ),
        [],
      );
      await screenshots(app, "smallest-system-renamer");

      await leaveFor(app, "media_renamer");
      await pick(app, photos);
      await app.click('[data-testid="add-files"]');
      await waitText(app, "showing-text", "Showing 3 item(s)");
      await press(app, `[data-testid="media-row"][data-path="${photos[0]}"] [data-testid="media-cell-current"]`);
      await app.find('[data-testid="details-image"]');
      const tokens = await app.exec("return Array.from(document.querySelectorAll('[data-testid^=token-]')).map((t) => t.dataset.testid)");
      assert.equal(tokens.length, 15);
      assert.deepEqual(
        await outOfSight(app, [...FRAME, "add-files", "add-folder", "template-field", ...tokens, "save-template", "rename-button", "media-row-check"], [["virtual-list", 120]]),
        [],
      );
      await screenshots(app, "smallest-media-renamer");

      await leaveFor(app, "music_fixer");
      await pick(app, tracks);
      await app.click('[data-testid="mf-add-files"]');
      await waitFor(() => app.exec("return document.querySelectorAll('[data-testid=mf-row]').length === 2"), { ms: 20_000, what: "the tracks" });
      await press(app, `[data-testid="mf-row"][data-path="${tracks[0]}"]`);
      await app.find('[data-testid="mf-save-tags"]');
      assert.deepEqual(
        await outOfSight(
          app,
          [...FRAME, "mf-add-files", "mf-add-folder", "mf-import-itunes", "mf-set-cover", "mf-clear-tags", "mf-tag-template", "mf-apply-tags",
            "mf-rename-template", "mf-rename", "mf-check-all", "mf-player", "mf-save-tags"],
          [["mf-list", 120], ["mf-panel-scroll", 120]],
        ),
        [],
      );
      await screenshots(app, "smallest-music-fixer");
    } finally {
      await app.quit();
    }
  });
});
