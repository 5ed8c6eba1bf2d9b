import { describe, expect, it, vi } from "vitest";
import { defaultAppSettings, pageSettingsStore } from "./settings";
import { previewPanelStore } from "./detailsPanelState";
import { listTextClass } from "./listText";
import { systemRenamerWorkingSet } from "../system-renamer/workingSet";
import { mediaRenamerWorkingSet } from "../media-renamer/workingSet";
import { installFakeBridge } from "../tests/fakeBridge";
// The built-in record, the same file the back end's settings tests read.
import builtIn from "../../tests/golden/settings/defaults.json";

describe("pageSettingsStore", () => {
  it("keeps the loaded record whole, extra fields included, and sends it back unchanged", async () => {
    const stored = { ...defaultAppSettings(), theme: "dark", future_field: { a: 1 } };
    const fake = installFakeBridge({ get_app_settings: stored, save_app_settings: null });
    await pageSettingsStore.getState().load();
    expect(pageSettingsStore.getState().settings).toEqual(stored);

    const next = { ...pageSettingsStore.getState().settings!, theme: "light" };
    await pageSettingsStore.getState().save(next);
    expect(fake.callsOf("save_app_settings")[0].args).toEqual({ settings: next });
    expect(pageSettingsStore.getState().settings).toBe(next);
  });

  it("falls back to a fresh built-in record when loading fails, with the console message", async () => {
    installFakeBridge().fail("get_app_settings", "database is locked");
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    await pageSettingsStore.getState().load();
    expect(spy).toHaveBeenCalledWith("Failed to load settings", "database is locked");
    spy.mockRestore();
    const first = pageSettingsStore.getState().settings;
    expect(first).toEqual(builtIn);
    expect(Object.keys(first!)).toEqual(Object.keys(builtIn));
    expect(first).not.toBe(defaultAppSettings());
  });

  it("keeps the previous record and rejects with the command's text when a save fails", async () => {
    const stored = defaultAppSettings();
    installFakeBridge({ get_app_settings: stored }).fail("save_app_settings", "disk full");
    await pageSettingsStore.getState().load();
    await expect(pageSettingsStore.getState().save({ ...stored, theme: "dark" })).rejects.toBe("disk full");
    expect(pageSettingsStore.getState().settings).toBe(stored);
  });
});

describe("working sets and preview panels", () => {
  it("requestClear calls the registered clear function only", () => {
    const clear = vi.fn();
    systemRenamerWorkingSet.getState().requestClear();
    systemRenamerWorkingSet.getState().registerClearCallback(clear);
    systemRenamerWorkingSet.getState().requestClear();
    mediaRenamerWorkingSet.getState().requestClear();
    expect(clear).toHaveBeenCalledTimes(1);
    systemRenamerWorkingSet.getState().registerClearCallback(null);
    systemRenamerWorkingSet.getState().requestClear();
    expect(clear).toHaveBeenCalledTimes(1);
  });

  it("setPreviewOpen replaces the map with a copy changing one tab", () => {
    const before = previewPanelStore.getState().openByTab;
    expect(before).toEqual({ system_renamer: true, media_renamer: true, music_fixer: true });
    previewPanelStore.getState().setPreviewOpen("music_fixer", false);
    const after = previewPanelStore.getState().openByTab;
    expect(after).not.toBe(before);
    expect(after).toEqual({ system_renamer: true, media_renamer: true, music_fixer: false });
  });
});

describe("list text size", () => {
  it.each([
    ["small", "text-xs"],
    ["large", "text-base"],
    ["medium", "text-sm"],
    ["huge", "text-sm"],
    [undefined, "text-sm"],
  ])("listing_font_size %s gives %s", (value, cls) => {
    expect(listTextClass(value)).toBe(cls);
  });
});
