import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AudioTags } from "../shared/records";
import { previewPanelStore } from "../shared/detailsPanelState";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { installFakeBridge, type FakeBridge } from "../tests/fakeBridge";
import { MusicFixerScreen } from "./MusicFixerScreen";
import { emptyTags } from "./tagForm";

type Args = Record<string, unknown>;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 1000, bottom: 4000, width: 1000, height: 4000, toJSON: () => ({}),
  });
});
afterEach(() => vi.restoreAllMocks());

/** A fake back end over an in-memory music library: path → tags (null: unreadable). */
function library(files: Record<string, Partial<AudioTags> | null>) {
  const tags = new Map(Object.entries(files).map(([p, t]) => [p, t ? { ...emptyTags(), ...t } : null]));
  const picks: unknown[] = [];
  const fake: FakeBridge = installFakeBridge({
    "plugin:event|listen": 1,
    "plugin:event|unlisten": null,
    "plugin:dialog|open": () => (picks.length ? picks.shift() : null),
    read_audio_tags_batch: ({ paths }: Args) =>
      (paths as string[]).map((path) => {
        const t = tags.get(path);
        return t ? { path, tags: { ...t }, error: null } : { path, tags: null, error: "Unsupported file format" };
      }),
    write_audio_tags: ({ path, tags: written }: Args) => {
      const t = tags.get(path as string)!;
      for (const [k, v] of Object.entries(written as AudioTags)) if (v !== null) (t as Record<string, unknown>)[k] = v === "" || v === 0 ? null : v;
      return null;
    },
    get_audio_art: ({ path }: Args) => (path === "/music/01 - A - One.mp3" ? { mime_type: "image/png", data: "iVBORw0KGgo=" } : null),
    list_files_from_paths: ({ paths }: Args) => (paths as string[]).filter((p) => tags.has(p)).map((path) => ({ path, name: "", extension: "", dir: "" })),
  });
  return { fake, tags, picks };
}

async function start(files: Record<string, Partial<AudioTags> | null>) {
  const lib = library(files);
  pageSettingsStore.setState({ settings: { ...defaultAppSettings(), listing_font_size: "large" } });
  const view = await act(async () => render(<MusicFixerScreen />));
  return { ...lib, view };
}

const click = (id: string, within?: HTMLElement) =>
  act(async () => {
    fireEvent.click(within ? within.querySelector(`[data-testid="${id}"]`)! : screen.getByTestId(id));
  });
const row = (path: string) => screen.queryAllByTestId("mf-row").find((r) => r.dataset.path === path) ?? null;
const cell = (path: string, name: string) => within(row(path)!).getByTestId(`mf-cell-${name}`).textContent;
const typeInto = (id: string, value: string) => act(async () => fireEvent.change(screen.getByTestId(id), { target: { value } }));
/** Lets the chunked reader's pauses and replies run out. */
const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));

const ONE = "/music/01 - A - One.mp3";
const TWO = "/music/02 - B - Two.flac";
const BAD = "/music/notes.wav";

describe("MusicFixerScreen", () => {
  it("adds files once each, reads their tags in chunks, and shows them at the list's text size", async () => {
    const many = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`/music/t${i}.ogg`, { title: `T${i}`, track: i + 1 }]));
    const t = await start({ ...many, [ONE]: { title: "One", artist: "A", album: "X", track: 1, year: 2001, genre: "Jazz" }, [BAD]: null });
    t.picks.push([ONE, BAD, ...Object.keys(many), ONE]);
    await click("mf-add-files");
    await settle();
    const [pick] = t.fake.callsOf("plugin:dialog|open");
    expect(pick.args).toEqual({
      options: {
        multiple: true,
        directory: false,
        filters: [{ name: "Audio Files", extensions: ["mp3", "wav", "flac", "aac", "m4a", "ogg", "wma", "opus", "aiff", "aif"] }],
      },
    });
    expect(screen.getByTestId("mf-counts").textContent).toBe("42 tracks, 42 checked");
    const reads = t.fake.callsOf("read_audio_tags_batch").map((c) => (c.args.paths as string[]).length);
    expect(reads.length).toBeGreaterThan(1);
    expect(reads.reduce((a, b) => a + b, 0)).toBe(42);
    expect(screen.queryByTestId("mf-reading")).toBeNull();
    expect(["name", "title", "artist", "album", "track", "year", "genre"].map((c) => cell(ONE, c))).toEqual([
      "01 - A - One.mp3", "One", "A", "X", "1", "2001", "Jazz",
    ]);
    expect(within(row(BAD)!).getByTestId("mf-cell-error").textContent).toBe("Unsupported file format");
    expect(row(ONE)!.className).toContain("text-base");
    expect(row(ONE)!.parentElement!.style.height).toBe("32px");

    t.picks.push([TWO, ONE]);
    t.tags.set(TWO, { ...emptyTags(), title: "Two" });
    await click("mf-add-files");
    await settle();
    expect(screen.getByTestId("mf-counts").textContent).toBe("43 tracks, 43 checked");
    expect(t.fake.callsOf("read_audio_tags_batch").at(-1)!.args).toEqual({ paths: [TWO] });
  });

  it("adds a folder's audio files recursively (any letter case); a failed listing shows its text; a cancelled picker does nothing", async () => {
    const t = await start({ [ONE]: { title: "One" } });
    t.fake.on("list_files_from_folder", ({ input }: Args) => {
      if ((input as { folderPath: string }).folderPath === "/nope") throw new Error("Not a directory");
      return [
        { path: ONE, name: "01 - A - One", extension: "mp3", dir: "/music" },
        { path: "/music/cover.jpg", name: "cover", extension: "jpg", dir: "/music" },
        { path: "/music/LOUD.FLAC", name: "LOUD", extension: "FLAC", dir: "/music" },
      ];
    });
    await click("mf-add-folder");
    expect(t.fake.callsOf("list_files_from_folder")).toEqual([]);
    t.picks.push("/nope");
    await click("mf-add-folder");
    expect(screen.getByTestId("mf-error").textContent).toBe("Not a directory");
    t.picks.push("/music");
    await click("mf-add-folder");
    await settle();
    expect(t.fake.callsOf("plugin:dialog|open").at(-1)!.args).toEqual({ options: { multiple: false, directory: true } });
    expect(t.fake.callsOf("list_files_from_folder").at(-1)!.args).toEqual({
      input: { folderPath: "/music", recursive: true, extensionFilter: null },
    });
    expect(screen.getAllByTestId("mf-row").map((r) => r.dataset.path)).toEqual([ONE, "/music/LOUD.FLAC"]);
    expect(screen.queryByTestId("mf-error")).toBeNull();
    expect(cell(ONE, "title")).toBe("One");
  });

  it.each([
    ["a library found at its usual place", "/home/u/Music/iTunes/iTunes Library.xml", true, undefined, null],
    ["none found: the picker starts in home/Music/iTunes", null, true, "/home/u/Music/iTunes", "/picked/Library.xml"],
    ["none found and the join fails: no start folder", null, false, undefined, "/picked/Library.itl"],
  ])("imports the iTunes library: %s", async (_label, found, joinWorks, defaultPath, picked) => {
    const t = await start({ [ONE]: { title: "One" } });
    t.fake.on("find_itunes_library_xml", found);
    t.fake.on("plugin:path|resolve_directory", "/home/u");
    t.fake.on("plugin:path|join", ({ paths }: Args) => {
      if (!joinWorks) throw new Error("unknown path");
      return (paths as string[]).join("/");
    });
    t.fake.on("list_tracks_from_itunes_library", () => [ONE]);
    if (picked) t.picks.push(picked);
    await click("mf-import-itunes");
    await settle();
    const pickerCalls = t.fake.callsOf("plugin:dialog|open");
    if (found) {
      expect(pickerCalls).toEqual([]);
    } else {
      expect(pickerCalls[0].args).toEqual({
        options: {
          multiple: false,
          directory: false,
          filters: [{ name: "iTunes Library", extensions: ["xml", "itl"] }],
          ...(defaultPath ? { defaultPath } : {}),
        },
      });
    }
    expect(t.fake.callsOf("list_tracks_from_itunes_library")[0].args).toEqual({ libraryPath: found ?? picked });
    expect(cell(ONE, "title")).toBe("One");
  });

  it("shows the focused track's cover only while the panel is open, plays it, and saves its changed tags", async () => {
    const t = await start({ [ONE]: { title: "One", artist: "A", track: 1 }, [TWO]: { title: "Two" } });
    t.picks.push([ONE, TWO]);
    await click("mf-add-files");
    await settle();
    await act(async () => fireEvent.click(row(ONE)!));
    await settle();
    expect(t.fake.callsOf("get_audio_art").map((c) => c.args)).toEqual([{ path: ONE }]);
    expect((screen.getByTestId("mf-art-img") as HTMLImageElement).src).toBe("data:image/png;base64,iVBORw0KGgo=");
    expect(screen.getByTestId("mf-art-size").textContent).toBe("8 B");
    const player = screen.getByTestId("mf-player") as HTMLAudioElement;
    expect(player.controls).toBe(true);
    expect(player.getAttribute("src")).toBe(encodeURIComponent(ONE));

    expect((screen.getByTestId("mf-save-tags") as HTMLButtonElement).disabled).toBe(true);
    await typeInto("mf-field-title", "One (remaster)");
    await typeInto("mf-field-track", "");
    await click("mf-save-tags");
    await settle();
    expect(t.fake.callsOf("write_audio_tags")[0].args).toEqual({ path: ONE, tags: { ...emptyTags(), title: "One (remaster)", track: 0 } });
    expect(cell(ONE, "title")).toBe("One (remaster)");
    expect(cell(ONE, "track")).toBe("");
    expect((screen.getByTestId("mf-field-title") as HTMLInputElement).value).toBe("One (remaster)");

    await typeInto("mf-field-year", "19x9");
    await click("mf-save-tags");
    expect(screen.getByTestId("mf-form-error").textContent).toBe("Year must be a whole number");
    t.fake.fail("write_audio_tags", "No tag to write");
    await typeInto("mf-field-year", "1999");
    await click("mf-save-tags");
    await settle();
    expect(screen.getByTestId("mf-form-error").textContent).toBe("No tag to write");

    await act(async () => fireEvent.click(row(TWO)!));
    await settle();
    expect(screen.getByTestId("mf-art-none").textContent).toBe("No cover art");
    await click("details-panel-toggle");
    expect(previewPanelStore.getState().openByTab.music_fixer).toBe(false);
    await act(async () => fireEvent.click(row(ONE)!));
    await settle();
    expect(t.fake.callsOf("get_audio_art").map((c) => c.args.path)).toEqual([ONE, TWO]);
  });

  it("sets a cover, clears tags after the question, and fills tags from names, on the checked rows", async () => {
    const t = await start({ [ONE]: { title: "One" }, [TWO]: { title: "Two" }, [BAD]: null });
    t.picks.push([ONE, TWO, BAD]);
    await click("mf-add-files");
    await settle();
    await act(async () => fireEvent.click(within(row(BAD)!).getByTestId("mf-row-check")));
    await act(async () => fireEvent.click(row(ONE)!));
    await settle();
    const artCalls = () => t.fake.callsOf("get_audio_art").length;
    const before = artCalls();

    t.fake.on("inject_audio_art", ({ audioPaths }: Args) =>
      (audioPaths as string[]).map((path) => ({ path, success: path === ONE, error: path === ONE ? null : "Failed to read image: bad" })),
    );
    t.picks.push("/pics/cover.png");
    await click("mf-set-cover");
    await settle();
    expect(t.fake.callsOf("plugin:dialog|open").at(-1)!.args).toEqual({
      options: { multiple: false, directory: false, filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "gif", "bmp", "webp"] }] },
    });
    expect(t.fake.callsOf("inject_audio_art")[0].args).toEqual({ audioPaths: [ONE, TWO], imagePath: "/pics/cover.png" });
    expect(screen.getByTestId("mf-result").textContent).toBe("Set cover: 1 done, 1 failed02 - B - Two.flac: Failed to read image: bad");
    expect(artCalls()).toBe(before + 1);
    expect(t.fake.callsOf("read_audio_tags_batch").at(-1)!.args).toEqual({ paths: [ONE, TWO] });

    t.fake.on("clear_audio_tags", ({ paths }: Args) => (paths as string[]).map((path) => ({ path, success: true, error: null })));
    await click("mf-clear-tags");
    expect(screen.getByTestId("confirm-dialog").textContent).toContain("Clear tags?");
    await click("confirm-dialog-cancel");
    expect(t.fake.callsOf("clear_audio_tags")).toEqual([]);
    await click("mf-clear-tags");
    await click("confirm-dialog-confirm");
    await settle();
    expect(t.fake.callsOf("clear_audio_tags")[0].args).toEqual({ paths: [ONE, TWO] });
    expect(screen.getByTestId("mf-result").textContent).toBe("Clear tags: 2 done, 0 failed");

    expect(screen.getByTestId("mf-tag-example").textContent).toBe("01 - A - One.mp3 → artist: 01 · title: A - One");
    await typeInto("mf-tag-template", "%track% - %artist% - %title%");
    expect(screen.getByTestId("mf-tag-example").textContent).toBe("01 - A - One.mp3 → track: 1 · artist: A · title: One");
    await typeInto("mf-tag-template", "%title% [%year%]");
    expect(screen.getByTestId("mf-tag-example").textContent).toBe('01 - A - One.mp3 → File name "01 - A - One" does not match the template');
    await typeInto("mf-tag-template", "%track% - %artist% - %title%");
    t.fake.on("apply_filename_to_tags", ({ paths }: Args) => (paths as string[]).map((path) => ({ path, success: true, error: null })));
    await click("mf-apply-tags");
    await settle();
    expect(t.fake.callsOf("apply_filename_to_tags")[0].args).toEqual({ paths: [ONE, TWO], template: "%track% - %artist% - %title%" });
  });

  it("renames the checked rows from their tags, leaves out rows with missing tags, and logs the run", async () => {
    const t = await start({
      [ONE]: { title: "One", artist: "A/B", track: 1 },
      [TWO]: { title: "Two", track: 2 },
      "/music/x.ogg": { title: "X", artist: "C", track: 12 },
    });
    t.picks.push([ONE, TWO, "/music/x.ogg"]);
    await click("mf-add-files");
    await settle();
    expect(cell(ONE, "new")).toBe("01 - A_B - One.mp3");
    expect(cell(TWO, "new")).toBe("Missing tag: artist");
    expect(within(row(TWO)!).getByTestId("mf-cell-new").dataset.error).toBe("true");

    await typeInto("mf-rename-template", "%titel%");
    expect(screen.getByTestId("mf-rename-error").textContent).toBe("Unknown placeholder %titel% in the template");
    expect((screen.getByTestId("mf-rename") as HTMLButtonElement).disabled).toBe(true);
    await typeInto("mf-rename-template", "%track% - %artist% - %title%");

    const run = t.fake.hold("execute_rename_batch");
    t.fake.on("append_history_log", "batch-1");
    await click("mf-rename");
    expect(screen.getByTestId("mf-run-progress").textContent).toBe("Renaming 0 of 2");
    expect((screen.getByTestId("mf-add-files") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => window.__TSL_EVENTS__!([{ event: "rename-progress", payload: [1, 2, ONE] }]));
    expect(screen.getByTestId("mf-run-progress").textContent).toBe("Renaming 1 of 2");
    const items = t.fake.callsOf("execute_rename_batch")[0].args.items as { original_path: string; new_name: string }[];
    await act(async () =>
      run.resolve(
        items.map((i) => ({
          original_path: i.original_path,
          target_path: `/music/${i.new_name}`,
          status: i.new_name.startsWith("12") ? "failed: Permission denied (os error 13)" : "success",
        })),
      ),
    );
    await settle();
    expect(screen.queryByTestId("mf-run-progress")).toBeNull();
    expect(t.fake.callsOf("execute_rename_batch")[0].args).toEqual({
      items: [
        { original_path: ONE, new_name: "01 - A_B - One.mp3" },
        { original_path: "/music/x.ogg", new_name: "12 - C - X.ogg" },
      ],
      strategy: "append_number",
    });
    const history = t.fake.callsOf("append_history_log")[0].args.input as { operationType: string; summary: Record<string, unknown> };
    expect(history.operationType).toBe("music_rename");
    expect(Object.keys(history.summary).sort()).toEqual(
      ["failedCount", "failedItems", "skippedCount", "skippedItems", "successCount", "successSamples", "totalCount"],
    );
    expect([history.summary.successCount, history.summary.failedCount]).toEqual([1, 1]);
    expect(row("/music/01 - A_B - One.mp3")).not.toBeNull();
    expect(row(ONE)).toBeNull();
    expect(row("/music/x.ogg")).not.toBeNull();
    const summary = screen.getByTestId("rename-summary");
    expect(summary.textContent).toContain("Music rename completed");
    expect(screen.getByTestId("rename-summary-counts").textContent).toContain("Failed: 1");
    await click("rename-summary-ok");
    expect(screen.queryByTestId("rename-summary")).toBeNull();
    expect(row("/music/01 - A_B - One.mp3")).not.toBeNull();

    // A second run whose summary is closed without reloading drops the renamed rows.
    await typeInto("mf-rename-template", "%title%");
    t.fake.on("execute_rename_batch", ({ items }: Args) =>
      (items as { original_path: string; new_name: string }[]).map((i) => ({
        original_path: i.original_path,
        target_path: `/music/${i.new_name}`,
        status: i.original_path.endsWith(".ogg") ? "skipped" : "success",
      })),
    );
    await click("mf-rename");
    await settle();
    await click("rename-summary-reload");
    await click("rename-summary-ok");
    // The two renamed rows go; the skipped one stays.
    expect(screen.getAllByTestId("mf-row").map((r) => r.dataset.path)).toEqual(["/music/x.ogg"]);
  });

  it("keeps Apply from a faulty template, shows why, and lists each field's placeholders", async () => {
    const t = await start({ [ONE]: { title: "One" } });
    t.picks.push([ONE]);
    await click("mf-add-files");
    await settle();
    t.fake.on("apply_filename_to_tags", ({ paths }: Args) => (paths as string[]).map((path) => ({ path, success: true, error: null })));
    const apply = () => screen.getByTestId("mf-apply-tags") as HTMLButtonElement;
    for (const [template, error] of [
      ["%artist%%title%", "Placeholders %artist% and %title% need text between them in the template"],
      ["", "The template has no placeholders"],
      ["%Artist% - %title%", "Unknown placeholder %Artist% in the template"],
    ]) {
      await typeInto("mf-tag-template", template);
      expect(screen.getByTestId("mf-tag-error").textContent).toBe(error);
      expect(screen.queryByTestId("mf-tag-example")).toBeNull();
      expect(apply().disabled).toBe(true);
      await click("mf-apply-tags");
    }
    expect(t.fake.callsOf("apply_filename_to_tags")).toEqual([]);
    await typeInto("mf-rename-template", "%Artist%");
    expect(screen.getByTestId("mf-rename-error").textContent).toBe("Unknown placeholder %Artist% in the template");
    expect((screen.getByTestId("mf-rename") as HTMLButtonElement).disabled).toBe(true);

    await typeInto("mf-tag-template", "%ignore% - %title%");
    expect(screen.queryByTestId("mf-tag-error")).toBeNull();
    expect(apply().disabled).toBe(false);
    expect(screen.getByTestId("mf-tag-template-placeholders").textContent).toMatch(/^Placeholders: %title% %artist% .* %ignore%$/);
    expect(screen.getByTestId("mf-rename-template-placeholders").textContent).toMatch(/^Placeholders: %title% .* %composer%$/);
    expect(screen.getByTestId("mf-tag-template").getAttribute("title")).toContain("%album_artist%");
    for (const id of ["mf-tag-template", "mf-rename-template"]) {
      expect(screen.getByTestId(id).className).not.toContain("font-mono");
      expect(screen.getByTestId(id).className).toContain("text-slate-900");
    }
  });

  it("takes 3/12 in the Track field; Save tags sits below the scrolling form", async () => {
    const t = await start({ [ONE]: { title: "One", track: 1 } });
    t.picks.push([ONE]);
    await click("mf-add-files");
    await settle();
    await act(async () => fireEvent.click(row(ONE)!));
    await settle();
    const scroll = screen.getByTestId("mf-panel-scroll");
    expect(scroll.className).toContain("overflow-y-auto");
    expect(scroll.contains(screen.getByTestId("mf-field-comment"))).toBe(true);
    expect(scroll.contains(screen.getByTestId("mf-save-tags"))).toBe(false);
    expect(screen.getByTestId("mf-panel-footer").className).toContain("shrink-0");

    await typeInto("mf-field-track", "3/12");
    await click("mf-save-tags");
    await settle();
    expect(t.fake.callsOf("write_audio_tags")[0].args).toEqual({ path: ONE, tags: { ...emptyTags(), track: 3, track_total: 12 } });
    expect(cell(ONE, "track")).toBe("3");
    expect((screen.getByTestId("mf-field-track_total") as HTMLInputElement).value).toBe("12");
  });

  it("shows the focused row's cover again after a rename from tags that moved only other rows", async () => {
    const t = await start({ [ONE]: { title: "One" }, [TWO]: { title: "Two", artist: "B" } });
    t.picks.push([ONE, TWO]);
    await click("mf-add-files");
    await settle();
    await act(async () => fireEvent.click(row(ONE)!));
    await settle();
    expect(screen.getByTestId("mf-art-img")).toBeTruthy();
    await typeInto("mf-rename-template", "%artist% - %title%");
    expect(cell(ONE, "new")).toBe("Missing tag: artist");
    t.fake.on("execute_rename_batch", ({ items }: Args) =>
      (items as { original_path: string; new_name: string }[]).map((i) => ({ original_path: i.original_path, target_path: `/music/${i.new_name}`, status: "success" })),
    );
    t.fake.on("append_history_log", "batch-1");
    await click("mf-rename");
    await settle();
    expect(t.fake.callsOf("execute_rename_batch")[0].args.items).toEqual([{ original_path: TWO, new_name: "B - Two.flac" }]);
    expect(screen.queryByText("Loading cover…")).toBeNull();
    expect(screen.getByTestId("mf-art-img")).toBeTruthy();
    expect(t.fake.callsOf("get_audio_art").at(-1)!.args).toEqual({ path: ONE });
  });

  it("starts empty on every showing and asks nothing on leaving", async () => {
    const t = await start({ [ONE]: { title: "One" } });
    t.picks.push([ONE]);
    await click("mf-add-files");
    await settle();
    expect(screen.getAllByTestId("mf-row")).toHaveLength(1);
    t.view.unmount();
    await act(async () => render(<MusicFixerScreen />));
    expect(screen.queryAllByTestId("mf-row")).toHaveLength(0);
    expect(screen.getByTestId("mf-empty")).toBeTruthy();
    expect(screen.getByTestId("mf-counts").textContent).toBe("0 tracks, 0 checked");
  });
});
