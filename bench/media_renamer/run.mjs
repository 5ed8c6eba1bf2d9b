// The Media Renamer's run benchmark in the real window.
//
//   bench/media_renamer/run.sh [--passes N] [--files N]
//
// A folder of 5,000 JPEGs (default) with EXIF dates, loaded with "+ Add
// Folder" (an index session, 25 pages of 200); the template {date}_{time}.
// Figure (median of N passes, default 3, each on a fresh copy of the
// folder): from the click on "Rename" to a frame with the summary dialog,
// after the page has read every file's date (as it does while the folder
// loads), against bench-mr-direct on another fresh copy in the same pass:
// the very calls the window's timed run made (recorded in the page: the
// lookups of the names taken, execute_rename_batch with its progress events
// received as text, append_history_log with the page's summary, and any
// other), made directly through the core, the window's folder replaced by
// the copy. Goal: within 1.6x. The window keeps drawing
// during the run: the longest gap between two animation frames is printed
// and must stay under 250 ms.
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, tempDir, waitFor } from "../../tests/e2e/lib/webdriver.mjs";
import { RECORD_CALLS, callCounts, writeCalls } from "../window_calls.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const passes = arg("--passes", 3);
const FILES = arg("--files", 5000);
const DATES = 50;

const root = join(tmpdir(), "tessaly-bench-mr");
rmSync(root, { recursive: true, force: true });
const source = join(root, "source");
mkdirSync(source, { recursive: true });

// DATES tagged JPEGs (one exiv2 call each), copied to FILES files in all.
const made = Date.now();
for (let d = 0; d < DATES; d++) {
  const first = join(source, `IMG_${String(d).padStart(5, "0")}.JPG`);
  execFileSync("/usr/local/bin/convert", ["-size", "160x120", "gradient:skyblue-orange", first]);
  const stamp = `2021:03:${String(1 + (d % 28)).padStart(2, "0")} 10:${String(d).padStart(2, "0")}:00`;
  execFileSync("/usr/bin/exiv2", ["-M", `set Exif.Photo.DateTimeOriginal ${stamp}`, "-M", "set Exif.Image.Model Bench", first]);
}
for (let i = DATES; i < FILES; i++)
  cpSync(join(source, `IMG_${String(i % DATES).padStart(5, "0")}.JPG`), join(source, `IMG_${String(i).padStart(5, "0")}.JPG`));
console.log(`made ${FILES} JPEGs in ${Date.now() - made} ms`);

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const copyOf = (name) => {
  const dir = join(root, name);
  cpSync(source, dir, { recursive: true });
  return dir;
};

const driver = await Driver.start();
const app = await driver.launch();
const window = [];
const direct = [];
const gaps = [];
try {
  await app.click('[data-testid="tab-media_renamer"]');
  for (let pass = -1; pass < passes; pass++) {
    const folder = copyOf(`window-${pass + 1}`);
    // A fresh list: leave for the System Renamer and come back.
    await app.click('[data-testid="tab-system_renamer"]');
    if (await app.exec("return !!document.querySelector('[data-testid=switch-tab-dialog]')")) await app.click('[data-testid="switch-tab-confirm"]');
    await app.click('[data-testid="tab-media_renamer"]');
    await app.invoke("e2e:push_picker_answer", { answer: folder });
    await app.click('[data-testid="add-folder"]');
    await waitFor(async () => (await app.exec("const s = document.querySelector('[data-testid=showing-text]'); return s && s.textContent")) === `Showing 200 item(s) of ${FILES}`, {
      ms: 60_000,
      what: "the first page",
    });
    // The rows in view have their dates; the page reads the rest as the
    // folder loads. The run starts once it has them all.
    await waitFor(() => app.exec("const c = document.querySelector('[data-testid=media-cell-new]'); return !!c && c.textContent !== '…'"), { ms: 30_000, what: "a new name" });
    await waitFor(() => app.exec("return !document.querySelector('[data-testid=run-progress]')"), { ms: 120_000, what: "every date read" });
    const result = await app.execAsync(
      `${RECORD_CALLS}
       let last = performance.now(), gap = 0, running = true;
       const frame = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; if (running) requestAnimationFrame(frame); };
       requestAnimationFrame(frame);
       const phases = {};
       const observer = new MutationObserver(() => {
         const t = document.querySelector('[data-testid=run-progress-text]');
         const phase = t && t.textContent.split(' ')[0];
         if (phase && !(phase in phases)) phases[phase] = performance.now() - t0;
       });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true });
       const t0 = performance.now();
       document.querySelector('[data-testid=rename-button]').click();
       await new Promise((resolve) => {
         const poll = () => (document.querySelector('[data-testid=rename-summary]') ? resolve() : setTimeout(poll, 5));
         poll();
       });
       await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
       running = false;
       observer.disconnect();
       const ms = performance.now() - t0;
       return { ms, gap, phases, calls: stopRecording(), counts: document.querySelector('[data-testid=rename-summary-counts]').textContent };`,
    );
    const calls = join(root, `calls-${pass + 1}`);
    writeCalls(calls, result.calls, folder, copyOf(`direct-${pass + 1}`));
    const peer = JSON.parse(execFileSync(join(buildDir, "bin", "bench-mr-direct"), [calls, tempDir("tessaly-bench-mr-db-")]).toString());
    const left = readdirSync(folder).filter((n) => n.startsWith("IMG_")).length;
    if (left !== 0 || !result.counts.includes(`Success: ${FILES}`)) throw new Error(`pass ${pass}: ${result.counts}, ${left} files not renamed`);
    if (peer.renamed !== FILES) throw new Error(`direct pass ${pass}: ${JSON.stringify(peer)}`);
    await app.click('[data-testid="rename-summary-ok"]');
    const label = pass < 0 ? "warm-up" : `pass ${pass + 1}`;
    console.log(`${label}: window ${result.ms.toFixed(0)} ms (longest frame gap ${result.gap.toFixed(0)} ms; renaming from ${result.phases.Renaming?.toFixed(0)} ms), direct ${peer.total_ms.toFixed(0)} ms (${JSON.stringify(peer.ms_by_command)}); calls on both sides: ${callCounts(result.calls)}`);
    if (pass < 0) continue;
    window.push(result.ms);
    direct.push(peer.total_ms);
    gaps.push(result.gap);
  }
} finally {
  await app.quit();
  await driver.stop();
}
const w = median(window);
const d = median(direct);
const ratio = w / d;
const gap = Math.max(...gaps);
console.log(`\nMedia Renamer run, ${FILES} JPEGs: window ${w.toFixed(0)} ms, direct ${d.toFixed(0)} ms, ratio ${ratio.toFixed(2)}x (goal <= 1.6x), load ${loadavg()[0].toFixed(1)}; longest frame gap ${gap.toFixed(0)} ms (goal < 250 ms)`);
rmSync(root, { recursive: true, force: true });
process.exit(ratio <= 1.6 && gap < 250 ? 0 : 1);
