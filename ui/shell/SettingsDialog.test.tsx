import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import { systemRenamerWorkingSet } from "../system-renamer/workingSet";
import { defaultAppSettings } from "../shared/settings";
import { settingsCopy } from "./SettingsDialog";
import { byTestId, mountedScreen, startPage, storedSettings } from "../tests/shellHarness";

const click = async (id: string) => {
  await act(async () => {
    fireEvent.click(byTestId(id));
  });
};
const choose = async (id: string, value: string) => {
  await act(async () => {
    fireEvent.change(byTestId(id), { target: { value } });
  });
};
const savedShown = () => screen.queryByTestId("settings-saved") !== null;

afterEach(() => {
  vi.useRealTimers();
});

describe("SettingsDialog", () => {
  it("is a modal labelled by its title; closing without Save writes nothing but reloads the record", async () => {
    const { fake, saves } = await startPage({});
    await click("footer-settings");
    const dialog = byTestId("settings-dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.getAttribute("aria-labelledby")).toBe("settings-title");
    expect(document.getElementById("settings-title")!.textContent).toBe("Settings");
    expect(fake.callsOf("get_app_settings")).toHaveLength(2);

    fireEvent.click(screen.getByText("Appearance")); // inside the panel: stays open
    await click("settings-close");
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
    await click("footer-settings");
    await click("settings-dialog"); // backdrop
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
    await click("footer-settings");
    await click("settings-cancel");
    expect(saves()).toEqual([]);
    expect(fake.callsOf("get_app_settings")).toHaveLength(4);
  });

  it("shows the record's values and saves the whole edited copy, folder and unknown fields as loaded", async () => {
    const stored = {
      theme: "light",
      listing_font_size: "large",
      default_tab: "system_renamer",
      auto_check_updates: false,
      conflict_resolution_default: "skip",
      folder_load_recursive: false,
      folder_load_categories: "images,audio",
      folder_load_custom_extensions: "psd,ai",
      added_later: [1, 2],
    };
    const { saves } = await startPage(stored);
    await click("footer-settings");
    expect(byTestId("settings-theme-light").getAttribute("aria-pressed")).toBe("true");
    expect((byTestId("settings-font-size") as HTMLSelectElement).value).toBe("large");
    expect((byTestId("settings-collision") as HTMLSelectElement).value).toBe("skip");
    expect((byTestId("settings-auto-check") as HTMLInputElement).checked).toBe(false);

    await click("settings-theme-system");
    await choose("settings-font-size", "small");
    await click("settings-auto-check");
    await choose("settings-collision", "append_number");
    await click("settings-save");
    expect(saves()).toEqual([
      {
        ...defaultAppSettings(),
        ...stored,
        theme: "system",
        listing_font_size: "small",
        auto_check_updates: true,
        conflict_resolution_default: "append_number",
      },
    ]);
    expect(savedShown()).toBe(true);
    expect(byTestId("settings-dialog")).toBeTruthy();
  });

  it("fills fields missing from the record from the built-in values", () => {
    const partial = { theme: "dark", default_tab: "music_fixer" } as never;
    expect(settingsCopy(partial)).toEqual({ ...defaultAppSettings(), theme: "dark", default_tab: "music_fixer" });
    expect(settingsCopy(null)).toEqual(defaultAppSettings());
  });

  it("replaces edits made before the reload completes with the reloaded values", async () => {
    const { fake } = await startPage({ theme: "light" });
    const held = fake.hold("get_app_settings");
    await click("footer-settings");
    await click("settings-theme-dark");
    expect(byTestId("settings-theme-dark").getAttribute("aria-pressed")).toBe("true");
    await act(async () => held.resolve({ ...defaultAppSettings(), theme: "light", auto_check_updates: false }));
    expect(byTestId("settings-theme-light").getAttribute("aria-pressed")).toBe("true");
  });

  it("hides Saved 2,000 ms after each save's own start, and at once on the next edit", async () => {
    await startPage({});
    await click("footer-settings");
    vi.useFakeTimers();
    await click("settings-save");
    expect(savedShown()).toBe(true);
    act(() => vi.advanceTimersByTime(1000));
    await click("settings-save");
    act(() => vi.advanceTimersByTime(999));
    expect(savedShown()).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    // The first save's timer clears the flag although the second save is younger.
    expect(savedShown()).toBe(false);

    await click("settings-save");
    expect(savedShown()).toBe(true);
    await choose("settings-font-size", "large");
    expect(savedShown()).toBe(false);
  });

  it("shows no Saved and stays open with the edits when the save fails", async () => {
    await startPage({ theme: "light" }, { setup: (f) => f.fail("save_app_settings", "disk full") });
    await click("footer-settings");
    await click("settings-theme-dark");
    await click("settings-save");
    expect(savedShown()).toBe(false);
    expect(byTestId("settings-theme-dark").getAttribute("aria-pressed")).toBe("true");
    expect(storedSettings()?.theme).toBe("light");
  });

  it("switches to a newly saved default tab at once, without asking, and applies the theme", async () => {
    await startPage({ theme: "light" });
    act(() => systemRenamerWorkingSet.getState().setHasContent(true));
    await click("footer-settings");
    await choose("settings-default-tab", "media_renamer");
    await click("settings-theme-dark");
    await click("settings-save");
    expect(screen.queryByTestId("switch-tab-dialog")).toBeNull();
    expect(mountedScreen()).toBe("media_renamer");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });
});
