// "Rename from tags" and names taken on disk: the row shows the numbered name
// the run gives, and the summary counts it; run again, it renames nothing.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioTags, IndexEntry } from "../shared/records";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { installFakeBridge } from "../tests/fakeBridge";
import { renameOnDisk } from "../tests/fakeBackEnd";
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

type Execute = (args: Args) => unknown;

/** The screen with /m/a.mp3 and /m/b.mp3 added (their tags from `tagsOf`) and `template` typed, once its look-up ran. */
async function showTracks(disk: Set<string>, tagsOf: (path: string) => Partial<AudioTags>, template: string, execute: Execute) {
  const fake = installFakeBridge({
    "plugin:event|listen": 1,
    "plugin:event|unlisten": null,
    "plugin:dialog|open": () => ["/m/a.mp3", "/m/b.mp3"],
    read_audio_tags_batch: ({ paths }: Args) => (paths as string[]).map((path) => ({ path, tags: { ...emptyTags(), ...tagsOf(path) }, error: null })),
    get_audio_art: null,
    list_files_from_paths: ({ paths }: Args) =>
      (paths as string[]).filter((p) => disk.has(p)).map((path): IndexEntry => ({ path, name: "", extension: "", dir: "" })),
    execute_rename_batch: execute,
    append_history_log: "batch-1",
  });
  pageSettingsStore.setState({ settings: defaultAppSettings() });
  await act(async () => void render(<MusicFixerScreen />));
  await act(async () => void fireEvent.click(screen.getByTestId("mf-add-files")));
  await wait(30);
  await act(async () => void fireEvent.change(screen.getByTestId("mf-rename-template"), { target: { value: template } }));
  await wait(250);
  return fake;
}

describe("Rename from tags with a name taken on disk", () => {
  it("shows the numbered name, renames under it, and counts it in the summary", async () => {
    const disk = new Set(["/m/a.mp3", "/m/b.mp3", "/m/Song.mp3"]);
    const fake = await showTracks(disk, (path) => ({ title: path === "/m/a.mp3" ? "Song" : "Other" }), "%title%", ({ items }: Args) =>
      (items as { original_path: string; new_name: string }[]).map((i) => ({
        original_path: i.original_path,
        target_path: i.new_name === "Song.mp3" ? "/m/Song_1.mp3" : `/m/${i.new_name}`,
        status: "success",
      })),
    );
    const newCell = (path: string) => within(screen.getAllByTestId("mf-row").find((r) => r.dataset.path === path)!).getByTestId("mf-cell-new");
    expect(newCell("/m/a.mp3").textContent).toBe("Song_1.mp3");
    expect(newCell("/m/a.mp3").dataset.numbered).toBe("true");
    expect(newCell("/m/b.mp3").textContent).toBe("Other.mp3");
    expect(fake.callsOf("list_files_from_paths").flatMap((c) => c.args.paths as string[])).toContain("/m/Song.mp3");
    await act(async () => void fireEvent.click(screen.getByTestId("mf-rename")));
    await wait(30);
    expect(screen.getByTestId("rename-summary-numbered").textContent).toBe("Numbered: 1 file, its name was taken.");
  });

  it("after a run of equal names, every row keeps its name, Rename is disabled, and a run sends nothing", async () => {
    const disk = new Set(["/m/a.mp3", "/m/b.mp3"]);
    const fake = await showTracks(disk, () => ({ artist: "Ann", title: "One" }), "%artist% - %title%", ({ items, strategy }: Args) =>
      renameOnDisk(items as { original_path: string; new_name: string }[], strategy as string, {
        has: (p) => disk.has(p),
        move: (from, to) => void (disk.delete(from), disk.add(to)),
      }),
    );
    const rename = () => screen.getByTestId("mf-rename") as HTMLButtonElement;
    await act(async () => void fireEvent.click(rename()));
    await wait(30);
    await act(async () => void fireEvent.click(screen.getByTestId("rename-summary-ok")));
    expect([...disk].sort()).toEqual(["/m/Ann - One.mp3", "/m/Ann - One_2.mp3"]);
    // Pressed again at once, before the list's look-up: the run looks the names up itself and sends nothing.
    await act(async () => void fireEvent.click(rename()));
    await wait(30);
    expect(fake.callsOf("execute_rename_batch")).toHaveLength(1);
    expect(screen.getByTestId("mf-result").textContent).toBe("Rename from tags: every checked row has its new name already");
    await wait(250);
    const cells = screen.getAllByTestId("mf-cell-new");
    expect(cells.map((c) => c.textContent)).toEqual(["Ann - One.mp3", "Ann - One_2.mp3"]);
    expect(cells.map((c) => c.dataset.numbered)).toEqual(["false", "false"]);
    expect(rename().disabled).toBe(true);
  });
});
