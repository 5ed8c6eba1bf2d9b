// A small W3C WebDriver client for the end-to-end suite: starts
// WebKitWebDriver, opens sessions that launch the real app (tests/e2e/launch.sh
// around build/bin/tessaly-e2e), and drives the page. Every request has a
// time limit, since WebDriver failures show up as hangs.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, existsSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const buildDir = process.env.TESSALY_BUILD_DIR ?? join(repoRoot, "build");
export const appBinary = join(buildDir, "bin", "tessaly-e2e");
export const artifactsDir = join(buildDir, "e2e-artifacts");
const launcher = join(repoRoot, "tests", "e2e", "launch.sh");

// Without a GPU the page paints more slowly (see use_software_painting_without_gpu
// in src/host/run.cpp): a script that waits for frames may take seconds
// under load, so scripts have a minute and requests a little longer.
const SCRIPT_MS = 60_000;
const REQUEST_MS = SCRIPT_MS + 10_000;
// WebDriver's key codes.
const BACKSPACE = "\uE003";
const END = "\uE010";

async function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

export function tempDir(prefix = "tessaly-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Polls `probe` until it returns a truthy value; throws after `ms`.
export async function waitFor(probe, { ms = 10_000, step = 50, what = "condition" } = {}) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await probe();
    if (last) return last;
    await sleep(step);
  }
  throw new Error(`timed out waiting for ${what} (last value: ${JSON.stringify(last)})`);
}

export class Driver {
  // `env`: variables for the driver and the apps it launches, over the suite's own.
  static async start({ env = {} } = {}) {
    const port = await freePort();
    const proc = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, ...env, TESSALY_E2E_BINARY: appBinary, NO_AT_BRIDGE: "1" },
      stdio: ["ignore", "ignore", "inherit"],
    });
    const driver = new Driver(port, proc);
    await waitFor(async () => {
      try {
        const r = await driver.request("GET", "/status", undefined, 1000);
        return r?.ready !== undefined;
      } catch {
        return false;
      }
    }, { what: "WebKitWebDriver to listen" });
    return driver;
  }

  constructor(port, proc) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
  }

  async request(method, path, body, ms = REQUEST_MS) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(ms),
    });
    const json = await res.json();
    if (!res.ok) {
      const v = json.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error}: ${v.message}`);
    }
    return json.value;
  }

  // Launches the app with a data folder (a new empty one unless given) and
  // waits until its page has loaded.
  async launch({ dataDir = tempDir(), exitFile = join(tempDir("tessaly-exit-"), "status") } = {}) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": {
            binary: launcher,
            args: ["--data-dir", dataDir, "--exit-file", exitFile],
          },
        },
      },
    });
    const app = new App(this, value.sessionId, dataDir, exitFile);
    await app.request("POST", "/timeouts", { script: SCRIPT_MS, pageLoad: 15_000, implicit: 0 });
    await waitFor(() => app.exec("return document.readyState === 'complete' && !!window.__TSL_EVENTS__"), {
      what: "the page to load",
    });
    return app;
  }

  async stop() {
    this.proc.kill("SIGTERM");
    await new Promise((ok) => (this.proc.exitCode !== null ? ok() : this.proc.once("exit", ok)));
  }
}

export class App {
  constructor(driver, sessionId, dataDir, exitFile) {
    this.driver = driver;
    this.sessionId = sessionId;
    this.dataDir = dataDir;
    this.exitFile = exitFile;
  }

  request(method, path, body, ms) {
    return this.driver.request(method, `/session/${this.sessionId}${path}`, body, ms);
  }

  // Loads the page again; resolves once the new document has loaded (a
  // script run while the old one unloads would fail instead).
  reload() {
    return this.request("POST", "/refresh", {});
  }

  // Runs `script` (a function body) in the page and returns its value.
  exec(script, ...args) {
    return this.request("POST", "/execute/sync", { script, args });
  }

  // Runs an async function body; its resolved value is returned.
  execAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ thrown: String(e && e.message || e) }));`;
    return this.request("POST", "/execute/async", { script, args }).then((r) => {
      if (r && "thrown" in r) throw new Error(`page script failed: ${r.thrown}`);
      return r.ok;
    });
  }

  // One call over the real command channel: {ok: value} or {err: text}.
  invoke(cmd, args = {}) {
    return this.execAsync(
      `try { return { ok: await window.webkit.messageHandlers.tsl.postMessage({ cmd: args[0], args: args[1] }) }; }
       catch (e) { return { err: e instanceof Error ? e.message : String(e) }; }`,
      cmd,
      args,
    );
  }

  // Like invoke, without waiting for an answer (for operations that end the app).
  fire(cmd, args = {}) {
    return this.exec(
      `const [cmd, args] = arguments;
       setTimeout(() => window.webkit.messageHandlers.tsl.postMessage({ cmd, args }).catch(() => {}), 50);
       return null;`,
      cmd,
      args,
    );
  }

  // The element matching `css`, waiting up to `ms` for it to appear.
  async find(css, ms = 5000) {
    await waitFor(() => this.exec("return !!document.querySelector(arguments[0])", css), { ms, what: css });
    const el = await this.request("POST", "/element", { using: "css selector", value: css });
    return Object.values(el)[0];
  }

  async click(css) {
    const id = await this.find(css);
    await this.request("POST", `/element/${id}/click`, {});
  }

  // Picks `value` in the <select> matching `css` as a user does, by clicking
  // its option (WebDriver selects it and fires the change the browser
  // fires), and waits until the page shows the choice. A value set by script
  // with an untrusted change event is not always taken by the page's
  // controlled select.
  async choose(css, value) {
    await this.click(`${css} option[value="${value}"]`);
    await this.waitForValue(css, value);
  }

  // Types `text` over what the field matching `css` holds, with WebDriver's
  // keyboard as a user does: End, a Backspace for each character held, then
  // the text; then waits until the field shows it. (WebDriver's clear empties
  // the field without the input event a page's controlled field listens to,
  // so the page's next render put the old text back.)
  async type(css, text) {
    const id = await this.find(css);
    const held = await this.exec("return document.querySelector(arguments[0]).value.length", css);
    await this.request("POST", `/element/${id}/value`, { text: `${END}${BACKSPACE.repeat(held)}${text}` });
    await this.waitForValue(css, text);
  }

  // Waits until the field or select matching `css` shows `value`.
  waitForValue(css, value) {
    return waitFor(() => this.exec("return document.querySelector(arguments[0]).value === arguments[1]", css, value), {
      what: `${css} to show "${value}"`,
    });
  }

  // Saves a screenshot of the window as build/e2e-artifacts/NAME.png, after
  // the next two animation frames so the picture shows the current DOM.
  async screenshot(name) {
    await this.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const png = await this.request("GET", "/screenshot", undefined, 30_000);
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }

  // The app's exit status once it has ended, or null.
  exitStatus() {
    return existsSync(this.exitFile) ? Number(readFileSync(this.exitFile, "utf8").trim()) : null;
  }

  async waitForExit(ms = 10_000) {
    return waitFor(() => this.exitStatus() !== null, { ms, what: "the app to exit" }).then(() => this.exitStatus());
  }

  // Ends the session (closing the window) and waits for the app to exit.
  async quit() {
    try {
      await this.request("DELETE", "", undefined, 10_000);
    } catch {
      // the app may already be gone
    }
    return this.waitForExit().catch(() => null);
  }
}

// The text of the element with data-testid `id`, or null.
export const text = (app, id) =>
  app.exec("const e = document.querySelector(`[data-testid='${arguments[0]}']`); return e && e.textContent", id);

// Waits until the element with data-testid `id` reads exactly `expected`.
export const waitText = (app, id, expected, ms = 15_000) =>
  waitFor(async () => (await text(app, id)) === expected, { ms, what: `${id} to read "${expected}"` });

// Queues the answer the next file picker gives (the test build's hook).
export const pick = async (app, answer) => {
  const reply = await app.invoke("e2e:push_picker_answer", { answer });
  if (reply?.ok !== null) throw new Error(`the picker hook refused: ${JSON.stringify(reply)}`);
};

/**
 * Restores the maximised window and asks the window manager (xdotool) for an
 * inner size of `width` x `height`; resolves once the page sees
 * `expected` (the size asked for, unless the window may not be that small).
 */
export async function windowAt(app, width, height, expected = `${width}x${height}`) {
  const size = () => app.exec("return [innerWidth, innerHeight].join('x')");
  if (await app.exec("return innerWidth === screen.width")) await app.invoke("plugin:window|toggle_maximize");
  await waitFor(() => app.exec("return innerWidth < screen.width"), { what: "the restored window" });
  execFileSync("xdotool", ["search", "--name", "Tessaly", "windowsize", "%@", String(width), String(height)], { timeout: 10_000 });
  await waitFor(async () => (await size()) === expected, { what: `a window of ${expected}` });
}

// Whether the page shows the dark theme.
export const isDark = (app) => app.exec("return document.documentElement.classList.contains('dark')");

// Switches the theme with the footer's button unless it is `dark` already,
// and waits until the page shows it.
export async function setDark(app, dark) {
  if ((await isDark(app)) !== dark) await app.click('[data-testid="footer-theme"]');
  await waitFor(async () => (await isDark(app)) === dark, { what: dark ? "the dark theme" : "the light theme" });
}
