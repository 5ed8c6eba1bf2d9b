import { describe, expect, it, vi } from "vitest";
import {
  NO_CHANNEL_TEXT,
  errorText,
  invoke_command,
  listen_event,
  local_file_url,
  pick_paths,
  setBridge,
  windowOps,
} from "./bridge";
import { installFakeBridge } from "../tests/fakeBridge";

describe("bridge calls", () => {
  it("fails cleanly outside the Tessaly window", async () => {
    delete window.webkit;
    await expect(invoke_command("get_app_settings")).rejects.toBe(NO_CHANNEL_TEXT);
  });

  it("posts {cmd, json} to the WebKit handler and resolves with its parsed reply text", async () => {
    const postMessage = vi.fn(async () => '{"theme":"dark"}');
    window.webkit = { messageHandlers: { tsl: { postMessage } } };
    try {
      await expect(invoke_command("get_app_settings")).resolves.toEqual({ theme: "dark" });
      await invoke_command("save_app_settings", { settings: { theme: "light" } });
      expect(postMessage.mock.calls).toEqual([
        [{ cmd: "get_app_settings", json: "{}" }],
        [{ cmd: "save_app_settings", json: '{"settings":{"theme":"light"}}' }],
      ]);
    } finally {
      delete window.webkit;
    }
  });

  it.each([
    ["an Error", new Error("Command nope not found"), "Command nope not found"],
    ["a string", "invalid args `x` for command `y`: z", "invalid args `x` for command `y`: z"],
    ["an object with a message", { message: "boom" }, "boom"],
    ["undefined", undefined, ""],
    ["a number", 42, "42"],
  ])("normalises a rejection carrying %s to plain text", async (_name, reason, text) => {
    setBridge(() => Promise.reject(reason));
    await expect(invoke_command("x")).rejects.toBe(text);
    expect(errorText(reason)).toBe(text);
  });

  it("turns a transport that throws synchronously into a rejection", async () => {
    setBridge(() => {
      throw new Error("channel gone");
    });
    await expect(invoke_command("x")).rejects.toBe("channel gone");
  });

  it("sends the built-in operations under their host names", async () => {
    const fake = installFakeBridge({
      "plugin:window|minimize": null,
      "plugin:dialog|open": ["/a", "/b"],
    });
    await windowOps.minimize();
    await expect(pick_paths({ multiple: true, directory: false })).resolves.toEqual(["/a", "/b"]);
    expect(fake.calls).toEqual([
      { cmd: "plugin:window|minimize", args: {} },
      { cmd: "plugin:dialog|open", args: { options: { multiple: true, directory: false } } },
    ]);
  });
});

describe("events", () => {
  it("delivers batches in order to the handlers of each name and stops after unlisten", async () => {
    let nextId = 7;
    const fake = installFakeBridge({ "plugin:event|listen": () => nextId++, "plugin:event|unlisten": null });
    const progress: unknown[] = [];
    const other: unknown[] = [];
    const stop = await listen_event("rename-progress", (e) => progress.push(e.payload));
    await listen_event("move-progress", (e) => other.push(e.event));

    window.__TSL_EVENTS__!([
      { event: "rename-progress", payload: [1, 2, "/a"] },
      { event: "move-progress", payload: [1, 1, "/x"] },
      { event: "rename-progress", payload: [2, 2, "/b"] },
      { event: "unheard", payload: null },
    ]);
    expect(progress).toEqual([
      [1, 2, "/a"],
      [2, 2, "/b"],
    ]);
    expect(other).toEqual(["move-progress"]);

    stop();
    stop();
    window.__TSL_EVENTS__!([{ event: "rename-progress", payload: [3, 3, ""] }]);
    expect(progress).toHaveLength(2);
    expect(fake.callsOf("plugin:event|listen").map((c) => c.args)).toEqual([
      { event: "rename-progress" },
      { event: "move-progress" },
    ]);
    expect(fake.callsOf("plugin:event|unlisten").map((c) => c.args)).toEqual([
      { event: "rename-progress", eventId: 7 },
    ]);
  });

  it("keeps delivering to other handlers when one throws", async () => {
    installFakeBridge({ "plugin:event|listen": 1 });
    const seen: string[] = [];
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    await listen_event("e", () => {
      throw new Error("bad handler");
    });
    await listen_event("e", () => seen.push("second"));
    window.__TSL_EVENTS__!([{ event: "e", payload: 1 }]);
    expect(seen).toEqual(["second"]);
    spy.mockRestore();
  });

  it("rejects and registers nothing when the host refuses to listen", async () => {
    installFakeBridge().fail("plugin:event|listen", "Command plugin:event|listen not allowed by ACL");
    const seen: unknown[] = [];
    await expect(listen_event("e", (ev) => seen.push(ev))).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    window.__TSL_EVENTS__!([{ event: "e", payload: 1 }]);
    expect(seen).toEqual([]);
  });
});

describe("local_file_url", () => {
  it("encodes the whole path as one component after the host's asset base", () => {
    window.__TSL_CONFIG__ = { assetBase: "http://127.0.0.1:4321/tok123/" };
    try {
      expect(local_file_url("/home/me/My Photos/a#1.jpg")).toBe(
        "http://127.0.0.1:4321/tok123/%2Fhome%2Fme%2FMy%20Photos%2Fa%231.jpg",
      );
      expect(local_file_url("C:\\Music\\x.mp3")).toBe("http://127.0.0.1:4321/tok123/C%3A%5CMusic%5Cx.mp3");
    } finally {
      delete window.__TSL_CONFIG__;
    }
  });
});
