// See run.sh. Rounds alternate the three ways of making the call, so the
// noise of a shared machine falls on each alike; figures are medians, and
// the ratios are taken per round.
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, tempDir } from "../../tests/e2e/lib/webdriver.mjs";

const opt = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const n = opt("--paths", 100_000);
const rounds = opt("--rounds", 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const root = tempDir("tessaly-channel-");
mkdirSync(join(root, "photos"));
const paths = Array.from({ length: n }, (_, i) => join(root, "photos", `IMG_${String(i).padStart(6, "0")}_v2.jpg`));
const args = {
  input: {
    paths,
    ruleChain: [
      { id: "replace_text", parameters: { target_string: "(\\d+)", replacement_string: "<$1>", use_regex: true } },
      { id: "prefix", parameters: { prefix_string: "2024 " } },
    ],
    indexOffset: 0,
    collisionStrategy: "append_number",
  },
};
const callsFile = join(root, "calls.jsonl");
writeFileSync(callsFile, JSON.stringify({ cmd: "preview_rename_batch", args }) + "\n");

function viaTslInvoke() {
  const start = process.hrtime.bigint();
  const r = spawnSync(join(buildDir, "bin", "tsl-invoke"), ["--data-dir", join(root, "data"), "--calls", callsFile], {
    maxBuffer: 1 << 30,
  });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0 || !r.stdout.toString().startsWith('{"ok":[')) throw new Error(`tsl-invoke failed: ${r.stderr}`);
  return ms;
}

const driver = await Driver.start();
const app = await driver.launch({ dataDir: tempDir() });
await app.exec("window.__benchArgs = arguments[0]; return null;", args);
const inPage = (form) =>
  app.execAsync(
    `const handler = window.webkit.messageHandlers.tsl;
     const start = performance.now();
     const reply = ${form === "text"
       ? `JSON.parse(await handler.postMessage({ cmd: "preview_rename_batch", json: JSON.stringify(window.__benchArgs) }))`
       : `await handler.postMessage({ cmd: "preview_rename_batch", args: window.__benchArgs })`};
     const ms = performance.now() - start;
     if (reply.length !== ${n}) throw new Error("short reply");
     return ms;`,
  );

const text = [], value = [], tool = [], ratios = [];
for (let r = 0; r < rounds; ++r) {
  text.push(await inPage("text"));
  tool.push(viaTslInvoke());
  value.push(await inPage("value"));
  ratios.push(text.at(-1) / tool.at(-1));
  console.log(`round ${r + 1}: window (text) ${text.at(-1).toFixed(0)} ms, tsl-invoke ${tool.at(-1).toFixed(0)} ms, window (value) ${value.at(-1).toFixed(0)} ms`);
}
await app.quit();
await driver.stop();
console.log(`preview_rename_batch, ${n} paths, two rules; load average ${loadavg().map((x) => x.toFixed(1)).join(" ")}`);
console.log(`tsl-invoke, whole process          ${median(tool).toFixed(0)} ms`);
console.log(`real window, the page's text form  ${median(text).toFixed(0)} ms  ratio ${median(ratios).toFixed(2)} x tsl-invoke (median of per-round ratios)`);
console.log(`real window, script values         ${median(value).toFixed(0)} ms`);
