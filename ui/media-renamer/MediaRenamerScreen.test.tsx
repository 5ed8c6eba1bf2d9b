// The screen on a fake back end: loading files and folders, the template and
// its names, the run road, the saved templates, the details panel and the
// working set.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { previewPanelStore } from "../shared/detailsPanelState";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { CATALOG } from "../tests/fakeBackEnd";
import { MAX_FACTS_CHUNK } from "./facts";
import { exifOf, installFakeMedia } from "./fixtures";
import { MediaRenamerScreen } from "./MediaRenamerScreen";
import { mediaRenamerWorkingSet } from "./workingSet";

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 1000, bottom: 2000, width: 1000, height: 2000, toJSON: () => ({}),
  });
});
afterEach(() => vi.restoreAllMocks());

const MTIME = new Date(2019, 5, 7, 8, 9, 10).getTime() / 1000;

async function start(settings: Record<string, unknown> = {}) {
  const back = installFakeMedia();
  pageSettingsStore.setState({ settings: { ...defaultAppSettings(), ...settings } });
  await act(async () => void render(<MediaRenamerScreen />));
  return back;
}

/** Lets the facts reader finish its chunks. */
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 30))));
const click = async (el: Element) => {
  await act(async () => void fireEvent.click(el));
  await settle();
};
const byId = (id: string) => screen.getByTestId(id);
const cells = (kind: string) => screen.queryAllByTestId(`media-cell-${kind}`).map((c) => c.textContent);
const typeTemplate = (text: string) => act(async () => void fireEvent.change(byId("template-field"), { target: { value: text } }));
const renameButton = () => byId("rename-button") as HTMLButtonElement;

function addPhotos(back: ReturnType<typeof installFakeMedia>) {
  back.files.set("/p/IMG_1.JPG", MTIME);
  back.exif.set("/p/IMG_1.JPG", exifOf("2021-03-04T10:20:30"));
  back.files.set("/p/IMG_2.heic", MTIME);
  back.exif.set("/p/IMG_2.heic", exifOf("2021-03-04T10:20:30+02:00", { camera_make: "Apple", camera_model: "iPhone 12", gps_lat: 48.8583701, gps_lon: -2.2944813 }));
  back.files.set("/p/clip.mp4", MTIME);
  back.files.set("/p/scan.png", MTIME);
  back.exif.set("/p/scan.png", exifOf(null, { camera_make: null, camera_model: null }));
}

describe("MediaRenamerScreen", () => {
  it("lists picked files with their dates, cameras and new names; videos and dateless photos use the file's time", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG", "/p/IMG_2.heic", "/p/clip.mp4", "/p/scan.png"]);
    await click(byId("add-files"));
    expect(back.fake.callsOf("list_files_from_paths")[0].args).toEqual({ paths: ["/p/IMG_1.JPG", "/p/IMG_2.heic", "/p/clip.mp4", "/p/scan.png"] });
    expect(cells("current")).toEqual(["IMG_1.JPG", "IMG_2.heic", "clip.mp4", "scan.png"]);
    expect(cells("date")).toEqual(["2021-03-04 10:20:30", "2021-03-04 10:20:30", "2019-06-07 08:09:10file date", "2019-06-07 08:09:10file date"]);
    expect(cells("camera")).toEqual(["Canon EOS R5", "Apple iPhone 12", "—", "—"]);
    // Two photos taken in the same second: the second is numbered as the batch will number it.
    expect(cells("new")).toEqual(["2021-03-04_10-20-30.JPG", "2021-03-04_10-20-30.heic", "2019-06-07_08-09-10.mp4", "2019-06-07_08-09-10.png"]);
    await typeTemplate("{date}");
    expect(cells("new")).toEqual(["2021-03-04.JPG", "2021-03-04.heic", "2019-06-07.mp4", "2019-06-07.png"]);
    await typeTemplate("{date}.{make}");
    back.files.set("/p/IMG_3.JPG", MTIME);
    back.exif.set("/p/IMG_3.JPG", exifOf("2021-03-04T11:00:00"));
    back.picks.push(["/p/IMG_3.JPG", "/p/IMG_1.JPG"]);
    await click(byId("add-files"));
    // A row without a value the template uses is left out, with the value's name.
    expect(cells("new")).toEqual(["2021-03-04.Canon.JPG", "2021-03-04.Apple.heic", "Missing: camera make", "Missing: camera make", "2021-03-04.Canon_2.JPG"]);
    // Videos are not handed to the EXIF reader.
    expect(back.fake.callsOf("read_exif").map((c) => c.args.path)).not.toContain("/p/clip.mp4");
    expect(mediaRenamerWorkingSet.getState().hasContent).toBe(true);
  });

  it("shows an unknown token under the field, disables Rename, and inserts tokens at the caret", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG"]);
    await click(byId("add-files"));
    expect(renameButton().disabled).toBe(false);
    await typeTemplate("{date}_{lens}");
    expect(byId("template-error").textContent).toBe("Unknown token {lens}.");
    expect(renameButton().disabled).toBe(true);
    expect(cells("new")).toEqual(["—"]);
    const field = byId("template-field") as HTMLInputElement;
    await typeTemplate("x_");
    field.setSelectionRange(2, 2);
    await click(byId("token-n:3"));
    expect(field.value).toBe("x_{n:3}");
    expect(screen.queryByTestId("template-error")).toBeNull();
    expect(cells("new")).toEqual(["x_001.JPG"]);
  });

  it("reads EXIF a chunk at a time", async () => {
    const back = await start();
    const paths = Array.from({ length: 60 }, (_, i) => `/many/p${i}.jpg`);
    for (const p of paths) {
      back.files.set(p, MTIME);
      back.exif.set(p, exifOf("2020-01-01T00:00:00"));
    }
    back.picks.push(paths);
    await click(byId("add-files"));
    await settle();
    expect(back.fake.callsOf("read_exif")).toHaveLength(60);
    expect(back.maxExifInFlight()).toBeLessThanOrEqual(MAX_FACTS_CHUNK);
  });

  it("list mode: renames the checked rows, shows the summary, records Photo Rename, shows the new names", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG", "/p/IMG_2.heic", "/p/clip.mp4", "/p/scan.png"]);
    await click(byId("add-files"));
    await click(screen.getAllByTestId("media-row-check")[3]);
    expect(cells("new")[3]).toBe("—");
    await click(renameButton());
    // The batch goes in the run's order: date taken, then path.
    expect(back.fake.callsOf("execute_rename_batch")[0].args).toEqual({
      items: [
        { original_path: "/p/clip.mp4", new_name: "2019-06-07_08-09-10.mp4" },
        { original_path: "/p/IMG_1.JPG", new_name: "2021-03-04_10-20-30.JPG" },
        { original_path: "/p/IMG_2.heic", new_name: "2021-03-04_10-20-30.heic" },
      ],
      strategy: "append_number",
    });
    expect(within(byId("rename-summary")).getByText("Photo rename completed")).toBeTruthy();
    expect(byId("rename-summary-counts").textContent).toBe("Total: 3 | Success: 3 | Skipped: 0 | Failed: 0");
    expect(back.history).toHaveLength(1);
    expect(back.history[0].operationType).toBe("photo_rename");
    expect(back.history[0].summary!.successCount).toBe(3);
    expect(cells("current")).toEqual(["2021-03-04_10-20-30.JPG", "2021-03-04_10-20-30.heic", "2019-06-07_08-09-10.mp4", "scan.png"]);
    expect(cells("date")[0]).toBe("2021-03-04 10:20:30");
    expect(back.fake.callsOf("read_exif").filter((c) => String(c.args.path).startsWith("/p/2021"))).toHaveLength(0);

    await click(byId("rename-summary-ok"));
    expect(screen.queryByTestId("rename-summary")).toBeNull();
    expect(cells("current")).toHaveLength(4);
  });

  it("draws the progress of the batch from rename-progress, and stops listening when left", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG", "/p/scan.png"]);
    await click(byId("add-files"));
    const batch = back.fake.hold("execute_rename_batch");
    await click(renameButton());
    expect(byId("run-progress-text").textContent).toBe("Renaming 0 / 2");
    expect(renameButton().disabled).toBe(true);
    await act(async () => back.emit("rename-progress", [1, 2, "/p/IMG_1.JPG"]));
    await settle();
    expect(byId("run-progress-text").textContent).toBe("Renaming 1 / 2");
    batch.resolve([
      { original_path: "/p/IMG_1.JPG", target_path: "/p/x.JPG", status: "success" },
      { original_path: "/p/scan.png", target_path: "/p/scan.png", status: "failed: Permission denied (os error 13)" },
    ]);
    await settle();
    expect(screen.queryByTestId("run-progress")).toBeNull();
    expect(byId("rename-summary-counts").textContent).toBe("Total: 2 | Success: 1 | Skipped: 0 | Failed: 1");
    expect(cells("current")).toEqual(["x.JPG", "scan.png"]);
    expect(back.fake.callsOf("plugin:event|listen")[0].args).toEqual({ event: "rename-progress" });
    cleanup();
    expect(back.fake.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("unticking the reload box takes the renamed rows out of the list", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG", "/p/scan.png"]);
    await click(byId("add-files"));
    await click(screen.getAllByTestId("media-row-check")[1]);
    await click(renameButton());
    await click(byId("rename-summary-reload"));
    await click(byId("rename-summary-ok"));
    expect(cells("current")).toEqual(["scan.png"]);
  });

  it("folder mode: scans images and videos with the stored recursion, pages by 200, renames the whole session less the unchecked", async () => {
    const back = await start({ folder_load_recursive: false });
    for (let i = 0; i < 450; i++) {
      const p = `/big/IMG_${String(i).padStart(4, "0")}.jpg`;
      back.files.set(p, MTIME);
      back.exif.set(p, exifOf(`2022-01-01T00:00:${String(i % 60).padStart(2, "0")}`));
    }
    back.files.set("/big/notes.txt", MTIME);
    back.picks.push("/big");
    await click(byId("add-folder"));
    const scan = back.fake.callsOf("scan_folder_to_index")[0].args.input as { recursive: boolean; extensionFilter: string };
    expect(scan.recursive).toBe(false);
    expect(scan.extensionFilter.split(",")).toEqual(expect.arrayContaining(["jpg", "heic", "mp4", "mov"]));
    expect(scan.extensionFilter.split(",")).not.toContain("txt");
    expect(byId("showing-text").textContent).toBe("Showing 200 item(s) of 450");
    expect(byId("page-text").textContent).toBe("Page 1 of 3");
    await typeTemplate("{n:4}");
    await click(screen.getAllByTestId("media-row-check")[0]);
    await click(byId("pager-next"));
    // {n} counts the whole folder in the order date taken, then path: 160
    // rows of seconds 0..19, then IMG_0020, 0080, 0140 and this one.
    expect(cells("new")[0]).toBe("0164.jpg");
    // The whole folder's dates were read.
    expect(new Set(back.fake.callsOf("read_exif").map((c) => c.args.path)).size).toBe(450);

    await act(async () => pageSettingsStore.setState({ settings: { ...defaultAppSettings(), folder_load_recursive: true } }));
    await click(renameButton());
    const items = back.fake.callsOf("execute_rename_batch")[0].args.items as { original_path: string; new_name: string }[];
    expect(items).toHaveLength(449);
    expect(items[0]).toEqual({ original_path: "/big/IMG_0060.jpg", new_name: "0002.jpg" });
    expect(items[448]).toEqual({ original_path: "/big/IMG_0419.jpg", new_name: "0450.jpg" });
    expect(byId("page-text").textContent).toBe("Page 2 of 3");
    expect(cells("current")[0]).toBe("0164.jpg");
    await click(byId("rename-summary-ok"));

    back.files.set("/big2/a.jpg", MTIME);
    back.picks.push("/big2");
    await click(byId("add-folder"));
    expect((back.fake.callsOf("scan_folder_to_index")[1].args.input as { recursive: boolean }).recursive).toBe(true);
    expect(byId("showing-text").textContent).toBe("Showing 200 item(s) of 451");
  }, 30000);

  it("keeps at most 1500 listed files, with the note", async () => {
    const back = await start();
    const paths = Array.from({ length: 1600 }, (_, i) => `/c/p${i}.jpg`);
    for (const p of paths) back.files.set(p, MTIME);
    back.picks.push(paths);
    await click(byId("add-files"));
    expect(byId("showing-text").textContent).toBe("Showing 1500 item(s)");
    expect(byId("info-note").textContent).toBe("Showing first 1500 files.");
  }, 30000);

  it("saves, loads and deletes templates as media_template macros", async () => {
    const back = await start();
    expect(back.fake.callsOf("get_rule_macros")[0].args).toEqual({ macroKind: "media_template" });
    await typeTemplate("{year}/{model}");
    await click(byId("save-template"));
    expect(within(byId("save-macro-dialog")).getByText("Save template")).toBeTruthy();
    await act(async () => void fireEvent.change(byId("save-macro-name"), { target: { value: "  By model " } }));
    await click(byId("save-macro-save"));
    expect(back.fake.callsOf("save_rule_macro")[0].args).toEqual({
      macroId: null,
      name: "By model",
      description: "",
      ruleChain: [{ id: "photo_template", name: "Photo Template", parameters: { template: "{year}/{model}" } }],
      macroKind: "media_template",
    });
    expect(screen.queryByTestId("save-macro-dialog")).toBeNull();
    await typeTemplate("{name}");
    await click(byId("save-template"));
    await act(async () => void fireEvent.change(byId("save-macro-name"), { target: { value: "Plain" } }));
    await click(byId("save-macro-save"));

    await click(screen.getAllByTestId("load-macro")[0]);
    expect((byId("template-field") as HTMLInputElement).value).toBe("{year}/{model}");

    // A template with an error is not saved.
    await typeTemplate("{bad}");
    await click(byId("save-template"));
    await act(async () => void fireEvent.change(byId("save-macro-name"), { target: { value: "Bad" } }));
    await click(byId("save-macro-save"));
    expect(byId("save-macro-error").textContent).toBe("Unknown token {bad}.");
    await click(byId("save-macro-cancel"));

    await click(screen.getAllByTestId("delete-macro")[0]);
    expect(byId("confirm-dialog").textContent).toContain('Delete macro "By model"? This cannot be undone.');
    await click(byId("confirm-dialog-confirm"));
    expect(screen.getAllByTestId("load-macro").map((b) => b.textContent)).toEqual(["Plain"]);
    await click(byId("delete-all-macros"));
    expect(byId("confirm-dialog").textContent).toContain("Delete all 1 macro? This cannot be undone.");
    await click(byId("confirm-dialog-confirm"));
    expect(screen.queryByTestId("saved-templates")).toBeNull();
    expect(back.macros).toEqual([]);
  });

  it("shows the focused photo, a video's note, a failed image, and the EXIF values", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_2.heic", "/p/clip.mp4"]);
    await click(byId("add-files"));
    const rows = () => screen.getAllByTestId("media-row");
    await click(rows()[0]);
    expect(byId("details-image").getAttribute("src")).toContain(encodeURIComponent("/p/IMG_2.heic"));
    expect(byId("detail-camera").textContent).toBe("Apple iPhone 12");
    expect(byId("detail-dimensions").textContent).toBe("6000 × 4000");
    expect(byId("detail-gps").textContent).toBe("48.858370, -2.294481");
    expect(byId("detail-source").textContent).toBe("EXIF");
    expect(byId("detail-name").textContent).toBe("IMG_2.heic");
    await act(async () => void fireEvent.error(byId("details-image")));
    expect(byId("details-message").textContent).toBe("Preview unavailable");
    await click(rows()[1]);
    expect(byId("details-message").textContent).toBe("Video (preview not shown)");
    expect(byId("detail-source").textContent).toBe("File modification time");
    await click(byId("details-panel-toggle"));
    expect(previewPanelStore.getState().openByTab.media_renamer).toBe(false);
  });

  it("takes its videos from the back end's catalogue", async () => {
    const back = installFakeMedia();
    back.fake.on("get_supported_extensions", { ...CATALOG, videos: ["mov", "ogv"] });
    await act(async () => void render(<MediaRenamerScreen />));
    back.files.set("/p/talk.OGV", MTIME);
    back.files.set("/p/clip.mp4", MTIME);
    back.picks.push(["/p/talk.OGV", "/p/clip.mp4"]);
    await click(byId("add-files"));
    // A video of the catalogue is not handed to the EXIF reader; a file of none of its media is left out.
    expect(cells("current")).toEqual(["talk.OGV"]);
    expect(back.fake.callsOf("read_exif")).toHaveLength(0);
    await click(screen.getAllByTestId("media-row")[0]);
    expect(byId("details-message").textContent).toBe("Video (preview not shown)");
  });

  it("registers its clear-all function; clearing empties rows, checks, focus and session", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push("/p");
    await click(byId("add-folder"));
    await click(screen.getAllByTestId("media-row")[0]);
    expect(mediaRenamerWorkingSet.getState().hasContent).toBe(true);
    await act(async () => mediaRenamerWorkingSet.getState().requestClear());
    expect(cells("current")).toEqual([]);
    expect(byId("showing-text").textContent).toBe("Showing 0 item(s)");
    expect(mediaRenamerWorkingSet.getState().hasContent).toBe(false);
    expect(screen.queryByTestId("detail-name")).toBeNull();
  });
});

/** Waits past the look-up of taken names (a pause after the last change). */
const afterLookUp = () => act(async () => void (await new Promise((r) => setTimeout(r, 200))));

describe("MediaRenamerScreen: what is shown is what is renamed", () => {
  it("the header box unticks and ticks every page of a folder; Rename counts the files", async () => {
    const back = await start();
    for (let i = 0; i < 450; i++) {
      const p = `/big/IMG_${String(i).padStart(4, "0")}.jpg`;
      back.files.set(p, MTIME);
      back.exif.set(p, exifOf(`2022-01-01T00:00:${String(i % 60).padStart(2, "0")}`));
    }
    back.picks.push("/big");
    await click(byId("add-folder"));
    await settle();
    expect(renameButton().textContent).toBe("Rename 450 files");
    const header = () => byId("list-header-check") as HTMLInputElement;
    await click(header());
    expect(header().checked).toBe(false);
    expect(renameButton().textContent).toBe("Rename 0 files");
    expect(renameButton().disabled).toBe(true);
    await click(byId("pager-last"));
    expect(cells("new").every((c) => c === "—")).toBe(true);
    await click(header());
    expect(renameButton().textContent).toBe("Rename 450 files");
    await click(screen.getAllByTestId("media-row-check")[0]);
    await click(byId("pager-first"));
    // One row of page 3 is unticked: the box shows the folder is not all ticked.
    expect(header().checked).toBe(false);
    expect(renameButton().textContent).toBe("Rename 449 files");
    await click(renameButton());
    const items = back.fake.callsOf("execute_rename_batch")[0].args.items as { original_path: string }[];
    expect(items).toHaveLength(449);
    expect(items.map((i) => i.original_path)).not.toContain("/big/IMG_0400.jpg");
  }, 30000);

  it("shows the numbered name of a row whose name is taken on disk, renames it so, and counts it in the summary", async () => {
    const back = await start();
    addPhotos(back);
    // Outside the batch: a file already holding IMG_1's new name.
    back.files.set("/p/2021-03-04_10-20-30.JPG", MTIME);
    back.picks.push(["/p/IMG_1.JPG", "/p/scan.png"]);
    await click(byId("add-files"));
    await afterLookUp();
    expect(cells("new")).toEqual(["2021-03-04_10-20-30_1.JPG", "2019-06-07_08-09-10.png"]);
    const first = screen.getAllByTestId("media-cell-new")[0];
    expect(first.getAttribute("data-numbered")).toBe("true");
    expect(first.getAttribute("title")).toBe("2021-03-04_10-20-30.JPG is taken: the run names it 2021-03-04_10-20-30_1.JPG");
    expect(back.fake.callsOf("list_files_from_paths").flatMap((c) => c.args.paths as string[])).toEqual(
      expect.arrayContaining(["/p/2021-03-04_10-20-30.JPG", "/p/2021-03-04_10-20-30_1.JPG"]),
    );
    await click(renameButton());
    expect(back.files.has("/p/2021-03-04_10-20-30_1.JPG")).toBe(true);
    expect(byId("rename-summary-counts").textContent).toBe("Total: 2 | Success: 2 | Skipped: 0 | Failed: 0");
    expect(byId("rename-summary-numbered").textContent).toBe("Numbered: 1 file, its name was taken.");
    expect(cells("current")).toEqual(["2021-03-04_10-20-30_1.JPG", "2019-06-07_08-09-10.png"]);
  });

  it("numbers repeats and {n} over the batch in the order date taken, then path", async () => {
    const back = await start();
    for (const [p, date] of [
      ["/s/c.jpg", "2021-01-01T10:00:00"],
      ["/s/a.jpg", "2021-01-01T10:00:00"],
      ["/s/b.jpg", "2020-05-05T05:05:05"],
    ]) {
      back.files.set(p, MTIME);
      back.exif.set(p, exifOf(date));
    }
    back.picks.push(["/s/c.jpg", "/s/a.jpg", "/s/b.jpg"]);
    await click(byId("add-files"));
    await afterLookUp();
    expect(cells("new")).toEqual(["2021-01-01_10-00-00_2.jpg", "2021-01-01_10-00-00.jpg", "2020-05-05_05-05-05.jpg"]);
    await typeTemplate("x{n}");
    expect(cells("new")).toEqual(["x3.jpg", "x2.jpg", "x1.jpg"]);
    await click(renameButton());
    expect(back.fake.callsOf("execute_rename_batch")[0].args.items).toEqual([
      { original_path: "/s/b.jpg", new_name: "x1.jpg" },
      { original_path: "/s/a.jpg", new_name: "x2.jpg" },
      { original_path: "/s/c.jpg", new_name: "x3.jpg" },
    ]);
  });

  it("after a run of repeats, every row keeps its name and Rename is disabled", async () => {
    const back = await start();
    for (const p of ["/s/c.jpg", "/s/a.jpg", "/s/b.jpg"]) {
      back.files.set(p, MTIME);
      back.exif.set(p, exifOf("2021-01-01T10:00:00"));
    }
    back.picks.push(["/s/c.jpg", "/s/a.jpg", "/s/b.jpg"]);
    await click(byId("add-files"));
    await afterLookUp();
    await click(renameButton());
    await click(byId("rename-summary-ok"));
    await afterLookUp();
    const named = ["2021-01-01_10-00-00_3.jpg", "2021-01-01_10-00-00.jpg", "2021-01-01_10-00-00_2.jpg"];
    expect(cells("current")).toEqual(named);
    expect(cells("new")).toEqual(named);
    expect(screen.getAllByTestId("media-cell-new").map((c) => c.getAttribute("data-numbered"))).toEqual(["false", "false", "false"]);
    expect(renameButton().textContent).toBe("Rename 0 files");
    expect(renameButton().disabled).toBe(true);
  });

  it("leaves out rows lacking a value, trims the name's ends, and refuses a name over 255 bytes", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG", "/p/clip.mp4", "/p/scan.png"]);
    await click(byId("add-files"));
    await typeTemplate("{make}-{model}");
    expect(cells("new")).toEqual(["Canon-EOS R5.JPG", "Missing: camera make, camera model", "Missing: camera make, camera model"]);
    expect(screen.getAllByTestId("media-cell-new")[1].getAttribute("data-error")).toBe("true");
    expect(renameButton().textContent).toBe("Rename 1 file");
    await typeTemplate("{width}x{height}");
    expect(cells("new")[1]).toBe("Missing: width, height");
    await typeTemplate("  {date}.. ");
    expect(cells("new")).toEqual(["2021-03-04.JPG", "2019-06-07.mp4", "2019-06-07.png"]);
    await typeTemplate(`{date}${"é".repeat(120)}`);
    expect(cells("new")[0]).toBe(`2021-03-04${"é".repeat(120)}.JPG`);
    await typeTemplate(`{date}${"é".repeat(125)}`);
    // 10 + 250 + 4 bytes in UTF-8.
    expect(cells("new")[0]).toBe("Name too long: 264 bytes (at most 255)");
    expect(renameButton().textContent).toBe("Rename 0 files");
    await typeTemplate("{make}");
    await click(renameButton());
    expect(back.fake.callsOf("execute_rename_batch")[0].args.items).toEqual([{ original_path: "/p/IMG_1.JPG", new_name: "Canon.JPG" }]);
  });

  it("+ Add Files offers the catalogue's photos and videos and leaves out other files with a note", async () => {
    const back = await start();
    addPhotos(back);
    back.other.add("/p/readme.txt");
    back.other.add("/p/IMG_1.xmp");
    back.picks.push(["/p/IMG_1.JPG", "/p/readme.txt", "/p/IMG_1.xmp", "/p/clip.mp4"]);
    await click(byId("add-files"));
    const options = back.fake.callsOf("plugin:dialog|open")[0].args.options as { filters: { name: string; extensions: string[] }[] };
    expect(options.filters).toHaveLength(1);
    expect(options.filters[0].name).toBe("Photos and videos");
    expect(options.filters[0].extensions).toEqual(expect.arrayContaining(["jpg", "heic", "mp4", "mov"]));
    expect(options.filters[0].extensions).not.toContain("txt");
    expect(cells("current")).toEqual(["IMG_1.JPG", "clip.mp4"]);
    expect(byId("info-note").textContent).toBe("Left out 2 files that are not photos or videos: readme.txt, IMG_1.xmp");
  });

  it("opens the summary and says in it that the history log did not record the run", async () => {
    const back = await start();
    addPhotos(back);
    back.fake.fail("append_history_log", "attempt to write a readonly database");
    back.picks.push(["/p/IMG_1.JPG", "/p/scan.png"]);
    await click(byId("add-files"));
    await click(renameButton());
    await settle();
    expect(byId("rename-summary-counts").textContent).toBe("Total: 2 | Success: 2 | Skipped: 0 | Failed: 0");
    expect(byId("rename-summary-history").textContent).toBe("The history log did not record this run: attempt to write a readonly database");
    expect(screen.queryByTestId("error-banner")).toBeNull();
  });

  it("draws no 'Reading dates 0 / 0' when a run starts", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_1.JPG", "/p/scan.png"]);
    await click(byId("add-files"));
    const seen: string[] = [];
    const watch = new MutationObserver(() => {
      const t = screen.queryByTestId("run-progress-text")?.textContent;
      if (t && !seen.includes(t)) seen.push(t);
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    const batch = back.fake.hold("execute_rename_batch");
    await click(renameButton());
    batch.resolve([
      { original_path: "/p/IMG_1.JPG", target_path: "/p/a.JPG", status: "success" },
      { original_path: "/p/scan.png", target_path: "/p/b.png", status: "success" },
    ]);
    await settle();
    watch.disconnect();
    expect(seen).toEqual(["Renaming 0 / 2"]);
  });

  it("shows a cut cell's whole text on hover", async () => {
    const back = await start();
    addPhotos(back);
    back.picks.push(["/p/IMG_2.heic", "/p/clip.mp4"]);
    await click(byId("add-files"));
    const dates = screen.getAllByTestId("media-cell-date").map((c) => c.getAttribute("title"));
    expect(dates).toEqual(["2021-03-04 10:20:30", "2019-06-07 08:09:10 (file date: no date in the file's EXIF, its modification time is used)"]);
    expect(screen.getAllByTestId("media-cell-camera")[0].getAttribute("title")).toBe("Apple iPhone 12");
  });

  it("names the save field 'Template name' and asks before replacing a saved name", async () => {
    const back = await start();
    await typeTemplate("{date}");
    await click(byId("save-template"));
    expect(screen.getByLabelText("Template name")).toBe(byId("save-macro-name"));
    await act(async () => void fireEvent.change(byId("save-macro-name"), { target: { value: "Dated" } }));
    await click(byId("save-macro-save"));
    await typeTemplate("{date}_{n}");
    await click(byId("save-template"));
    await act(async () => void fireEvent.change(byId("save-macro-name"), { target: { value: "dated" } }));
    await click(byId("save-macro-save"));
    expect(within(byId("confirm-dialog")).getByText("Replace template?")).toBeTruthy();
    expect(byId("confirm-dialog").textContent).toContain('A template named "Dated" is saved already. Replace it with this template?');
    await click(byId("confirm-dialog-cancel"));
    expect(byId("save-macro-error").textContent).toBe('"Dated" is saved already: choose another name, or replace it.');
    expect(back.fake.callsOf("save_rule_macro")).toHaveLength(1);
    await click(byId("save-macro-save"));
    await click(byId("confirm-dialog-confirm"));
    expect(screen.queryByTestId("save-macro-dialog")).toBeNull();
    expect(back.fake.callsOf("save_rule_macro")[1].args).toMatchObject({ macroId: "m1", name: "dated", ruleChain: [{ parameters: { template: "{date}_{n}" } }] });
  });
});
