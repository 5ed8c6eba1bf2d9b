// The System Renamer's load benchmark in the real window.
//
//   bench/system_renamer/run.sh [--passes N]
//
// Figures (medians of N passes, default 5, warm cache, same run):
// Window and direct passes alternate (after one warm-up pass of each), so
// both see the same load of the machine.
//  * load: "+ Add files from folders" on a tree of 100,000 files, from the
//    click (the picker answers at once through the test build's hook) to the
//    first page drawn ("Showing 200 item(s) of 100000 (files)" in the
//    document and a frame after it), against scan_folder_to_index plus one
//    list_index_page called directly through the core (bench-sr-direct).
//    Goal: within 1.2x.
//  * page change: "Next" onto the page at offset 99,800, click to the new
//    rows drawn, against that list_index_page called directly. Goal: under
//    100 ms.
//  * the web process's resident memory after loading 1,000 files and after
//    loading 100,000 (each in a fresh window). Goal: within 20 MB.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, tempDir, waitFor } from "../../tests/e2e/lib/webdriver.mjs";
import { callCounts } from "../window_calls.mjs";
import { fmt, makeTree, median, timeClick, timeClickCalls } from "./common.mjs";

const passes = Number(process.argv[process.argv.indexOf("--passes") + 1]) || 5;
const BIG = 100_000;
const SMALL = 1_000;

const showing = (n) =>
  `const s = document.querySelector('[data-testid=showing-text]');
   return !!s && s.textContent === 'Showing 200 item(s) of ${n} (files)' && !!document.querySelector('[data-testid=grid-row]');`;

// The load's milliseconds; the page's calls meanwhile are shown, to be
// those bench-sr-direct makes.
async function loadFolder(app, folder, total) {
  await app.invoke("e2e:push_picker_answer", { answer: folder });
  const { ms, calls } = await timeClickCalls(app, '[data-testid="add-files-from-folders"]', showing(total));
  console.log(`  load of ${total}: the page's calls ${callCounts(calls)}`);
  return ms;
}

// The resident memory of the web process under `rootPid` (the WebDriver,
// which starts the window), in KiB.
function webProcessRssKib(rootPid) {
  const info = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      info.set(Number(pid), {
        ppid: Number(/^PPid:\s*(\d+)/m.exec(status)[1]),
        web: /^Name:\s*WebKitWebProces/m.test(status),
        rss: Number(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? 0),
      });
    } catch {}
  }
  const under = (pid) => {
    for (let p = pid; p > 1 && info.has(p); p = info.get(p).ppid) if (p === rootPid) return true;
    return false;
  };
  let rss = 0;
  for (const [pid, i] of info) if (i.web && under(pid)) rss = Math.max(rss, i.rss);
  if (rss === 0) throw new Error("no web process found under the driver");
  return rss;
}

async function settle() {
  await new Promise((r) => setTimeout(r, 1500));
}

const root = join(tmpdir(), "tessaly-bench-sr");
const big = makeTree(join(root, "big"), BIG, 1000);
const small = makeTree(join(root, "small"), SMALL, 1000);

const driver = await Driver.start();
try {
  // Window: load passes and page changes in one window.
  const app = await driver.launch();
  await app.request("POST", "/timeouts", { script: 120_000, pageLoad: 15_000, implicit: 0 });
  await app.find('[data-testid="add-files-from-folders"]');
  const load = [];
  const page = [];
  const directLoad = [];
  const directPage = [];
  const directData = tempDir("tessaly-bench-direct-");
  for (let pass = 0; pass <= passes; pass++) {
    const ms = await loadFolder(app, big, BIG);
    // Onto page 499 (offset 99,600) by the field, then time "Next" to offset 99,800.
    await app.exec(`const f = document.querySelector('[data-testid=pager-field]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(f, '499'); f.dispatchEvent(new Event('input', { bubbles: true }));
      f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return null;`);
    await waitFor(() => app.exec("return document.querySelector('[data-testid=page-text]').textContent === 'Page 499 of 500'"), {
      what: "page 499",
    });
    const before = await app.exec("return document.querySelector('[data-testid=grid-row]').getAttribute('data-path')");
    const next = await timeClick(
      app,
      '[data-testid="pager-next"]',
      `const r = document.querySelector('[data-testid=grid-row]');
       return !!r && r.getAttribute('data-path') !== ${JSON.stringify(before)} &&
         document.querySelector('[data-testid=page-text]').textContent === 'Page 500 of 500';`,
    );
    await app.click('[data-testid="clear-list"]');
    // The same commands through the core, into a new session of one database.
    const direct = JSON.parse(
      execFileSync(join(buildDir, "bin", "bench-sr-direct"), [big, directData, "1", "99800", String(pass)], {
        encoding: "utf8",
        timeout: 600_000,
      }),
    );
    if (direct.total !== BIG) throw new Error(`direct scan found ${direct.total} files`);
    if (pass > 0) {
      load.push(ms);
      page.push(next);
      directLoad.push(direct.load_ms[0]);
      directPage.push(direct.page_ms[0]);
    }
  }
  await app.quit();

  // Memory: a fresh window for each size.
  const rss = {};
  for (const [name, folder, total] of [["1000", small, SMALL], ["100000", big, BIG]]) {
    const w = await driver.launch();
    await w.request("POST", "/timeouts", { script: 120_000, pageLoad: 15_000, implicit: 0 });
    await w.find('[data-testid="add-files-from-folders"]');
    await loadFolder(w, folder, total);
    await settle();
    rss[name] = webProcessRssKib(driver.proc.pid);
    await w.quit();
  }

  const lw = median(load), ld = median(directLoad);
  console.log(`load of ${BIG} files, ${passes} passes (medians):`);
  console.log(`  window: ${fmt(lw)}   direct (scan_folder_to_index + list_index_page): ${fmt(ld)}   ratio ${(lw / ld).toFixed(2)}x (goal <= 1.2x)`);
  console.log(`  window passes: ${load.map((v) => v.toFixed(0)).join(", ")}; direct passes: ${directLoad.map((v) => v.toFixed(0)).join(", ")}`);
  const pw = median(page), pd = median(directPage);
  console.log(`page change "Next" to offset 99,800: window ${fmt(pw)} (goal < 100 ms), direct list_index_page ${fmt(pd)}, ratio ${(pw / pd).toFixed(2)}x`);
  const diffMb = (rss["100000"] - rss["1000"]) / 1024;
  console.log(
    `web process resident memory: after 1,000 files ${(rss["1000"] / 1024).toFixed(1)} MB, after 100,000 ${(rss["100000"] / 1024).toFixed(1)} MB, difference ${diffMb.toFixed(1)} MB (goal <= 20 MB)`,
  );
} finally {
  await driver.stop();
}
