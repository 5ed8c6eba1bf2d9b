// The desktop host in the real window: the page from the embedded table, the
// command channel and its access check, the built-in operations, events and
// the loopback media server.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { join } from "node:path";
import { Driver, appBinary, repoRoot, tempDir, waitFor } from "./lib/webdriver.mjs";

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 5000 });

// A mono 16-bit PCM WAV file of `seconds` of a quiet tone.
function writeWav(file, seconds = 3, rate = 8000) {
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(3000 * Math.sin((i * 2 * Math.PI * 440) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([header, data]));
}

// A raw HTTP request from outside the page, with any Host header.
function rawGet(url, { host, method = "GET", headers = {}, full = false } = {}) {
  const u = new URL(url);
  return new Promise((ok, fail) => {
    const req = httpRequest(
      { host: u.hostname, port: u.port, path: u.pathname, method, headers: host ? { ...headers, Host: host } : headers, timeout: 5000 },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => ok(full ? { status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) } : res.statusCode));
      },
    );
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", fail);
    req.end();
  });
}

// The page's process of `app` (found by the data folder it inherits): its
// environment and the names of its threads, or null.
function pageProcess(app) {
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      const vars = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean);
      if (!vars.includes(`TESSALY_DATA_DIR=${app.dataDir}`)) continue;
      const env = Object.fromEntries(vars.map((v) => [v.slice(0, v.indexOf("=")), v.slice(v.indexOf("=") + 1)]));
      const threads = readdirSync(`/proc/${pid}/task`).map((t) => readFileSync(`/proc/${pid}/task/${t}/comm`, "utf8").trim());
      return { env, threads };
    } catch {
      // the process ended meanwhile
    }
  }
  return null;
}
const hasRenderNode = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));

let driver;
let app;
before(async () => {
  driver = await Driver.start();
  app = await driver.launch();
});
after(async () => {
  await app?.quit();
  await driver?.stop();
});

describe("the page", () => {
  test("loads from the embedded table under the page origin", async () => {
    const page = await app.execAsync(`
      const get = async (p) => { const r = await fetch(p); return { status: r.status, type: r.headers.get("content-type"), body: await r.text() }; };
      const script = document.querySelector('script[type="module"]');
      const style = document.querySelector('link[rel="stylesheet"]');
      return {
        href: location.href, title: document.title,
        root: (await get("/")).body === (await get("/index.html")).body,
        script: script && (await get(script.getAttribute("src"))).type,
        style: style && (await get(style.getAttribute("href"))).type,
        logo: (await get("/logo-28.png")).type,
        missing: (await get("/no-such-file.js")).status,
      };`);
    assert.equal(page.href, "tsl://localhost/index.html");
    assert.equal(page.title, "Tessaly");
    assert.equal(page.root, true, '"/" serves the page document');
    assert.equal(page.script, "text/javascript");
    if (page.style !== null) assert.equal(page.style, "text/css");
    assert.equal(page.logo, "image/png");
    assert.equal(page.missing, 404);
    await app.screenshot("host-page-loaded");
  });

  test("the window opens maximised and restores to 1040 x 660", async () => {
    const size = () => app.exec("return [window.innerWidth, window.innerHeight]");
    const screen = await app.exec("return [screen.width, screen.height]");
    await waitFor(async () => (await size())[0] === screen[0], { what: "a maximised window" });
    assert.deepEqual((await app.invoke("plugin:window|toggle_maximize")), { ok: null });
    await waitFor(async () => (await size()).join("x") === "1040x660", { what: "the restored size" });
    assert.deepEqual((await app.invoke("plugin:window|internal_toggle_maximize")), { ok: null });
    await waitFor(async () => (await size())[0] === screen[0], { what: "maximised again" });
  });

  test("without a GPU the page paints on the CPU and llvmpipe runs no threads of its own; a value the user set is kept",
    { skip: hasRenderNode && "this machine has a GPU render node" }, async () => {
      const page = await waitFor(() => pageProcess(app), { what: "the page's process" });
      assert.equal(page.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING, "1");
      assert.equal(page.env.LP_NUM_THREADS, "0");
      assert.deepEqual(page.threads.filter((t) => /^(SkiaGPUWorker|llvmpipe-)/.test(t)), []);

      const own = await Driver.start({ env: { LP_NUM_THREADS: "2" } });
      try {
        const other = await own.launch();
        try {
          const theirs = await waitFor(() => pageProcess(other), { what: "the second page's process" });
          assert.equal(theirs.env.LP_NUM_THREADS, "2");
          assert.ok(theirs.threads.some((t) => t.startsWith("llvmpipe-")), "llvmpipe's own threads run");
        } finally {
          await other.quit();
        }
      } finally {
        await own.stop();
      }
    });

  test("navigation away from the page's origin is refused", async () => {
    const before = await app.exec("return location.href");
    await app.exec("location.href = 'https://example.invalid/'; return null;");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.exec("return location.href"), before);
  });
});

describe("the command channel", () => {
  test("answers built-in operations and refuses what the grants do not hold", async () => {
    const home = process.env.HOME;
    const cases = [
      ["plugin:app|version", {}, { ok: "3.0.0" }],
      ["plugin:window|maximize", {}, { err: "Command plugin:window|maximize not allowed by ACL" }],
      ["plugin:window|unmaximize", {}, { err: "Command plugin:window|unmaximize not allowed by ACL" }],
      ["plugin:shell|execute", { program: "sh" }, { err: "Command plugin:shell|execute not allowed by ACL" }],
      ["plugin:opener|open_url", { url: "file:///etc/passwd" }, { err: "Not allowed to open url file:///etc/passwd" }],
      ["plugin:opener|open_url", { url: "javascript:alert(1)" }, { err: "Not allowed to open url javascript:alert(1)" }],
      ["plugin:opener|open_url", {}, { err: "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required key url" }],
      ["plugin:fs|read_text_file", { path: "/etc/hostname" }, { err: "forbidden path: /etc/hostname" }],
      ["plugin:path|join", { paths: ["/music", "album", "track.mp3"] }, { ok: "/music/album/track.mp3" }],
      ["plugin:path|resolve_directory", { directory: "home" }, { ok: home }],
      ["plugin:tray|new", {}, { err: "Operation plugin:tray|new is not supported by this host" }],
      ["no_such_command", {}, { err: "Command no_such_command not found" }],
    ];
    for (const [cmd, args, expected] of cases) assert.deepEqual(await app.invoke(cmd, args), expected, cmd);
  });

  test("survives any JSON the page could send", async () => {
    const answers = await app.execAsync(`
      const post = (m) => window.webkit.messageHandlers.tsl.postMessage(m).then((v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
      return Promise.all([post(42), post(null), post([]), post({ cmd: 7 }), post({ cmd: "plugin:path|join", args: "x" }),
                          post({ cmd: "plugin:path|join", args: { paths: [1] } })]);`);
    for (const a of answers.slice(0, 4)) assert.match(a.err, /^invalid command call/);
    assert.match(answers[4].err, /^invalid args `paths` for command `plugin:path\|join`/);
    assert.match(answers[5].err, /^invalid args `paths`.*invalid type: integer `1`, expected a string/);
  });

  test("the page's text form: arguments and replies travel as JSON text", async () => {
    const answers = await app.execAsync(`
      const post = (m) => window.webkit.messageHandlers.tsl.postMessage(m).then((v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
      return Promise.all([post({ cmd: "get_supported_extensions", json: "{}" }), post({ cmd: "plugin:path|join", json: '{"paths":["/a","b"]}' }),
                          post({ cmd: "get_supported_extensions", json: "{" }), post({ json: "{}" }), post({ cmd: "no_such_command", json: "null" })]);`);
    assert.equal(typeof answers[0].ok, "string");
    assert.deepEqual(JSON.parse(answers[0].ok).images.slice(0, 1), ["arw"]);
    assert.equal(answers[1].ok, '"/a/b"');
    assert.equal(answers[2].err, "invalid command call: the arguments are not JSON");
    assert.match(answers[3].err, /^invalid command call/);
    assert.equal(answers[4].err, "Command no_such_command not found");
  });

  test("get_app_settings answers a settings record through the real channel", async () => {
    const reply = await app.invoke("get_app_settings");
    assert.ok(reply.ok, JSON.stringify(reply));
    assert.equal(typeof reply.ok.theme, "string");
    assert.equal(typeof reply.ok.auto_check_updates, "boolean");
  });

  test("the open picker answers from the test queue: one path, several, or none", async () => {
    const cases = [
      [{ multiple: true, directory: false }, ["/tmp/a.txt", "/tmp/b.txt"]],
      [{ directory: true, title: "Pick", defaultPath: "/tmp", filters: [{ name: "Text", extensions: ["txt"] }] }, "/tmp"],
      [{}, null],
    ];
    for (const [options, answer] of cases) {
      assert.deepEqual(await app.invoke("e2e:push_picker_answer", { answer }), { ok: null });
      assert.deepEqual(await app.invoke("plugin:dialog|open", { options }), { ok: answer });
    }
    const bad = await app.invoke("plugin:dialog|open", { options: { filters: [{ name: "x" }] } });
    assert.match(bad.err, /^invalid args `options`.*missing field `extensions`/);
  });
});

describe("the native file chooser", () => {
  // A new app per picker: the chooser keeps its location-entry state within
  // a process, which would change what the same keys do.
  let pickerDriver;
  before(async () => {
    pickerDriver = await Driver.start();
  });
  after(async () => {
    await pickerDriver?.stop();
  });

  // Opens the picker without waiting, works the GTK chooser window with
  // keys, then returns the picker's answer.
  async function pickWithKeys(options, keys) {
    const picker = await pickerDriver.launch();
    try {
      await picker.exec(
        `window.__pick = window.webkit.messageHandlers.tsl.postMessage({ cmd: "plugin:dialog|open", args: { options: arguments[0] } })
           .then((v) => ({ ok: v }), (e) => ({ err: e instanceof Error ? e.message : String(e) }));
         return null;`,
        options,
      );
      const id = await waitFor(() => {
        try {
          return xdotool("search", "--name", `^${options.title}$`).trim().split("\n")[0];
        } catch {
          return null;
        }
      }, { what: "the chooser window" });
      xdotool("windowactivate", "--sync", id);
      await new Promise((r) => setTimeout(r, 300)); // let the chooser take keys
      for (const step of keys) xdotool(...step);
      return await waitFor(
        () => picker.execAsync("return await Promise.race([window.__pick, new Promise((r) => setTimeout(() => r(null), 100))]);"),
        { what: `the answer of "${options.title}"` },
      );
    } finally {
      await picker.quit();
    }
  }
  const typed = (path) => [["key", "--clearmodifiers", "ctrl+l"], ["type", "--delay", "5", path], ["key", "Return"]];

  test("answers the file typed into it, the folder chosen, or null when cancelled", async () => {
    const dir = tempDir("tessaly-pick-");
    writeFileSync(join(dir, "a.txt"), "a");
    writeFileSync(join(dir, "b.txt"), "b");
    const cases = [
      [{ title: "Pick a file", defaultPath: dir }, typed(join(dir, "b.txt")), join(dir, "b.txt")],
      [{ title: "Pick text", defaultPath: dir, filters: [{ name: "Text", extensions: ["txt"] }] }, typed(join(dir, "a.txt")), join(dir, "a.txt")],
      // The chooser opens in the folder; its Select button takes that folder.
      [{ title: "Pick a folder", directory: true, defaultPath: dir }, [["key", "alt+s"]], dir],
      [{ title: "Pick nothing" }, [["key", "Escape"]], null],
    ];
    for (const [options, keys, answer] of cases) assert.deepEqual(await pickWithKeys(options, keys), { ok: answer }, options.title);
  });
});

describe("events", () => {
  test("20,000 events emitted in a burst all arrive in order, in few script calls", async () => {
    await app.exec(`
      window.__e2e = { got: [], calls: 0 };
      const original = window.__TSL_EVENTS__;
      window.__TSL_EVENTS__ = (batch) => {
        window.__e2e.calls++;
        for (const e of batch) if (e.event === "e2e-burst") window.__e2e.got.push(e.payload);
        return original(batch);
      };
      return null;`);
    const unheard = await app.invoke("e2e:emit_events", { event: "e2e-burst", count: 10 });
    assert.deepEqual(unheard, { ok: 10 });
    assert.equal(await app.exec("return window.__e2e.got.length"), 0, "events nobody listens to are not delivered");

    const listen = await app.invoke("plugin:event|listen", { event: "e2e-burst" });
    assert.equal(typeof listen.ok, "number");
    const started = Date.now();
    assert.deepEqual(await app.invoke("e2e:emit_events", { event: "e2e-burst", count: 20000 }), { ok: 20000 });
    await waitFor(() => app.exec("return window.__e2e.got.length === 20000"), { what: "20,000 events" });
    const elapsed = Date.now() - started;
    const inOrder = await app.exec("return window.__e2e.got.every((v, i) => v === i)");
    const calls = await app.exec("return window.__e2e.calls");
    assert.equal(inOrder, true);
    assert.ok(calls < 2000, `events were coalesced (${calls} script calls)`);
    console.log(`# 20,000 events in ${elapsed} ms over ${calls} script calls`);

    assert.deepEqual(await app.invoke("plugin:event|unlisten", { event: "e2e-burst", eventId: listen.ok }), { ok: null });
    await app.exec("window.__e2e.got = []; return null;");
    await app.invoke("e2e:emit_events", { event: "e2e-burst", count: 5 });
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await app.exec("return window.__e2e.got.length"), 0, "no events after unlisten");
  });
});

describe("local files through the media server", () => {
  const dir = tempDir("tessaly-media-");
  const image = join(dir, "cover art.png");
  const audio = join(dir, "tone #1.wav");
  copyFileSync(join(repoRoot, "icons", "128x128.png"), image);
  writeWav(audio, 3);

  const url = (path) => app.exec("return window.__TSL_CONFIG__.assetBase + encodeURIComponent(arguments[0])", path);

  test("an image loads, and a missing file fails to load", async () => {
    const load = (src) =>
      app.execAsync(`const img = new Image();
        return await new Promise((r) => { img.onload = () => r(img.naturalWidth); img.onerror = () => r("error"); img.src = args[0]; });`, src);
    assert.equal(await load(await url(image)), 128);
    assert.equal(await load(await url(join(dir, "missing.png"))), "error");
  });

  test("an audio file plays its metadata and seeks", async () => {
    const result = await app.execAsync(`
      const a = new Audio();
      a.preload = "auto";
      await new Promise((ok, fail) => { a.onloadedmetadata = ok; a.onerror = () => fail(new Error("media error " + a.error?.code)); a.src = args[0]; });
      const duration = a.duration;
      a.currentTime = 2;
      await new Promise((ok) => { a.onseeked = ok; });
      return { duration, position: a.currentTime };`, await url(audio));
    assert.ok(Math.abs(result.duration - 3) < 0.05, `duration ${result.duration}`);
    assert.ok(Math.abs(result.position - 2) < 0.05, `position ${result.position}`);
  });

  test("byte ranges are answered with 206 and a readable Content-Range", async () => {
    const r = await app.execAsync(`const res = await fetch(args[0], { headers: { Range: "bytes=8-15" } });
      return { status: res.status, range: res.headers.get("content-range"), text: await res.text() };`, await url(audio));
    assert.equal(r.status, 206);
    assert.match(r.range, /^bytes 8-15\/\d+$/);
    assert.equal(r.text, "WAVEfmt ");
  });

  test("range forms: open end, suffix, beyond the end, several ranges", async () => {
    const good = await url(audio);
    const size = 44 + 3 * 8000 * 2;
    const cases = [
      ["bytes=0-", 206, `bytes 0-${size - 1}/${size}`, size],
      ["bytes=-4", 206, `bytes ${size - 4}-${size - 1}/${size}`, 4],
      [`bytes=${size - 2}-${size + 100}`, 206, `bytes ${size - 2}-${size - 1}/${size}`, 2],
      [`bytes=${size}-`, 416, `bytes */${size}`, 0],
      ["bytes=0-1,4-5", 200, undefined, size],
    ];
    for (const [range, status, contentRange, length] of cases) {
      const r = await rawGet(good, { headers: { Range: range }, full: true });
      assert.equal(r.status, status, range);
      assert.equal(r.headers["content-range"], contentRange, range);
      assert.equal(r.body.length, length, range);
    }
    const head = await rawGet(good, { method: "HEAD", full: true });
    assert.equal(head.headers["content-length"], String(size));
    assert.equal(head.headers["content-type"], "audio/x-wav");
    assert.equal(head.body.length, 0);
  });

  test("requests without the token, with a foreign Host, or other methods are refused", async () => {
    const good = await url(image);
    const base = new URL(good);
    const token = base.pathname.split("/")[1];
    assert.equal(await rawGet(good), 200);
    assert.equal(await rawGet(good, { method: "HEAD" }), 200);
    assert.equal(await rawGet(`${base.origin}/${encodeURIComponent(image)}`), 404, "no token");
    assert.equal(await rawGet(`${base.origin}/${"0".repeat(token.length)}/${encodeURIComponent(image)}`), 404, "wrong token");
    assert.equal(await rawGet(good, { host: "evil.example:80" }), 403, "foreign Host");
    assert.equal(await rawGet(good, { host: "localhost:" + base.port }), 403, "another name for the host");
    assert.equal(await rawGet(good, { method: "POST" }), 405);
    assert.equal(await rawGet(good, { method: "PUT" }), 405);
    assert.equal(await rawGet(`${base.origin}/${token}/${encodeURIComponent(dir)}`), 404, "a folder is not served");
  });
});

describe("start and end of the process", () => {
  test("close exits with status 0", async () => {
    const otherDriver = await Driver.start();
    try {
      const second = await otherDriver.launch();
      await second.fire("plugin:window|close");
      assert.equal(await second.waitForExit(), 0);
    } finally {
      await otherDriver.stop();
    }
  });

  test("a data folder that cannot be made ends the start with 101 and the database's text", () => {
    const blocker = join(tempDir(), "a-file");
    writeFileSync(blocker, "not a folder");
    const env = { PATH: process.env.PATH, HOME: process.env.HOME, NO_AT_BRIDGE: "1", TESSALY_DATA_DIR: join(blocker, "data") };
    for (const key of ["DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"]) if (process.env[key]) env[key] = process.env[key];
    const run = spawnSync(appBinary, [], { env, encoding: "utf8", timeout: 30_000 });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /^Failed to setup app: error encountered during setup hook: .+$/m);
  });

  test("an unresolvable data folder ends the start with 101 and the line on stderr", () => {
    // No HOME, no XDG_DATA_HOME, no TESSALY_DATA_DIR: nothing names a data folder.
    const env = { PATH: process.env.PATH, NO_AT_BRIDGE: "1" };
    for (const key of ["DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"]) if (process.env[key]) env[key] = process.env[key];
    const run = spawnSync(appBinary, [], { env, encoding: "utf8", timeout: 30_000 });
    assert.equal(run.status, 101, run.stderr);
    assert.match(
      run.stderr,
      /^Failed to setup app: error encountered during setup hook: Failed to resolve app data directory: unknown path$/m,
    );
  });
});
