// The System Renamer's live preview over a session of 100,000 files in the
// real window.
//
//   bench/system_renamer_plan/run.sh [--passes N]
//
// Figures (medians of N passes, default 5, after one warm-up pass, same run):
//  * rule change: on the last page (offset 99,800), from the click on
//    "+ Add Rule" (a prefix) to a frame with the page's rows showing their
//    new names, the whole session previewed and its names held on disk
//    played through; against preview_index_session of the same session and
//    rule called directly through the core (bench-sr-plan-direct), one direct
//    pass after each window pass. Also the longest gap between two frames
//    meanwhile (goal: at most about 100 ms, the window never held longer).
//  * page flip: "Prev" and "Next" with the rule applied, click to the other
//    page's rows drawn with their new names; against list_index_page at that
//    offset called directly. The flip must ask for no preview (counted).
//  * the worst case of the play: one folder of 100,000 files, "New Name"
//    giving the first row the name of the second (held on disk), so that
//    every row of the folder is played through in the page; from the click
//    to the first row showing its numbered name, with the longest frame gap.
import { execFileSync } from "node:child_process";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, tempDir, waitFor } from "../../tests/e2e/lib/webdriver.mjs";
import { fmt, makeTree, median } from "../system_renamer/common.mjs";

const passes = Number(process.argv[process.argv.indexOf("--passes") + 1]) || 5;
const BIG = 100_000;
const OFFSET = 99_800;
const tree = makeTree(join(tmpdir(), "tessaly-bench-sr", "big"), BIG, 1000);
const oneFolder = makeTree(join(tmpdir(), "tessaly-bench-sr", "one-folder"), BIG, BIG);

// Milliseconds from a click to a frame after `done()` holds, the longest gap
// between two frames meanwhile, and the commands posted meanwhile.
const timeClick = (app, button, doneSource) =>
  app.execAsync(
    `const channel = window.webkit.messageHandlers.tsl;
     const post = channel.postMessage.bind(channel);
     const asked = [];
     channel.postMessage = (message) => {
       asked.push((typeof message === 'string' ? JSON.parse(message) : message).cmd);
       return post(message);
     };
     const done = new Function(args[1]);
     let last = performance.now(), gap = 0, running = true;
     const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (running) requestAnimationFrame(frame); };
     requestAnimationFrame((t) => { last = t; requestAnimationFrame(frame); });
     const t0 = performance.now();
     document.querySelector(args[0]).click();
     await new Promise((resolve) => {
       if (done()) return resolve();
       const observer = new MutationObserver(() => { if (done()) { observer.disconnect(); resolve(); } });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
     });
     await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const ms = performance.now() - t0;
     running = false;
     channel.postMessage = post;
     return { ms, gap: Math.max(gap, performance.now() - last), asked };`,
    button,
    doneSource,
  );

// Every drawn row of the page `page` shows the prefix (the page text and the rows both changed).
const pageShows = (page, prefix) =>
  `const rows = document.querySelectorAll('[data-testid=grid-cell-new]');
   return document.querySelector('[data-testid=page-text]').textContent === 'Page ${page} of 500' && rows.length > 0 &&
     Array.from(rows).every((c) => c.textContent.startsWith(${JSON.stringify(prefix)}));`;

async function load(app, folder) {
  await app.invoke("e2e:push_picker_answer", { answer: folder });
  await app.click('[data-testid="add-files-from-folders"]');
  await waitFor(() => app.exec(`return document.querySelector('[data-testid=showing-text]')?.textContent === 'Showing 200 item(s) of ${BIG} (files)'`), {
    ms: 120_000,
    what: "the session's first page",
  });
}

const driver = await Driver.start();
try {
  const app = await driver.launch();
  await app.request("POST", "/timeouts", { script: 300_000, pageLoad: 15_000, implicit: 0 });
  await app.find('[data-testid="add-files-from-folders"]');
  await load(app, tree);
  await app.exec(`const f = document.querySelector('[data-testid=pager-field]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '500');
    f.dispatchEvent(new Event('input', { bubbles: true }));
    f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return null;`);
  await waitFor(() => app.exec("return document.querySelector('[data-testid=page-text]').textContent === 'Page 500 of 500'"), { what: "page 500" });

  const rule = [], flip = [], direct = [], directPage = [];
  const directData = tempDir("tessaly-bench-plan-direct-");
  let flipsAsked = 0;
  for (let pass = 0; pass <= passes; pass++) {
    const prefix = `P${pass}_`;
    await app.choose('[data-testid="rule-type"]', "prefix");
    await app.type('[data-testid="rule-field-prefix_string"]', prefix);
    const change = await timeClick(app, '[data-testid="rule-add"]', pageShows(500, prefix));
    const back = await timeClick(app, '[data-testid="pager-prev"]', pageShows(499, prefix));
    const forth = await timeClick(app, '[data-testid="pager-next"]', pageShows(500, prefix));
    for (const f of [back, forth]) flipsAsked += f.asked.filter((c) => c.startsWith("preview")).length;
    await app.click('[data-testid="applied-rule-remove"]');
    await waitFor(() => app.exec("return !document.querySelector('[data-testid=grid-cell-new]').textContent.startsWith('P')"), { what: "the current names back" });
    const d = JSON.parse(
      execFileSync(join(buildDir, "bin", "bench-sr-plan-direct"), [tree, directData, "1", String(OFFSET)], { encoding: "utf8", timeout: 600_000 }),
    );
    if (d.rows !== BIG) throw new Error(`direct preview of ${d.rows} rows`);
    if (pass > 0) {
      rule.push(change);
      flip.push(back, forth);
      direct.push(d.preview_ms[0]);
      directPage.push(d.page_ms[0]);
    }
  }

  // The worst case of the play: every row of one folder played through.
  await app.click('[data-testid="clear-list"]');
  await load(app, oneFolder);
  const [first, second] = await app.exec(
    "return Array.from(document.querySelectorAll('[data-testid=grid-cell-current]')).slice(0, 2).map((c) => c.textContent)",
  );
  const stem = second.replace(/\.jpg$/, "");
  const worst = [];
  for (let pass = 0; pass <= passes; pass++) {
    await app.choose('[data-testid="rule-type"]', "new_name");
    await app.type('[data-testid="rule-field-base_name"]', stem);
    const shows = `const c = document.querySelector('[data-testid=grid-cell-new]'); return !!c && c.textContent === ${JSON.stringify(`${stem}_1.jpg`)};`;
    const change = await timeClick(app, '[data-testid="rule-add"]', shows);
    await app.click('[data-testid="applied-rule-remove"]');
    await waitFor(async () => (await app.exec("return document.querySelector('[data-testid=grid-cell-new]').textContent")) === first, { what: "the current names back" });
    if (pass > 0) worst.push(change);
  }
  await app.quit();

  const rw = median(rule.map((r) => r.ms)), rd = median(direct);
  console.log(`live preview over a session of ${BIG} files, ${passes} passes (medians; load ${loadavg()[0].toFixed(1)}):`);
  console.log(`  rule change to the page's new names: window ${fmt(rw)}, direct preview_index_session ${fmt(rd)}, ratio ${(rw / rd).toFixed(2)}x`);
  console.log(`    window passes: ${rule.map((r) => r.ms.toFixed(0)).join(", ")}; direct passes: ${direct.map((v) => v.toFixed(0)).join(", ")}`);
  console.log(`    longest frame gap meanwhile: median ${fmt(median(rule.map((r) => r.gap)))}, worst ${fmt(Math.max(...rule.map((r) => r.gap)))} (goal about 100 ms)`);
  const fw = median(flip.map((f) => f.ms)), fd = median(directPage);
  console.log(`  page flip with the rule applied: window ${fmt(fw)}, direct list_index_page ${fmt(fd)}; previews asked by the flips: ${flipsAsked} (goal 0)`);
  console.log(`    window flips: ${flip.map((f) => f.ms.toFixed(1)).join(", ")}; longest frame gap ${fmt(Math.max(...flip.map((f) => f.gap)))}`);
  console.log(`  one folder of ${BIG}, a name held on disk (every row played through): window ${fmt(median(worst.map((w) => w.ms)))}, longest frame gap median ${fmt(median(worst.map((w) => w.gap)))}, worst ${fmt(Math.max(...worst.map((w) => w.gap)))}`);
} finally {
  await driver.stop();
}
