// What the System Renamer's window benchmarks share: a tree of empty files
// made once, medians, and the time from a click to a frame after a change.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { RECORD_CALLS } from "../window_calls.mjs";

export function makeTree(root, files, perFolder) {
  const done = `${root}.complete`;
  if (existsSync(done)) return root;
  console.log(`making ${files} files in ${root} ...`);
  for (let i = 0; i < files; i++) {
    const dir = join(root, `d${String(Math.floor(i / perFolder)).padStart(4, "0")}`);
    if (i % perFolder === 0) mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `IMG_${String(i).padStart(6, "0")}.jpg`), "");
  }
  writeFileSync(done, "");
  return root;
}

export const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
export const fmt = (ms) => `${ms.toFixed(1)} ms`;

// Milliseconds from the click of `button` to a frame after `done()` holds,
// and the calls the page made meanwhile (bench/window_calls.mjs).
export const timeClickCalls = (app, button, doneSource) =>
  app.execAsync(
    `${RECORD_CALLS}
     const button = document.querySelector(args[0]);
     const done = new Function(args[1]);
     const t0 = performance.now();
     button.click();
     await new Promise((resolve) => {
       if (done()) return resolve();
       const observer = new MutationObserver(() => { if (done()) { observer.disconnect(); resolve(); } });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
     });
     await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     return { ms: performance.now() - t0, calls: stopRecording() };`,
    button,
    doneSource,
  );

// The same, the milliseconds alone.
export const timeClick = async (app, button, doneSource) => (await timeClickCalls(app, button, doneSource)).ms;
