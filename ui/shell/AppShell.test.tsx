import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { systemRenamerWorkingSet } from "../system-renamer/workingSet";
import { mediaRenamerWorkingSet } from "../media-renamer/workingSet";
import { byTestId, isDark, litTab, mountedScreen, startPage, storedSettings, UP_TO_DATE } from "../tests/shellHarness";

const click = async (id: string) => {
  await act(async () => {
    fireEvent.click(byTestId(id));
  });
};

afterEach(() => vi.restoreAllMocks());

describe("first frame", () => {
  it("draws the title bar and footer first and mounts the screen once that frame is drawn", async () => {
    await startPage({}, { firstFrameOnly: true });
    expect(byTestId("title-bar")).toBeTruthy();
    expect(byTestId("footer-settings")).toBeTruthy();
    expect(litTab()).toBe("system_renamer");
    expect(document.querySelectorAll('[data-testid^="screen-"]')).toHaveLength(0);
    await waitFor(() => expect(mountedScreen()).toBe("system_renamer"));
  });
});

describe("default tab", () => {
  it("mounts the System Renamer at once and replaces it when the record names another tab, saving nothing", async () => {
    let held!: { resolve: (v: unknown) => void };
    const { saves } = await startPage(null, {
      setup: (f) => {
        held = f.hold("get_app_settings");
      },
    });
    expect(mountedScreen()).toBe("system_renamer");
    expect(litTab()).toBe("system_renamer");
    await act(async () => held.resolve({ ...defaultAppSettings(), auto_check_updates: false, default_tab: "music_fixer" }));
    expect(mountedScreen()).toBe("music_fixer");
    expect(litTab()).toBe("music_fixer");
    expect(saves()).toEqual([]);
  });

  it.each(["move", "copy", "move_copy", "extensions", "organizer"])(
    "shows the legacy value %s as the System Renamer and saves it back once",
    async (legacy) => {
      const { saves } = await startPage({ default_tab: legacy, folder_load_categories: "images", extra: 1 });
      expect(mountedScreen()).toBe("system_renamer");
      expect(litTab()).toBe("system_renamer");
      await waitFor(() => expect(storedSettings()?.default_tab).toBe("system_renamer"));
      expect(saves()).toHaveLength(1);
      expect(saves()[0]).toEqual({
        ...defaultAppSettings(),
        auto_check_updates: false,
        default_tab: "system_renamer",
        folder_load_categories: "images",
        extra: 1,
      });
    },
  );

  it("saves a legacy value back only once even when that save fails", async () => {
    const { saves } = await startPage({ default_tab: "organizer" }, { setup: (f) => f.fail("save_app_settings", "disk full") });
    await act(async () => {});
    expect(saves()).toHaveLength(1);
    expect(storedSettings()?.default_tab).toBe("organizer");
    expect(mountedScreen()).toBe("system_renamer");
  });

  it("keeps the System Renamer for a value naming no tab, lights nothing, and never asks on leaving it", async () => {
    const { saves } = await startPage({ default_tab: "bogus" });
    expect(litTab()).toBeNull();
    expect(mountedScreen()).toBe("system_renamer");
    expect(saves()).toEqual([]);

    // Clicking "System Renamer" lights it, keeps the same screen and saves.
    act(() => systemRenamerWorkingSet.getState().setHasContent(true));
    const screenBefore = byTestId("screen-system_renamer");
    await click("tab-system_renamer");
    expect(litTab()).toBe("system_renamer");
    expect(byTestId("screen-system_renamer")).toBe(screenBefore);
    expect(saves().map((s) => s.default_tab)).toEqual(["system_renamer"]);
  });

  it("leaves a screen shown for an unknown value without asking, even with rows", async () => {
    await startPage({ default_tab: "bogus" });
    act(() => systemRenamerWorkingSet.getState().setHasContent(true));
    await click("tab-media_renamer");
    expect(screen.queryByTestId("switch-tab-dialog")).toBeNull();
    expect(mountedScreen()).toBe("media_renamer");
  });

  it("keeps the System Renamer and saves nothing for an empty default tab", async () => {
    const { saves } = await startPage({ default_tab: "" });
    expect(litTab()).toBe("system_renamer");
    expect(saves()).toEqual([]);
  });

  it("works on the built-in record when loading fails: System Renamer, system look, silent update check", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake } = await startPage(null, { osDark: true });
    expect(mountedScreen()).toBe("system_renamer");
    expect(isDark()).toBe(true);
    expect(fake.callsOf("check_for_updates")).toHaveLength(1);
    expect(screen.queryByTestId("alert-dialog")).toBeNull();
  });
});

describe("tab switch guard", () => {
  it("does nothing when the active tab is clicked", async () => {
    const { saves } = await startPage({});
    act(() => systemRenamerWorkingSet.getState().setHasContent(true));
    await click("tab-system_renamer");
    expect(screen.queryByTestId("switch-tab-dialog")).toBeNull();
    expect(saves()).toEqual([]);
  });

  it("switches at once and saves the new tab when the screen holds nothing", async () => {
    const { saves } = await startPage({});
    await click("tab-media_renamer");
    expect(mountedScreen()).toBe("media_renamer");
    expect(saves().map((s) => s.default_tab)).toEqual(["media_renamer"]);
    await click("tab-music_fixer");
    expect(mountedScreen()).toBe("music_fixer");
    // Leaving the Music Fixer never asks.
    await click("tab-system_renamer");
    expect(mountedScreen()).toBe("system_renamer");
    expect(saves().map((s) => s.default_tab)).toEqual(["media_renamer", "music_fixer", "system_renamer"]);
  });

  it.each([
    ["system_renamer", "media_renamer", systemRenamerWorkingSet],
    ["media_renamer", "music_fixer", mediaRenamerWorkingSet],
  ] as const)("asks before leaving %s with content: Stay and the backdrop change nothing", async (from, to, set) => {
    const { saves } = await startPage({ default_tab: from });
    const clear = vi.fn();
    act(() => {
      set.getState().setHasContent(true);
      set.getState().registerClearCallback(clear);
    });
    await click(`tab-${to}`);
    expect(byTestId("switch-tab-dialog").textContent).toContain("Switch tab?");
    expect(byTestId("switch-tab-dialog").textContent).toContain(
      "You have files in the list. Clear and switch, or stay on this tab.",
    );
    await click("switch-tab-stay");
    expect(screen.queryByTestId("switch-tab-dialog")).toBeNull();

    await click(`tab-${to}`);
    // A click inside the card does not answer.
    fireEvent.click(screen.getByText("Switch tab?"));
    expect(screen.queryByTestId("switch-tab-dialog")).not.toBeNull();
    await click("switch-tab-dialog");
    expect(screen.queryByTestId("switch-tab-dialog")).toBeNull();
    expect(mountedScreen()).toBe(from);
    expect(clear).not.toHaveBeenCalled();
    expect(saves()).toEqual([]);
  });

  it.each([
    ["system_renamer", "music_fixer", systemRenamerWorkingSet],
    ["media_renamer", "system_renamer", mediaRenamerWorkingSet],
  ] as const)("Clear and switch from %s clears that screen, switches and saves", async (from, to, set) => {
    const { saves } = await startPage({ default_tab: from });
    const clear = vi.fn();
    const otherClear = vi.fn();
    const other = set === systemRenamerWorkingSet ? mediaRenamerWorkingSet : systemRenamerWorkingSet;
    act(() => {
      set.getState().setHasContent(true);
      set.getState().registerClearCallback(clear);
      other.getState().registerClearCallback(otherClear);
    });
    await click(`tab-${to}`);
    await click("switch-tab-confirm");
    expect(clear).toHaveBeenCalledTimes(1);
    expect(otherClear).not.toHaveBeenCalled();
    expect(mountedScreen()).toBe(to);
    expect(saves().map((s) => s.default_tab)).toEqual([to]);
  });

  it("disables every other tab during a System Renamer run, whatever tab is shown", async () => {
    const { saves } = await startPage({ default_tab: "media_renamer" });
    act(() => systemRenamerWorkingSet.getState().setIsRenaming(true));
    for (const id of ["system_renamer", "music_fixer"]) {
      const tab = byTestId(`tab-${id}`) as HTMLButtonElement;
      expect(tab.disabled).toBe(true);
      expect(tab.title).toBe("Rename in progress — please wait");
    }
    const active = byTestId("tab-media_renamer") as HTMLButtonElement;
    expect(active.disabled).toBe(false);
    expect(active.title).toBe("Media Renamer");
    await click("tab-music_fixer");
    expect(mountedScreen()).toBe("media_renamer");

    act(() => systemRenamerWorkingSet.getState().setIsRenaming(false));
    expect((byTestId("tab-music_fixer") as HTMLButtonElement).title).toBe("Music Fixer");
    await click("tab-music_fixer");
    expect(mountedScreen()).toBe("music_fixer");
    expect(saves().map((s) => s.default_tab)).toEqual(["music_fixer"]);
  });

  it("switches but saves nothing before the record has arrived", async () => {
    const { fake, saves } = await startPage(null, { setup: (f) => void f.hold("get_app_settings") });
    await click("tab-music_fixer");
    expect(mountedScreen()).toBe("music_fixer");
    expect(saves()).toEqual([]);
    expect(fake.callsOf("save_app_settings")).toEqual([]);
  });

  it("hides tab labels below 640 px but keeps them as tooltips", async () => {
    await startPage({});
    const tab = byTestId("tab-media_renamer");
    expect(tab.title).toBe("Media Renamer");
    expect(tab.querySelector("span")!.className).toContain("hidden sm:inline");
  });
});

describe("theme", () => {
  it("starts light before the record arrives, even when the stored theme is dark", async () => {
    let held!: { resolve: (v: unknown) => void };
    await startPage(null, { osDark: true, setup: (f) => (held = f.hold("get_app_settings")) });
    expect(isDark()).toBe(false);
    await act(async () => held.resolve({ ...defaultAppSettings(), auto_check_updates: false, theme: "dark" }));
    expect(isDark()).toBe(true);
  });

  it("follows the system appearance live while the theme is system", async () => {
    const { os } = await startPage({ theme: "system" }, { osDark: true });
    expect(isDark()).toBe(true);
    act(() => os.set(false));
    expect(isDark()).toBe(false);
    act(() => os.set(true));
    expect(isDark()).toBe(true);
  });

  it.each([
    ["light", true, false],
    ["dark", false, true],
    ["sepia", true, false],
  ])("theme %s with the system dark=%s shows dark=%s and ignores system changes", async (theme, osDark, dark) => {
    const { os } = await startPage({ theme }, { osDark });
    expect(isDark()).toBe(dark);
    expect(os.listenerCount()).toBe(0);
    act(() => os.set(!osDark));
    expect(isDark()).toBe(dark);
  });

  it("stops following when the theme leaves system and reads the system again on return", async () => {
    const { os } = await startPage({ theme: "system" }, { osDark: false });
    expect(os.listenerCount()).toBe(1);
    await act(async () => {
      await storedSettingsSave({ theme: "light" });
    });
    expect(os.listenerCount()).toBe(0);
    act(() => os.set(true));
    expect(isDark()).toBe(false);
    await act(async () => {
      await storedSettingsSave({ theme: "system" });
    });
    expect(os.listenerCount()).toBe(1);
    expect(isDark()).toBe(true);
  });

  it("theme button: system shown dark saves light, then dark; icons and tooltips follow the record", async () => {
    const { saves } = await startPage({ theme: "system" }, { osDark: true });
    const button = () => byTestId("footer-theme");
    expect(button().title).toBe("Using system appearance (dark). Click to use light mode");
    await click("footer-theme");
    expect(saves().map((s) => s.theme)).toEqual(["light"]);
    expect(isDark()).toBe(false);
    expect(button().title).toBe("Switch to dark mode");
    await click("footer-theme");
    expect(saves().map((s) => s.theme)).toEqual(["light", "dark"]);
    expect(isDark()).toBe(true);
    expect(button().title).toBe("Switch to light mode");
  });

  it("theme button on system shown light saves dark; a failed save keeps the look", async () => {
    const { saves } = await startPage(
      { theme: "system" },
      { osDark: false, setup: (f) => f.fail("save_app_settings", "disk full") },
    );
    expect(byTestId("footer-theme").title).toBe("Using system appearance (light). Click to use dark mode");
    await click("footer-theme");
    expect(saves().map((s) => s.theme)).toEqual(["dark"]);
    expect(isDark()).toBe(false);
    expect(storedSettings()?.theme).toBe("system");
  });

  it("theme button does nothing before the record arrives", async () => {
    const { saves } = await startPage(null, { setup: (f) => void f.hold("get_app_settings") });
    expect(byTestId("footer-theme").title).toBe("Switch to dark mode");
    await click("footer-theme");
    expect(saves()).toEqual([]);
  });
});

/** Saves the current record with some fields replaced, through the store. */
async function storedSettingsSave(fields: Record<string, unknown>) {
  const s = pageSettingsStore.getState();
  await s.save({ ...s.settings!, ...fields });
}

describe("drag region and window buttons", () => {
  it("starts a drag on the title bar's own background, toggles maximise on a double press, ignores its children", async () => {
    const { fake } = await startPage({});
    const bar = byTestId("title-bar");
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    fireEvent.mouseDown(bar, { button: 2, detail: 1 });
    fireEvent.mouseDown(screen.getByAltText("Tessaly"), { button: 0, detail: 1 });
    fireEvent.mouseDown(screen.getByText("Tessaly", { selector: "span" }), { button: 0, detail: 1 });
    fireEvent.mouseDown(screen.getByRole("navigation"), { button: 0, detail: 1 });
    fireEvent.mouseDown(byTestId("tab-music_fixer"), { button: 0, detail: 2 });
    fireEvent.mouseDown(byTestId("window-close"), { button: 0, detail: 1 });
    const ops = fake.calls.map((c) => c.cmd).filter((c) => c.startsWith("plugin:window|") && c !== "plugin:window|maximize");
    expect(ops).toEqual(["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]);
  });

  it("sends minimise, toggle maximise and close from the three buttons", async () => {
    const { fake } = await startPage({});
    expect(byTestId("window-minimize").title).toBe("Minimize");
    expect(byTestId("window-maximize").getAttribute("aria-label")).toBe("Maximize");
    expect(byTestId("window-maximize").title).toBe("Maximize / Restore");
    await click("window-minimize");
    await click("window-maximize");
    await click("window-close");
    expect(fake.calls.map((c) => c.cmd).filter((c) => /minimize|toggle_maximize|close/.test(c))).toEqual([
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
    ]);
  });
});

describe("footer dialogs", () => {
  it("History, Settings and About open their dialogs, one at a time", async () => {
    await startPage({});
    await click("footer-history");
    expect(screen.queryAllByRole("dialog")).toHaveLength(1);
    expect(byTestId("history-dialog")).toBeTruthy();
    await click("history-dialog"); // backdrop
    expect(screen.queryByTestId("history-dialog")).toBeNull();
    await click("footer-settings");
    expect(byTestId("settings-dialog")).toBeTruthy();
    await click("settings-cancel");
    await click("footer-about");
    expect(byTestId("about-dialog")).toBeTruthy();
  });

  it("reloads the settings and asks for the version at each About opening", async () => {
    const { fake } = await startPage({});
    await click("footer-about");
    expect(byTestId("about-version").textContent).toBe("Version 3.0.0");
    expect(byTestId("about-dialog").textContent).toContain("Batch rename, tag editing, and file organization.");
    await click("about-close");
    expect(screen.queryByTestId("about-dialog")).toBeNull();
    await click("footer-about");
    await click("about-dialog"); // backdrop
    expect(screen.queryByTestId("about-dialog")).toBeNull();
    expect(fake.callsOf("plugin:app|version")).toHaveLength(2);
    expect(fake.callsOf("get_app_settings")).toHaveLength(3);
  });

  it("shows no version line when the version query fails, and opens the website from its link", async () => {
    const { fake } = await startPage({}, { setup: (f) => f.fail("plugin:app|version", "nope") });
    await click("footer-about");
    expect(screen.queryByTestId("about-version")).toBeNull();
    await click("about-website");
    expect(fake.callsOf("plugin:opener|open_url")).toHaveLength(1);
    expect(fake.callsOf("plugin:opener|open_url")[0].args.url).toMatch(/^https?:\/\//);
    expect(byTestId("about-dialog")).toBeTruthy();
  });
});

describe("automatic update check", () => {
  it("runs no check at all when the setting is off, even after it is turned on", async () => {
    const { fake } = await startPage({ auto_check_updates: false });
    await act(async () => {
      await storedSettingsSave({ auto_check_updates: true });
    });
    expect(fake.callsOf("check_for_updates")).toEqual([]);
  });

  it("runs once, silently, and never again on later record changes", async () => {
    const { fake } = await startPage({ auto_check_updates: true });
    expect(fake.callsOf("check_for_updates")).toEqual([{ cmd: "check_for_updates", args: {} }]);
    expect(screen.queryByTestId("alert-dialog")).toBeNull();
    await click("footer-about"); // reloads the record
    await click("about-close");
    await act(async () => {
      await storedSettingsSave({ theme: "dark" });
    });
    expect(fake.callsOf("check_for_updates")).toHaveLength(1);
  });

  it.each([
    ["an error reply", { ...UP_TO_DATE, status: "error", message: "No network" }, null],
    ["a rejection", null, "channel down"],
  ])("shows nothing for a silent check ending in %s", async (_name, reply, rejection) => {
    await startPage(
      { auto_check_updates: true },
      { setup: (f) => (rejection ? f.fail("check_for_updates", rejection) : f.on("check_for_updates", reply)) },
    );
    expect(screen.queryByTestId("alert-dialog")).toBeNull();
  });

  it("opens Update available for a silent check that finds one, above the About dialog", async () => {
    let held!: { resolve: (v: unknown) => void };
    const { fake } = await startPage(
      { auto_check_updates: true },
      { setup: (f) => (held = f.hold("check_for_updates")) },
    );
    await click("footer-about");
    await act(async () =>
      held.resolve({
        status: "update_available",
        currentVersion: "3.0.0",
        latestVersion: "3.1.0",
        downloadUrl: "https://example.test/tessaly-3.1.0.exe",
        releaseNotes: "Faster previews",
        message: "Version 3.1.0 is available (you have 3.0.0).",
      }),
    );
    expect(byTestId("about-dialog")).toBeTruthy();
    expect(byTestId("alert-dialog").className).toContain("z-[70]");
    expect(document.getElementById("alert-modal-title")!.textContent).toBe("Update available");
    expect(byTestId("alert-dialog-message").textContent).toBe(
      "Version 3.1.0 is available (you have 3.0.0).\n\nFaster previews",
    );
    await click("alert-dialog-secondary");
    await click("alert-dialog-secondary");
    expect(fake.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([
      { url: "https://example.test/tessaly-3.1.0.exe" },
      { url: "https://example.test/tessaly-3.1.0.exe" },
    ]);
    expect(byTestId("alert-dialog")).toBeTruthy();
    await click("alert-dialog-ok");
    expect(screen.queryByTestId("alert-dialog")).toBeNull();
  });
});

describe("update check by hand", () => {
  it("opens in its checking form (not with an earlier result), which nothing closes", async () => {
    let held!: { resolve: (v: unknown) => void };
    const { fake } = await startPage({ auto_check_updates: true });
    held = fake.hold("check_for_updates");
    await click("footer-check-updates");
    expect(document.getElementById("alert-modal-title")!.textContent).toBe("Check for updates");
    expect(byTestId("alert-dialog-message").textContent).toBe("Checking for updates…");
    expect(screen.queryAllByRole("button", { hidden: false }).filter((b) => byTestId("alert-dialog").contains(b))).toEqual([]);
    expect((byTestId("footer-check-updates") as HTMLButtonElement).disabled).toBe(true);
    await click("alert-dialog");
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(byTestId("alert-dialog")).toBeTruthy();

    await act(async () => held.resolve(UP_TO_DATE));
    expect(byTestId("alert-dialog-message").textContent).toBe("You are running the latest version (3.0.0).");
    expect((byTestId("footer-check-updates") as HTMLButtonElement).disabled).toBe(false);
    await click("alert-dialog"); // backdrop closes now
    expect(screen.queryByTestId("alert-dialog")).toBeNull();
    expect(fake.callsOf("check_for_updates")).toHaveLength(2);
  });

  it.each([
    ["an empty text", "", "Could not check for updates. Please try again later."],
    ["a text", "Command check_for_updates not found", "Command check_for_updates not found"],
  ])("shows a rejection with %s as the page-made error", async (_name, text, shown) => {
    await startPage({}, { setup: (f) => f.on("check_for_updates", () => Promise.reject(text)) });
    await click("footer-check-updates");
    expect(document.getElementById("alert-modal-title")!.textContent).toBe("Check for updates");
    expect(byTestId("alert-dialog-message").textContent).toBe(shown);
    expect(screen.getAllByRole("button").filter((b) => byTestId("alert-dialog").contains(b)).map((b) => b.textContent)).toEqual([
      "Close",
    ]);
  });

  it.each([
    ["null", null],
    ["empty", ""],
  ])("offers no Download when the download address is %s, and no blank line without notes", async (_n, url) => {
    await startPage(
      {},
      {
        setup: (f) =>
          f.on("check_for_updates", {
            status: "update_available",
            currentVersion: "3.0.0",
            latestVersion: "3.1.0",
            downloadUrl: url,
            releaseNotes: null,
            message: "Version 3.1.0 is available.",
          }),
      },
    );
    await click("footer-check-updates");
    expect(document.getElementById("alert-modal-title")!.textContent).toBe("Update available");
    expect(byTestId("alert-dialog-message").textContent).toBe("Version 3.1.0 is available.");
    expect(screen.queryByTestId("alert-dialog-secondary")).toBeNull();
  });
});
