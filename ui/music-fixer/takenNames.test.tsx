// "Rename from tags" and names taken on disk: the row shows the numbered name
// the run gives, and the summary counts it.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { IndexEntry } from "../shared/records";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { installFakeBridge } from "../tests/fakeBridge";
import { MusicFixerScreen } from "./MusicFixerScreen";
import { emptyTags } from "./tagForm";

type Args = Record<string, unknown>;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 1000, bottom: 4000, width: 1000, height: 4000, toJSON: () => ({}),
  });
});
afterEach(() => vi.restoreAllMocks());

const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

describe("Rename from tags with a name taken on disk", () => {
  it("shows the numbered name, renames under it, and counts it in the summary", async () => {
    const disk = new Set(["/m/a.mp3", "/m/b.mp3", "/m/Song.mp3"]);
    const picks: unknown[] = [["/m/a.mp3", "/m/b.mp3"]];
    const fake = installFakeBridge({
      "plugin:event|listen": 1,
      "plugin:event|unlisten": null,
      "plugin:dialog|open": () => picks.shift() ?? null,
      read_audio_tags_batch: ({ paths }: Args) =>
        (paths as string[]).map((path) => ({ path, tags: { ...emptyTags(), title: path === "/m/a.mp3" ? "Song" : "Other" }, error: null })),
      get_audio_art: null,
      list_files_from_paths: ({ paths }: Args) =>
        (paths as string[]).filter((p) => disk.has(p)).map((path): IndexEntry => ({ path, name: "", extension: "", dir: "" })),
      execute_rename_batch: ({ items }: Args) =>
        (items as { original_path: string; new_name: string }[]).map((i) => ({
          original_path: i.original_path,
          target_path: i.new_name === "Song.mp3" ? "/m/Song_1.mp3" : `/m/${i.new_name}`,
          status: "success",
        })),
      append_history_log: "batch-1",
    });
    pageSettingsStore.setState({ settings: defaultAppSettings() });
    await act(async () => void render(<MusicFixerScreen />));
    await act(async () => void fireEvent.click(screen.getByTestId("mf-add-files")));
    await wait(30);
    await act(async () => void fireEvent.change(screen.getByTestId("mf-rename-template"), { target: { value: "%title%" } }));
    await wait(250);
    const newCell = (path: string) => within(screen.getAllByTestId("mf-row").find((r) => r.dataset.path === path)!).getByTestId("mf-cell-new");
    expect(newCell("/m/a.mp3").textContent).toBe("Song_1.mp3");
    expect(newCell("/m/a.mp3").dataset.numbered).toBe("true");
    expect(newCell("/m/b.mp3").textContent).toBe("Other.mp3");
    expect(fake.callsOf("list_files_from_paths").flatMap((c) => c.args.paths as string[])).toContain("/m/Song.mp3");
    await act(async () => void fireEvent.click(screen.getByTestId("mf-rename")));
    await wait(30);
    expect(screen.getByTestId("rename-summary-numbered").textContent).toBe("Numbered: 1 file, its name was taken.");
  });
});
