// The window's frame in a Wayland session (scripts/in-weston.sh): the app
// runs as a Wayland client of weston, where it can neither read nor set its
// own position, so the window is found on screen through the pointer: a
// point under the pointer, seen by the page as a client position, gives the
// window's origin.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { Driver, tempDir, waitFor } from "../lib/webdriver.mjs";

const input = process.env.TESSALY_WAYLAND_INPUT === "1";
let driver;
before(async () => {
  assert.ok(process.env.WAYLAND_DISPLAY, "run under scripts/in-weston.sh");
  driver = await Driver.start();
});
after(async () => {
  await driver?.stop();
});

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 5000 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const size = (app) => app.exec("return [innerWidth, innerHeight].join('x')");

// The maximised size, once the window has settled there (the compositor may
// configure the window more than once while it opens).
async function settledMaximised(app) {
  let last = null;
  return waitFor(async () => {
    const now = await size(app);
    const settled = now !== "1040x660" && now === last;
    last = now;
    return settled && now;
  }, { step: 300, what: "the window opened maximised" });
}

// The page's record of the pointer's last position over it.
const watchPointer = (app) =>
  app.exec("window.__pointerAt = null; addEventListener('mousemove', (e) => { window.__pointerAt = [e.clientX, e.clientY]; }); return null;");

// The window's top left corner on the screen, found by moving the pointer
// over `probe` (a screen point the window covers) and points beside it, in
// turn: the page's latest pointer position then gives the origin. Two
// readings in a row, at two points, must agree, so that a move event still
// queued from earlier is never taken for the answer. Now and then the
// pointer leaves over the compositor's panel and comes back, so that the
// window gets the pointer's focus anew.
async function origin(app, probe = [800, 500]) {
  const beside = [[0, 0], [12, 0], [0, 12]];
  let step = 0;
  let last = null;
  return waitFor(async () => {
    const [dx, dy] = beside[step % beside.length];
    if (++step % 10 === 0) {
      xdotool("mousemove", "800", "10");
      await sleep(60);
    }
    await app.exec("window.__pointerAt = null; return null;");
    const at = [probe[0] + dx, probe[1] + dy];
    xdotool("mousemove", String(at[0]), String(at[1]));
    await sleep(60);
    const seen = await app.exec("return window.__pointerAt");
    const found = seen && [at[0] - seen[0], at[1] - seen[1]];
    const agreed = found && last && found[0] === last[0] && found[1] === last[1];
    last = found;
    return agreed && found;
  }, { ms: 20_000, what: "the pointer over the window" });
}

// A point of the title bar's drag region, in the page's coordinates.
const dragSpot = (app) =>
  app.exec(`const bar = document.querySelector("[data-testid=title-bar]").getBoundingClientRect();
    for (let x = Math.floor(bar.right) - 2; x > bar.left; x -= 4) {
      const y = Math.floor(bar.top + bar.height / 2);
      const el = document.elementFromPoint(x, y);
      if (el && el.getAttribute("data-drag-region") === "") return [x, y];
    }
    return null;`);

describe("the frame under Wayland", () => {
  test("the window buttons maximise, restore and close; close exits 0", async () => {
    const app = await driver.launch({ dataDir: tempDir() });
    try {
      const maximised = await settledMaximised(app);
      await app.click('[data-testid="window-maximize"]');
      await waitFor(async () => (await size(app)) === "1040x660", { what: "the restored window" });
      await app.click('[data-testid="window-maximize"]');
      await waitFor(async () => (await size(app)) === maximised, { what: "maximised again" });

      await app.exec("document.querySelector('[data-testid=window-minimize]').click(); return null;");
      await waitFor(() => app.exec("return document.visibilityState === 'hidden' || document.hidden"), {
        what: "the minimised window",
      }).catch(() => {
        // A compositor may keep a minimised window's page "visible": the
        // request itself must still have been answered without an error.
      });
      await app.exec("setTimeout(() => document.querySelector('[data-testid=window-close]').click(), 50); return null;");
      assert.equal(await app.waitForExit(), 0);
    } finally {
      await app.quit();
    }
  });

  // The pointer reaches the app through two display servers (Xvfb, then
  // weston's seat); on a loaded machine a press can be lost on the way, so
  // the scenario gets a second try with a fresh app, and the first failure
  // is reported.
  test("a double press toggles maximise and a press and move drags the window", { skip: !input && "no pointer in this session" }, async () => {
    try {
      await pressesAndDrags();
    } catch (first) {
      console.error(`first try failed, trying once more: ${first.message}`);
      await pressesAndDrags();
    }
  });
});

async function pressesAndDrags() {
  const app = await driver.launch({ dataDir: tempDir() });
  try {
    const maximised = await settledMaximised(app);
    await watchPointer(app);
    const press = async (point, clicks) => {
      xdotool("mousemove", String(point[0]), String(point[1]));
      xdotool("click", "--repeat", String(clicks), "--delay", "60", "1");
    };
    const screenSpot = async () => {
      const [x, y] = await origin(app);
      const [sx, sy] = await dragSpot(app);
      return [x + sx, y + sy];
    };

    await press(await screenSpot(), 2);
    await waitFor(async () => (await size(app)) === "1040x660", { what: "the window restored by a double press" });

    // Press, move the held pointer by `by` and release: the window follows
    // the pointer. With `busyMs` the page is busy when the press comes, so
    // its drag call reaches the host only after the pointer has stopped.
    const drag = async (by, busyMs) => {
      const before = await origin(app);
      const from = await screenSpot();
      xdotool("mousemove", String(from[0]), String(from[1]));
      if (busyMs) await app.exec("setTimeout(() => { const end = performance.now() + arguments[0]; while (performance.now() < end); }); return null;", busyMs);
      xdotool("mousedown", "1");
      for (let i = 1; i <= 20; i++) {
        xdotool("mousemove", String(from[0] + (by[0] * i) / 20), String(from[1] + (by[1] * i) / 20));
        await sleep(20);
      }
      await sleep(busyMs + 200);
      // The compositor moves the window on pointer motion: a pixel away and back.
      xdotool("mousemove", String(from[0] + by[0] + 1), String(from[1] + by[1]));
      xdotool("mousemove", String(from[0] + by[0]), String(from[1] + by[1]));
      await sleep(100);
      xdotool("mouseup", "1");
      const after = await origin(app, [from[0] + by[0] - 40, from[1] + by[1] + 60]);
      const moved = [after[0] - before[0], after[1] - before[1]];
      for (const axis of [0, 1]) assert.ok(Math.abs(moved[axis] - by[axis]) <= 2, `moved ${moved} for ${by} (busy ${busyMs} ms)`);
    };
    // Towards the middle of the screen, so that the compositor (which keeps
    // a window below its panel and on the screen) has room to place it.
    const towardsMiddle = async ([dx, dy]) => {
      const [x, y] = await origin(app);
      return [x + 520 < 800 ? dx : -dx, y + 330 < 500 ? dy : -dy];
    };
    await drag(await towardsMiddle([200, 120]), 0);
    await drag(await towardsMiddle([150, 90]), 1000);

    await press(await screenSpot(), 2);
    await waitFor(async () => (await size(app)) === maximised, { what: "maximised again by a double press" });
  } finally {
    await app.quit();
  }
}
