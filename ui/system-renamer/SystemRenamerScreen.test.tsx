import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { previewPanelStore } from "../shared/detailsPanelState";
import { systemRenamerWorkingSet } from "./workingSet";
import { SystemRenamerScreen } from "./SystemRenamerScreen";
import { installFakeIndex, pathsIn } from "./fixtures";

let areaWidth = 1000;
beforeEach(() => {
  // jsdom lays nothing out: give the lists and the grid's area a size.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 1000, bottom: 2000, width: 1000, height: 2000, toJSON: () => ({}),
  });
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => areaWidth);
  areaWidth = 1000;
});
afterEach(() => vi.restoreAllMocks());

async function start(settings: Record<string, unknown> = {}) {
  const index = installFakeIndex();
  index.fake.on("save_app_settings", null);
  pageSettingsStore.setState({ settings: { ...defaultAppSettings(), ...settings } });
  await act(async () => {
    render(<SystemRenamerScreen />);
  });
  return index;
}

const click = async (id: string) => {
  await act(async () => {
    fireEvent.click(screen.getByTestId(id));
  });
};
const text = (id: string) => screen.getByTestId(id).textContent;
const rows = () => screen.queryAllByTestId("grid-row");

describe("SystemRenamerScreen", () => {
  it("loads a folder into a session, pages, and keeps unchecked rows across pages", async () => {
    const t = await start();
    t.folderContents.set("/big", pathsIn("/big", 1000));
    t.picks.push("/big");
    await click("add-files-from-folders");
    expect(text("showing-text")).toBe("Showing 200 item(s) of 1000 (files)");
    expect(text("page-text")).toBe("Page 1 of 5");
    expect(text("total-text")).toBe("Total (200)");
    expect(systemRenamerWorkingSet.getState().hasContent).toBe(true);
    expect((screen.getByTestId("pager-prev") as HTMLButtonElement).disabled).toBe(true);

    const checks = () => screen.getAllByTestId("grid-row-check") as HTMLInputElement[];
    await act(async () => fireEvent.click(checks()[0]));
    await act(async () => fireEvent.click(checks()[1]));
    expect(rows()[0].dataset.focused).toBe("false");

    const field = screen.getByTestId("pager-field") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(field, { target: { value: "999" } });
      fireEvent.keyDown(field, { key: "Enter" });
    });
    expect(text("page-text")).toBe("Page 5 of 5");
    expect((screen.getByTestId("pager-next") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      fireEvent.change(field, { target: { value: "0" } });
      fireEvent.blur(field);
    });
    expect(field.value).toBe("5");
    await click("pager-first");
    expect(checks().slice(0, 3).map((c) => c.checked)).toEqual([false, false, true]);
    expect((screen.getByTestId("grid-header-check") as HTMLInputElement).checked).toBe(false);

    await click("remove-selected");
    expect(text("showing-text")).toBe("Showing 2 item(s) of 802 (files)");
  });

  it("asks before switching from files to folders; Cancel keeps everything", async () => {
    const t = await start();
    t.picks.push(["/a/one.txt", "/a/two.txt"]);
    await click("add-files");
    expect(text("showing-text")).toBe("Showing 2 item(s)");
    await click("add-folders");
    const dialog = screen.getByTestId("confirm-dialog");
    expect(within(dialog).getByText("Switch working set?")).toBeTruthy();
    expect(within(dialog).getByText(/contains files\. Adding folders will clear/)).toBeTruthy();
    await click("confirm-dialog-cancel");
    expect(screen.queryByTestId("confirm-dialog")).toBeNull();
    expect(rows()).toHaveLength(2);

    t.folderContents.set("/tree", ["/tree/x", "/tree/y"]);
    t.picks.push(["/tree"]);
    await click("add-folders");
    await click("confirm-dialog-confirm");
    expect(text("showing-text")).toBe("Showing 3 item(s) of 3 (folders)");
    expect(screen.queryByTestId("pager")).toBeNull();
  });

  it("asks before a trim longer than the shortest name and adds on confirm", async () => {
    const t = await start();
    t.picks.push(["/d/abc.txt", "/d/abcdef.txt"]);
    await click("add-files");
    fireEvent.change(screen.getByTestId("rule-type"), { target: { value: "trim_text" } });
    fireEvent.change(screen.getByTestId("rule-field-length"), { target: { value: "4" } });
    await click("rule-add");
    expect(screen.getByText(/shortest loaded filename \(3 characters\)/)).toBeTruthy();
    await click("confirm-dialog-confirm");
    expect(screen.getAllByTestId("applied-rule")).toHaveLength(1);
    await click("clear-list");
    expect(screen.getByTestId("rules-empty")).toBeTruthy();
    expect(systemRenamerWorkingSet.getState().hasContent).toBe(false);
  });

  it("the defaults dialog shows custom extensions only when types are chosen, and saves", async () => {
    const t = await start({ folder_load_categories: "all", folder_load_custom_extensions: "" });
    await click("file-load-settings");
    expect(screen.getByText("Folder scan defaults")).toBeTruthy();
    expect(screen.queryByTestId("folder-load-custom")).toBeNull();
    await click("folder-load-type-images");
    expect(screen.getByTestId("folder-load-type-all").getAttribute("aria-pressed")).toBe("false");
    await click("folder-load-ext-svg");
    expect((screen.getByTestId("defaults-custom-text") as HTMLInputElement).value).toBe("svg");
    await click("defaults-save");
    expect(t.fake.callsOf("save_app_settings")[0].args.settings).toMatchObject({
      folder_load_categories: "images",
      folder_load_custom_extensions: "svg",
    });
    expect(screen.queryByTestId("defaults-dialog")).toBeNull();
    expect(text("saved-note")).toBe("Saved");
  });

  it("without a catalogue the dialog has no custom extension buttons", async () => {
    const t = await start({ folder_load_categories: "images" });
    t.fake.fail("get_supported_extensions", "no catalogue");
    await act(async () => {
      render(<SystemRenamerScreen />);
    });
    await act(async () => fireEvent.click(screen.getAllByTestId("file-load-settings")[1]));
    expect(screen.getAllByTestId("folder-load-type-images")).toHaveLength(1);
    expect(screen.queryAllByTestId("folder-load-custom")).toHaveLength(0);
  });

  it("the details panel: messages, the picture, its failure, the details and the toggle", async () => {
    const t = await start();
    expect(text("details-message")).toBe("Add files to see details and preview.");
    t.fake.on("get_file_metadata", (args: Record<string, unknown>) =>
      args.path === "/p/gone.txt"
        ? Promise.reject(new Error("No such file or directory (os error 2)"))
        : { path: args.path, name: "IMG_1.JPG", directory: "/p", size_bytes: 1234567, size_formatted: "1.2 MB", extension: "JPG", created_secs: null, modified_secs: 0 },
    );
    t.picks.push(["/p/IMG_1.JPG", "/p/notes.txt", "/p/gone.txt"]);
    await click("add-files");
    expect(text("details-message")).toBe("Select a row to see details and preview.");
    await act(async () => fireEvent.click(within(rows()[0]).getByTestId("grid-cell-current")));
    expect(rows()[0].dataset.focused).toBe("true");
    const img = screen.getByTestId("details-image") as HTMLImageElement;
    expect(img.alt).toBe("IMG_1.JPG");
    expect(text("detail-size")).toBe("1.2 MB");
    expect(text("detail-created")).toBe("—");
    expect(text("detail-modified")).toBe(new Date(0).toLocaleString());
    await act(async () => fireEvent.error(img));
    expect(text("details-message")).toBe("Preview unavailable");

    await act(async () => fireEvent.click(within(rows()[1]).getByTestId("grid-cell-dir")));
    expect(text("details-message")).toBe("Select an image file for preview.");
    await act(async () => fireEvent.click(within(rows()[2]).getByTestId("grid-cell-new")));
    expect(text("detail-name")).toBe("—");
    expect(screen.queryByTestId("error-banner")).toBeNull();

    await click("details-panel-toggle");
    expect(previewPanelStore.getState().openByTab.system_renamer).toBe(false);
    expect(screen.getByTestId("details-panel-toggle").getAttribute("title")).toBe("Expand preview");
    expect(screen.queryByTestId("detail-name")).toBeNull();
  });

  it("rows follow the font size; the resize handles appear once the area is wide enough", async () => {
    areaWidth = 250;
    const t = await start({ listing_font_size: "small" });
    t.picks.push(["/a.txt"]);
    await click("add-files");
    expect((rows()[0].parentElement as HTMLElement).style.height).toBe("28px");
    expect(screen.queryByTestId("resize-current")).toBeNull();
    expect(screen.getByTestId("grid").style.minWidth).toBe("400px");
  });

  it("dragging the new name handle far right leaves the directory column at 80 px", async () => {
    await start();
    const grid = screen.getByTestId("grid");
    expect(grid.style.minWidth).toBe(`${40 + 377 + 377 + 190}px`);
    // jsdom has no PointerEvent: mouse events of the pointer names carry clientX.
    const pointer = (target: EventTarget, type: string, clientX: number) =>
      act(() => void target.dispatchEvent(new MouseEvent(type, { clientX, bubbles: true })));
    pointer(screen.getByTestId("resize-new"), "pointerdown", 500);
    pointer(window, "pointermove", 1500);
    pointer(window, "pointerup", 1500);
    pointer(window, "pointermove", 0);
    expect(grid.style.minWidth).toBe(`${40 + 377 + 487 + 80}px`);
  });

  it("a failing load shows its text in the banner", async () => {
    const t = await start();
    t.picks.push("/nowhere");
    await click("add-files-from-folders");
    expect(text("error-banner")).toBe("Not a directory");
    expect(screen.queryByTestId("load-overlay")).toBeNull();
  });

  it("+ Add folders follows the stored recursive flag whenever it changes", async () => {
    const t = await start({ folder_load_recursive: false });
    t.folderContents.set("/tree", []);
    const recursiveSent = async () => {
      t.picks.push(["/tree"]);
      await click("add-folders");
      await click("clear-list");
      return (t.fake.callsOf("scan_folders_to_index").at(-1)!.args.input as { recursive: boolean }).recursive;
    };
    expect(await recursiveSent()).toBe(false);
    await act(async () => pageSettingsStore.setState({ settings: { ...defaultAppSettings(), folder_load_recursive: true } }));
    expect(await recursiveSent()).toBe(true);
  });

  it("registers its clear callback while shown", async () => {
    const t = await start();
    t.picks.push(["/a.txt"]);
    await click("add-files");
    await act(async () => systemRenamerWorkingSet.getState().requestClear());
    expect(rows()).toHaveLength(0);
  });
});
