// The page's frame in the real window: settings kept across a restart, the
// theme, the window buttons, the update check by hand and the About dialog.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { Driver, isDark, repoRoot, tempDir, waitFor } from "./lib/webdriver.mjs";

let driver;
before(async () => {
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

// Runs `fn` with the app started on `dataDir`, then closes it.
async function withApp(dataDir, fn) {
  const app = await driver.launch({ dataDir });
  try {
    return await fn(app);
  } finally {
    await app.quit();
  }
}

const storedTheme = async (app) => (await app.invoke("get_app_settings")).ok.theme;
const text = (app, css) => app.exec("const e = document.querySelector(arguments[0]); return e && e.textContent", css);

// The page has its settings once the theme button names the stored theme
// "system" (the record's default), not the look before any record.
const waitForSettings = (app) =>
  waitFor(() => app.exec("const b = document.querySelector('[data-testid=footer-theme]'); return !!b && b.title.startsWith('Using system')"), {
    what: "the page's settings",
  });

async function saveSettings(app, changes) {
  const current = (await app.invoke("get_app_settings")).ok;
  const reply = await app.invoke("save_app_settings", { settings: { ...current, ...changes } });
  assert.ok(!("err" in reply), JSON.stringify(reply));
}

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 5000 });

// The X window id of the app's window, found by its title.
function xWindow() {
  const ids = execFileSync("xdotool", ["search", "--name", "^Tessaly$"], { encoding: "utf8", timeout: 5000 }).trim().split("\n");
  return ids[ids.length - 1];
}
const wmState = (id) => execFileSync("xprop", ["-id", id, "_NET_WM_STATE"], { encoding: "utf8", timeout: 5000 });

describe("settings and theme", () => {
  test("the Settings dialog saves a record that the next start shows", async () => {
    const dataDir = tempDir();
    await withApp(dataDir, async (app) => {
      await waitForSettings(app);
      await app.click('[data-testid="footer-settings"]');
      await waitFor(() => app.exec("return !!document.querySelector('[data-testid=settings-dialog]')"), { what: "the Settings dialog" });
      await app.click('#settings-font-size option[value="large"]');
      await app.click('[data-testid="settings-save"]');
      await waitFor(async () => (await app.invoke("get_app_settings")).ok.listing_font_size === "large", { what: "the saved record" });
    });
    await withApp(dataDir, async (app) => {
      await waitForSettings(app);
      await app.click('[data-testid="footer-settings"]');
      // The dialog fills its fields from the record once it is open.
      await waitFor(() => app.exec("const s = document.querySelector('#settings-font-size'); return s && s.value === 'large'"), {
        what: 'the Settings dialog showing the saved "large"',
      });
    });
  });

  test('the stored theme "dark" gives the class "dark" on the root', async () => {
    const dataDir = tempDir();
    await withApp(dataDir, (app) => saveSettings(app, { theme: "dark" }));
    await withApp(dataDir, async (app) => {
      await waitFor(() => isDark(app), { what: 'the class "dark"' });
      await app.screenshot("frame-dark");
    });
  });

  test("the theme button switches the look and the stored theme", async () => {
    const dataDir = tempDir();
    await withApp(dataDir, async (app) => {
      await saveSettings(app, { theme: "light" });
      await app.reload();
      await waitFor(() => app.exec("return document.readyState === 'complete' && !!document.querySelector('[data-testid=footer-theme]')"), {
        what: "the reloaded page",
      });
      await waitFor(async () => (await app.exec("return document.querySelector('[data-testid=footer-theme]').title")) === "Switch to dark mode", {
        what: "the light theme's button",
      });
      assert.equal(await isDark(app), false);
      await app.screenshot("frame-light");

      await app.click('[data-testid="footer-theme"]');
      await waitFor(() => isDark(app), { what: "the dark look" });
      await waitFor(async () => (await storedTheme(app)) === "dark", { what: 'the stored theme "dark"' });
      await app.screenshot("frame-dark-after-button");

      await app.click('[data-testid="footer-theme"]');
      await waitFor(async () => !(await isDark(app)), { what: "the light look" });
      await waitFor(async () => (await storedTheme(app)) === "light", { what: 'the stored theme "light"' });
    });
  });
});

describe("the window", () => {
  test("is titled Tessaly, undecorated, maximised, with the embedded 32 x 32 icon", async () => {
    await withApp(tempDir(), async () => {
      const id = xWindow();
      const props = execFileSync("xprop", ["-id", id, "_NET_WM_NAME", "_MOTIF_WM_HINTS", "_NET_WM_STATE"], { encoding: "utf8", timeout: 5000 });
      assert.match(props, /_NET_WM_NAME\(UTF8_STRING\) = "Tessaly"/);
      assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0,/, "no decorations");
      assert.match(props, /_NET_WM_STATE_MAXIMIZED_VERT/);
      assert.match(props, /_NET_WM_STATE_MAXIMIZED_HORZ/);

      const icon = execFileSync("xprop", ["-id", id, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], { encoding: "utf8", timeout: 5000 });
      const values = icon.split("=")[1].split(",").map((v) => Number(v.trim()));
      assert.deepEqual(values.slice(0, 2), [32, 32]);
      // The same pixels as icons/32x32.png, as ARGB words.
      const rgba = execFileSync("convert", [join(repoRoot, "icons", "32x32.png"), "rgba:-"], { timeout: 5000 });
      const expected = [];
      for (let i = 0; i < rgba.length; i += 4)
        expected.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0);
      assert.deepEqual(values.slice(2, 2 + 32 * 32), expected);
    });
  });
});

describe("window buttons", () => {
  test("minimise, toggle maximise and close the real window; close exits 0", async () => {
    const app = await driver.launch();
    try {
      const screenWidth = await app.exec("return screen.width");
      const width = () => app.exec("return window.innerWidth");
      await waitFor(async () => (await width()) === screenWidth, { what: "the maximised window" });

      await app.click('[data-testid="window-maximize"]');
      await waitFor(async () => (await app.exec("return [innerWidth, innerHeight].join('x')")) === "1040x660", {
        what: "the restored window",
      });
      await app.click('[data-testid="window-maximize"]');
      await waitFor(async () => (await width()) === screenWidth, { what: "maximised again" });

      const id = xWindow();
      assert.doesNotMatch(wmState(id), /_NET_WM_STATE_HIDDEN/);
      // A pointer click would be checked against a window that is now hidden,
      // which WebDriver reports as "no such window": press it from the page.
      await app.exec("document.querySelector('[data-testid=window-minimize]').click(); return null;");
      await waitFor(() => /_NET_WM_STATE_HIDDEN/.test(wmState(id)), { what: "the minimised window" });
      execFileSync("xdotool", ["windowactivate", id], { timeout: 5000 });
      await waitFor(() => !/_NET_WM_STATE_HIDDEN/.test(wmState(id)), { what: "the window shown again" });

      // After the script has answered: the window and its page go with the
      // press, and a script still running then gets no answer.
      await app.exec("setTimeout(() => document.querySelector('[data-testid=window-close]').click(), 50); return null;");
      assert.equal(await app.waitForExit(), 0);
    } finally {
      await app.quit();
    }
  });
});

describe("the title bar's drag region", () => {
  test("a double press toggles maximise and a press and move drags the window", async () => {
    await withApp(tempDir(), async (app) => {
      const screenWidth = await app.exec("return screen.width");
      await waitFor(async () => (await app.exec("return innerWidth")) === screenWidth, { what: "the maximised window" });
      // A point of the title bar that belongs to the bar itself, in screen pixels.
      const spot = async () =>
        app.exec(`const bar = document.querySelector("[data-testid=title-bar]").getBoundingClientRect();
          for (let x = Math.floor(bar.right) - 2; x > bar.left; x -= 4) {
            const y = Math.floor(bar.top + bar.height / 2);
            const el = document.elementFromPoint(x, y);
            if (el && el.getAttribute("data-drag-region") === "") return [screenX + x, screenY + y];
          }
          return null;`);
      const press = async (point, clicks) => {
        xdotool("mousemove", String(point[0]), String(point[1]));
        xdotool("click", "--repeat", String(clicks), "--delay", "60", "1");
      };

      const first = await spot();
      assert.ok(first, "the title bar has a drag region");
      await press(first, 2);
      await waitFor(async () => (await app.exec("return [innerWidth, innerHeight].join('x')")) === "1040x660", {
        what: "the window restored by a double press",
      });

      // Press, move the held pointer by `by` in ten steps and release; the
      // window keeps the pressed point under the pointer. With `busyMs` the
      // page is busy when the press comes, so its drag call reaches the host
      // only after the pointer has stopped (as on a loaded machine).
      const drag = async (by, busyMs) => {
        const start = await app.exec("return [screenX, screenY]");
        const target = [start[0] + by[0], start[1] + by[1]];
        const from = await spot();
        xdotool("mousemove", String(from[0]), String(from[1]));
        if (busyMs) await app.exec("setTimeout(() => { const end = performance.now() + arguments[0]; while (performance.now() < end); }); return null;", busyMs);
        xdotool("mousedown", "1");
        for (let i = 1; i <= 10; i++) {
          xdotool("mousemove", String(from[0] + (by[0] * i) / 10), String(from[1] + (by[1] * i) / 10));
          await new Promise((r) => setTimeout(r, 20));
        }
        // The window manager moves the window on pointer motion only, and the
        // move may begin after the last step: until the window is there with
        // the pointer back on `to`, keep the button held and move the pointer
        // a pixel away and back.
        const to = [from[0] + by[0], from[1] + by[1]];
        let at;
        let away = 0;
        try {
          await waitFor(async () => {
            at = await app.exec("return [screenX, screenY]");
            if (!away && at[0] === target[0] && at[1] === target[1]) return at;
            away ^= 1;
            xdotool("mousemove", String(to[0] + away), String(to[1]));
            return null;
          }, { what: `the window dragged by ${by}` });
        } finally {
          xdotool("mouseup", "1");
        }
        assert.deepEqual(await app.exec("return [screenX, screenY]"), target, `dragged from ${start} (seen at ${at})`);
      };
      await drag([120, 80], 0);
      await drag([-120, -80], 1000);

      await press(await spot(), 2);
      await waitFor(async () => (await app.exec("return innerWidth")) === screenWidth, { what: "maximised again by a double press" });
    });
  });
});

describe("dialogs", () => {
  test("a failed update check by hand shows its message", async (t) => {
    await withApp(tempDir(), async (app) => {
      const probe = await app.invoke("check_for_updates");
      if (probe.err === "Command check_for_updates not found") return t.skip("check_for_updates is not in this build yet");
      assert.equal(probe.ok.status, "error", "the update feed is unreachable from the test machine");
      await app.click('[data-testid="footer-check-updates"]');
      const message = await waitFor(async () => {
        const m = await text(app, '[data-testid="alert-dialog-message"]');
        return m && !m.startsWith("Checking") ? m : null;
      }, { ms: 30_000, what: "the update check's outcome" });
      assert.equal(message, "Could not check for updates. Please try again later.");
    });
  });

  test('About shows "Version 3.0.0"', async () => {
    await withApp(tempDir(), async (app) => {
      await app.click('[data-testid="footer-about"]');
      const version = await waitFor(async () => {
        const v = await text(app, '[data-testid="about-version"]');
        return v && v.includes("3.0.0") ? v : null;
      }, { what: "the About dialog's version" });
      assert.equal(version.trim(), "Version 3.0.0");
      await app.screenshot("about-dialog");
    });
  });
});
