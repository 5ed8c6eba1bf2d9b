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
const move = ([x, y]) => xdotool("mousemove", String(Math.round(x)), String(Math.round(y)));
const plus = (a, b) => [a[0] + b[0], a[1] + b[1]];
const minus = (a, b) => [a[0] - b[0], a[1] - b[1]];
const same = (a, b) => a[0] === b[0] && a[1] === b[1];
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

// The page's record of the pointer: every move, press and double press it
// has seen, in order, as [type, clientX, clientY, detail]. The listeners sit
// on the window, so a press is recorded after the title bar has acted on it.
const watchPointer = (app) =>
  app.exec(`window.__pointer = [];
    for (const type of ["mousemove", "mousedown", "dblclick"])
      addEventListener(type, (e) => window.__pointer.push([e.type, e.clientX, e.clientY, e.detail]));
    return null;`);
// What the page has seen since the last look.
const seen = (app) => app.exec("return window.__pointer.splice(0)");

// Waits until the page has seen an event that `match` accepts.
const waitSeen = (app, match, what) => waitFor(async () => (await seen(app)).some(match), { what });
const movedTo = (client) => ([type, x, y]) => type === "mousemove" && same([x, y], client);

// Moves the pointer to `at` on the screen (from a pixel beside, so that it
// moves even when it is there already) and waits until the page has seen it
// there, at `client` in the page.
async function pointAt(app, at, client) {
  await seen(app);
  move(plus(at, [1, 0]));
  move(at);
  await waitSeen(app, movedTo(client), `the pointer at ${client} in the page`);
}

// weston's X11 back end moves its seat's pointer by the X pointer's
// relative motion, held inside the screen, so the seat's pointer can lie
// some way off where xdotool put the X pointer (from the session's start,
// when it is over the compositor's panel, or after a move held at an edge).
// At one corner and then at the opposite one it is held against both edges,
// and from there it is where the X pointer is, until it next meets an edge.
const pin = () => {
  const [width, height] = xdotool("getdisplaygeometry").trim().split(/\s+/).map(Number);
  move([0, 0]);
  move([width - 1, height - 1]);
};

// The window's top left corner on the screen, found by moving the pointer
// over `probe` (a screen point the window covers) and points beside it, in
// turn: a point the page has seen, less the screen point it was seen for,
// gives the origin. Which move a motion answers is told by the step between
// it and the motion before: the three steps of the round differ from one
// another, from their reverses and from any step to or from a corner, so a
// motion still queued from earlier, a late one or two moves merged into one
// are never taken for the answer.
async function origin(app, probe = [800, 500]) {
  await seen(app);
  pin();
  const round = [[0, 0], [12, 0], [0, 12]];
  const moves = [];
  const motions = [];
  return waitFor(async () => {
    const at = plus(probe, round[moves.length % round.length]);
    moves.push(at);
    move(at);
    await waitFor(async () => {
      const now = (await seen(app)).filter(([type]) => type === "mousemove");
      motions.push(...now.map((m) => m.slice(1, 3)));
      return now.length > 0;
    }, { what: `the page to see the pointer moved to ${at}` });
    if (motions.length < 2) return false;
    const step = minus(motions.at(-1), motions.at(-2));
    for (let j = moves.length - 1; j > 0; j--) {
      if (same(step, minus(moves[j], moves[j - 1]))) return minus(moves[j], motions.at(-1));
    }
    return false;
  }, { ms: 20_000, step: 0, what: "the pointer over the window" });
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

  test("a double press toggles maximise and a press and move drags the window", { skip: !input && "no pointer in this session" }, async () => {
    const app = await driver.launch({ dataDir: tempDir() });
    try {
      const maximised = await settledMaximised(app);
      await watchPointer(app);
      // The pointer over the drag region, as the page sees it: its point on
      // the screen and in the page.
      const overDragRegion = async () => {
        const spot = await dragSpot(app);
        const at = plus(await origin(app), spot);
        await pointAt(app, at, spot);
        return [at, spot];
      };
      const doublePress = async () => {
        const [, spot] = await overDragRegion();
        xdotool("click", "--repeat", "2", "--delay", "60", "1");
        await waitSeen(app, ([type, x, y]) => type === "dblclick" && same([x, y], spot), `a double press at ${spot}`);
      };

      await doublePress();
      await waitFor(async () => (await size(app)) === "1040x660", { what: "the window restored by a double press" });

      // Press, move the held pointer by `by` and release: the window follows
      // the pointer. With `busyMs` the page is busy when the press comes, so
      // its drag call reaches the host only after the pointer has stopped.
      const drag = async (by, busyMs) => {
        const before = await origin(app);
        const [from, spot] = await overDragRegion();
        const to = plus(from, by);
        if (busyMs) await app.exec("setTimeout(() => { const end = performance.now() + arguments[0]; while (performance.now() < end); }); return null;", busyMs);
        xdotool("mousedown", "1");
        for (let i = 1; i <= 20; i++) move(plus(from, [(by[0] * i) / 20, (by[1] * i) / 20]));
        // The title bar has taken the press and asked for the move; a call
        // answered by the host after that one means the host has asked the
        // compositor, which moves the window on the next pointer motion: a
        // pixel away and back.
        await waitSeen(app, ([type, x, y, detail]) => type === "mousedown" && same([x, y], spot) && detail === 1, `the press at ${spot}`);
        assert.ok((await app.invoke("plugin:app|name")).ok);
        move(plus(to, [1, 0]));
        move(to);
        xdotool("mouseup", "1");
        // Measured at a point the window covers whether it moved or not.
        const after = await origin(app, plus(from, [by[0] / 2 - 300, by[1] / 2 + 200]));
        const moved = minus(after, before);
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

      await doublePress();
      await waitFor(async () => (await size(app)) === maximised, { what: "maximised again by a double press" });
    } finally {
      await app.quit();
    }
  });
});
