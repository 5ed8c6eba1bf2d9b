// The System Renamer's run benchmark in the real window.
//
//   bench/system_renamer_run/run.sh [--passes N]
//
// Figures (medians of N passes, default 3, after one warm-up pass, same run):
//  * run: an index session of 100,000 files with two rules ("New Name" and
//    "Add Ascending Numbers"), from the click on "Rename" to the summary
//    dialog drawn, against the same back-end work called directly through
//    the core (bench-sr-run-direct: preview_index_session of the session,
//    execute_rename_batch with its progress events
//    received as text, append_history_log), one direct pass after each
//    window pass on the same files. Goal: within 1.25x; the window keeps
//    drawing the progress bar during the run (at least 5 distinct widths
//    seen in every pass).
//  * live preview: on the page at offset 99,800, from the click on
//    "+ Add Rule" (a prefix) to the grid showing the new names, against
//    the session's preview_index_session called directly (the live preview
//    previews the whole session). Goal: under 50 ms.
// The warm-up pass leaves a screenshot of the progress bar in
// build/e2e-artifacts/system-renamer-run-progress.png.
import { execFileSync } from "node:child_process";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, tempDir, waitFor } from "../../tests/e2e/lib/webdriver.mjs";
import { fmt, makeTree, median, timeClick } from "../system_renamer/common.mjs";

const passes = Number(process.argv[process.argv.indexOf("--passes") + 1]) || 3;
const BIG = 100_000;
const OFFSET = 99_800;

const tree = makeTree(join(tmpdir(), "tessaly-bench-sr-run", "big"), BIG, 1000);

const loaded = `const s = document.querySelector('[data-testid=showing-text]');
  return !!s && s.textContent === 'Showing 200 item(s) of ${BIG} (files)' && !!document.querySelector('[data-testid=grid-row]');`;

async function load(app) {
  await app.invoke("e2e:push_picker_answer", { answer: tree });
  await app.click('[data-testid="add-files-from-folders"]');
  await waitFor(() => app.exec(loaded), { ms: 120_000, what: "the session's first page" });
}


const firstNewName = (app) => app.exec("const c = document.querySelector('[data-testid=grid-cell-new]'); return c && c.textContent");

async function addRule(app, typeId, fields = {}) {
  await app.choose('[data-testid="rule-type"]', typeId);
  for (const [key, value] of Object.entries(fields)) await app.type(`[data-testid="rule-field-${key}"]`, value);
  await app.click('[data-testid="rule-add"]');
}

// Milliseconds from the click on "Rename" to a frame with the summary, the
// distinct widths the bar was drawn with meanwhile (read each frame), the
// time spent waiting for each command, and the event deliveries.
const timeRun = (app) =>
  app.execAsync(
    `const channel = window.webkit.messageHandlers.tsl;
     const post = channel.postMessage.bind(channel);
     const waited = {};
     channel.postMessage = (message) => {
       const name = (typeof message === 'string' ? JSON.parse(message) : message).cmd;
       const t = performance.now();
       return post(message).finally(() => { waited[name] = (waited[name] || 0) + performance.now() - t; });
     };
     const deliver = window.__TSL_EVENTS__;
     let deliveries = 0;
     window.__TSL_EVENTS__ = (batch) => { deliveries++; deliver(batch); };
     const widths = [];
     let running = true;
     const frame = () => {
       const bar = document.querySelector('[data-testid=rename-progress-bar]');
       if (bar && widths.at(-1) !== bar.style.width) widths.push(bar.style.width);
       if (running) requestAnimationFrame(frame);
     };
     const t0 = performance.now();
     document.querySelector('[data-testid=rename-button]').click();
     requestAnimationFrame(frame);
     await new Promise((resolve) => {
       const poll = () => (document.querySelector('[data-testid=rename-summary]') ? resolve() : setTimeout(poll, 5));
       poll();
     });
     await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     running = false;
     channel.postMessage = post;
     window.__TSL_EVENTS__ = deliver;
     return { ms: performance.now() - t0, widths: new Set(widths).size, waited, deliveries,
              counts: document.querySelector('[data-testid=rename-summary-counts]').textContent };`,
  );

async function closeSummaryWithoutReload(app) {
  await app.click('[data-testid="rename-summary-reload"]');
  await app.click('[data-testid="rename-summary-ok"]');
  await waitFor(() => app.exec("return !document.querySelector('[data-testid=rename-summary]')"), { what: "the summary to close" });
}

const driver = await Driver.start();
try {
  const app = await driver.launch();
  await app.request("POST", "/timeouts", { script: 300_000, pageLoad: 15_000, implicit: 0 });
  await app.find('[data-testid="add-files-from-folders"]');

  const windowRuns = [];
  const directRuns = [];
  const directData = tempDir("tessaly-bench-run-direct-");
  for (let pass = 0; pass <= passes; pass++) {
    await load(app);
    const base = `W${pass}`;
    await addRule(app, "new_name", { base_name: base });
    await addRule(app, "numbering");
    await waitFor(async () => (await firstNewName(app))?.startsWith(`${base}`), { what: "the page previewed" });
    if (pass === 0) {
      // Warm-up: a picture of the bar halfway.
      await app.exec("document.querySelector('[data-testid=rename-button]').click(); return null;");
      await waitFor(
        () => app.exec("const b = document.querySelector('[data-testid=rename-progress-bar]'); const w = b ? parseFloat(b.style.width) : 0; return w > 15 && w < 85;"),
        { ms: 120_000, step: 20, what: "the bar halfway" },
      );
      await app.screenshot("system-renamer-run-progress");
      await waitFor(() => app.exec("return !!document.querySelector('[data-testid=rename-summary]')"), { ms: 300_000, what: "the summary" });
    } else {
      const run = await timeRun(app);
      if (run.counts !== `Total: ${BIG} | Success: ${BIG} | Skipped: 0 | Failed: 0`) throw new Error(`unexpected summary: ${run.counts}`);
      windowRuns.push(run);
    }
    await closeSummaryWithoutReload(app);
    // The direct pass on the same files, in turn with the window's.
    const direct = JSON.parse(
      execFileSync(join(buildDir, "bin", "bench-sr-run-direct"), [tree, directData, String(pass), `D${pass}`], {
        encoding: "utf8",
        timeout: 1_800_000,
      }),
    );
    if (direct.total !== BIG || direct.renamed[0] !== BIG) throw new Error(`direct run: ${JSON.stringify(direct)}`);
    if (pass > 0) directRuns.push(direct.run_ms[0]);
  }

  // Live preview of the page at offset 99,800.
  await load(app);
  await app.exec(`const f = document.querySelector('[data-testid=pager-field]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '500');
    f.dispatchEvent(new Event('input', { bubbles: true }));
    f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return null;`);
  await waitFor(() => app.exec("return document.querySelector('[data-testid=page-text]').textContent === 'Page 500 of 500'"), { what: "page 500" });
  await app.choose('[data-testid="rule-type"]', "prefix");
  await app.type('[data-testid="rule-field-prefix_string"]', "P_");
  const previewMs = [];
  for (let pass = 0; pass <= passes; pass++) {
    const ms = await timeClick(app, '[data-testid="rule-add"]', "const c = document.querySelector('[data-testid=grid-cell-new]'); return !!c && c.textContent.startsWith('P_');");
    if (pass > 0) previewMs.push(ms);
    await app.click('[data-testid="applied-rule-remove"]');
    await waitFor(async () => !(await firstNewName(app)).startsWith("P_"), { what: "the current names back" });
  }
  await app.quit();

  const directPreview = JSON.parse(
    execFileSync(join(buildDir, "bin", "bench-sr-run-direct"), ["--page-preview", tree, tempDir("tessaly-bench-run-direct-"), String(passes + 1), String(OFFSET)], {
      encoding: "utf8",
      timeout: 600_000,
    }),
  ).preview_ms.slice(1);

  const windowMs = windowRuns.map((r) => r.ms);
  const directMs = directRuns;
  const rw = median(windowMs), rd = median(directMs);
  console.log(`rename run over ${BIG} files, two rules, ${passes} passes (medians):`);
  console.log(`  window (click to summary): ${fmt(rw)}   direct (preview + execute + history): ${fmt(rd)}   ratio ${(rw / rd).toFixed(2)}x (goal <= 1.25x); load ${loadavg()[0].toFixed(1)}`);
  console.log(`  window passes: ${windowMs.map((v) => v.toFixed(0)).join(", ")}; direct passes: ${directMs.map((v) => v.toFixed(0)).join(", ")}`);
  console.log(`  distinct progress bar widths drawn per pass: ${windowRuns.map((r) => r.widths).join(", ")} (goal >= 5)`);
  for (const [i, r] of windowRuns.entries()) {
    const w = Object.entries(r.waited).map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`).join(", ");
    console.log(`  window pass ${i + 1}, waiting for: ${w}; ${r.deliveries} event deliveries`);
  }
  const pw = median(previewMs), pd = median(directPreview);
  console.log(`live preview of page 500 (offset ${OFFSET}) after "+ Add Rule": window ${fmt(pw)} (goal < 50 ms), direct preview_index_session ${fmt(pd)}, ratio ${(pw / pd).toFixed(2)}x`);
  console.log(`  window passes: ${previewMs.map((v) => v.toFixed(1)).join(", ")}`);
} finally {
  await driver.stop();
}
