// The Music Fixer's load benchmark in the real window.
//
//   bench/music_fixer/run.sh [--passes N]
//
// Figures (medians of N passes, default 5, after one warm-up pass, warm
// cache, same run):
//  * load: "+ Add Folder" on a folder of 2,000 tagged tracks (MP3, FLAC, M4A
//    and Ogg made with ffmpeg), from the click (the picker answers at once
//    through the test build's hook) to every row holding its tags (the
//    progress line gone, the last row's title drawn) and a frame after it,
//    against the very calls the page made meanwhile (recorded in the page:
//    list_files_from_folder and read_audio_tags_batch in the page's chunks)
//    made directly through the core (bench-mf-direct, one process per pass,
//    run after each window pass). Goal: within 1.5x. Also shown: the same two calls sent from the page through the
//    command channel without the screen (the channel's own share).
//  * blocks: the longest read_audio_tags_batch call as the page saw it (the
//    host's main thread, which draws the window, is busy for that long), and
//    the longest gap between the page's own 5 ms timer ticks during the
//    load (the page's main thread). Goal: both under 150 ms. Also shown:
//    the longest gap between the page's drawn frames.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir } from "../../tests/e2e/lib/webdriver.mjs";
import { fmt, median } from "../system_renamer/common.mjs";
import { RECORD_CALLS, callCounts, writeCalls } from "../window_calls.mjs";

const passes = Number(process.argv[process.argv.indexOf("--passes") + 1]) || 5;
const TRACKS = 2000;
const SOURCES = [
  ["mp3", ["-c:a", "libmp3lame"]],
  ["flac", ["-c:a", "flac"]],
  ["m4a", ["-c:a", "aac"]],
  ["ogg", ["-c:a", "libvorbis"]],
];

function makeLibrary(root) {
  const done = `${root}.complete`;
  if (existsSync(done)) return root;
  console.log(`making ${TRACKS} tracks in ${root} ...`);
  const sources = join(root, "..", "sources");
  mkdirSync(sources, { recursive: true });
  const made = SOURCES.map(([ext, codec]) => {
    const p = join(sources, `source.${ext}`);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", ...codec,
      "-metadata", "title=Bench Song", "-metadata", "artist=Bench Band", "-metadata", "album=Bench", "-metadata", "track=3",
      "-metadata", "date=2020", "-metadata", "genre=Test", p]);
    return [ext, p];
  });
  for (let i = 0; i < TRACKS; i++) {
    const dir = join(root, `album${String(Math.floor(i / 100)).padStart(2, "0")}`);
    if (i % 100 === 0) mkdirSync(dir, { recursive: true });
    const [ext, src] = made[i % made.length];
    copyFileSync(src, join(dir, `${String(i).padStart(4, "0")} - Bench Band - Song.${ext}`));
  }
  writeFileSync(done, "");
  return root;
}

const max = (v) => Math.max(...v);

// One load in the page: times from the click to every row tagged, with the
// longest tag-read call and the longest gap between 5 ms timer ticks.
const timeLoad = (app) =>
  app.execAsync(
    `${RECORD_CALLS}
     const channel = window.webkit.messageHandlers.tsl;
     const post = channel.postMessage.bind(channel);
     let longestRead = 0;
     channel.postMessage = async (m) => {
       const t = performance.now();
       try { return await post(m); } finally { if (m.cmd === 'read_audio_tags_batch') longestRead = Math.max(longestRead, performance.now() - t); }
     };
     const done = () => {
       const counts = document.querySelector('[data-testid=mf-counts]');
       if (!counts || !counts.textContent.startsWith('${TRACKS} tracks') || document.querySelector('[data-testid=mf-reading]')) return false;
       const rows = document.querySelectorAll('[data-testid=mf-row]');
       const lastRow = rows[rows.length - 1];
       return !!lastRow && lastRow.querySelector('[data-testid=mf-cell-title]')?.textContent === 'Bench Song';
     };
     // One 5 ms timer both checks for the end and measures the page's gaps.
     const t0 = performance.now();
     let last = t0, longestGap = 0, lastFrame = t0, longestFrameGap = 0, framing = true;
     const frame = () => {
       const now = performance.now();
       longestFrameGap = Math.max(longestFrameGap, now - lastFrame);
       lastFrame = now;
       if (framing) requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
     await new Promise((resolve) => {
       const tick = setInterval(() => {
         const now = performance.now();
         longestGap = Math.max(longestGap, now - last);
         last = now;
         if (done()) { clearInterval(tick); resolve(); }
       }, 5);
       document.querySelector('[data-testid=mf-add-folder]').click();
     });
     await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const ms = performance.now() - t0;
     framing = false;
     channel.postMessage = post;
     return { ms, longestRead, longestGap, longestFrameGap, calls: stopRecording() };`,
  );

// The list and one read of every path, sent from the page without the screen.
const timeChannel = (app, folder) =>
  app.execAsync(
    `const post = (cmd, a) => window.webkit.messageHandlers.tsl.postMessage({ cmd, json: JSON.stringify(a) }).then((t) => JSON.parse(t));
     const t0 = performance.now();
     const entries = await post("list_files_from_folder", { input: { folderPath: args[0], recursive: true, extensionFilter: null } });
     const rows = await post("read_audio_tags_batch", { paths: entries.map((e) => e.path) });
     if (rows.length !== ${TRACKS}) throw new Error("read " + rows.length + " rows");
     return performance.now() - t0;`,
    folder,
  );

const root = join(tmpdir(), "tessaly-bench-mf");
const library = makeLibrary(join(root, "library"));

const driver = await Driver.start();
const load = [], reads = [], gaps = [], frameGaps = [], channel = [], directLoads = [];
try {
  for (let pass = 0; pass <= passes; pass++) {
    // A fresh showing each pass: the list starts empty.
    const app = await driver.launch();
    await app.request("POST", "/timeouts", { script: 120_000, pageLoad: 15_000, implicit: 0 });
    await app.click('[data-testid="tab-music_fixer"]');
    await app.find('[data-testid="mf-add-folder"]');
    const c = await timeChannel(app, library);
    await app.invoke("e2e:push_picker_answer", { answer: library });
    const r = await timeLoad(app);
    if (pass > 0) {
      load.push(r.ms);
      reads.push(r.longestRead);
      gaps.push(r.longestGap);
      frameGaps.push(r.longestFrameGap);
      channel.push(c);
    }
    await app.quit();
    // The direct pass, in turn with the window's: a fresh process as the
    // window is a fresh showing.
    const calls = join(root, "calls");
    writeCalls(calls, r.calls);
    const direct = JSON.parse(execFileSync(join(buildDir, "bin", "bench-mf-direct"), [calls], { encoding: "utf8", timeout: 600_000 }));
    if (direct.tracks !== TRACKS || direct.tagged !== TRACKS) throw new Error(`direct read ${direct.tagged} of ${direct.tracks} tracks`);
    console.log(`pass ${pass}: window ${r.ms.toFixed(0)} ms, direct ${direct.total_ms.toFixed(0)} ms; calls on both sides: ${callCounts(r.calls)}`);
    if (pass > 0) directLoads.push(direct.total_ms);
  }
} finally {
  await driver.stop();
}

const directLoad = median(directLoads);
const windowLoad = median(load);

console.log(`Music Fixer folder load, ${TRACKS} tracks, median of ${passes} passes`);
console.log(`  window (click to every row tagged): ${fmt(windowLoad)}   [${load.map((v) => v.toFixed(0)).join(", ")}]`);
console.log(`  direct (the page's calls):          ${fmt(directLoad)}`);
console.log(`  the same two calls from the page:   ${fmt(median(channel))} (the channel's share)`);
console.log(`  ratio: ${(windowLoad / directLoad).toFixed(2)}x (goal <= 1.5x); load ${loadavg()[0].toFixed(1)}`);
console.log(`  longest read_audio_tags_batch call: ${fmt(max(reads))} (goal < 150 ms; the host's main thread)`);
console.log(`  longest gap between page timer ticks: ${fmt(max(gaps))} (goal < 150 ms; the page's main thread)`);
console.log(`  longest gap between drawn frames:     ${fmt(max(frameGaps))} (how long the window showed no change)`);
