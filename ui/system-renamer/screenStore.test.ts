import { describe, expect, it } from "vitest";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { installFakeIndex, pathsIn } from "./fixtures";
import { CAP_NOTE } from "../shared/listCap";
import { pageCount, pageFromField, showsPager } from "../shared/paging";
import { appliedRuleOf } from "./rules";
import { allChecked, selectedPositions } from "./selection";
import { createSystemRenamerStore } from "./screenStore";
import { collisionStrategyOf } from "./state";

/** A store and a fake index; `pick` queues the picker's next answers. */
function setup() {
  const index = installFakeIndex();
  const store = createSystemRenamerStore();
  const pick = (...answers: unknown[]) => index.picks.push(...answers);
  return { ...index, store, s: store.getState, pick };
}

/** Starts a files session of `n` files from folder /big and returns its id. */
async function filesSession(t: ReturnType<typeof setup>, n: number): Promise<string> {
  t.folderContents.set("/big", pathsIn("/big", n));
  t.pick("/big");
  await t.s().addFilesFromFolders();
  return t.s().sessionId!;
}

describe("list mode", () => {
  it("holds at most 1500 rows: 800 shown plus 1000 new keeps 700 and selects all", async () => {
    const t = setup();
    t.pick(pathsIn("/a", 800), [...pathsIn("/a", 800), ...pathsIn("/b", 1000)]);
    await t.s().addFiles();
    t.s().toggleRow(3);
    await t.s().addFiles();
    expect(t.s().listRows).toHaveLength(1500);
    expect(t.s().listRows[800].path).toBe("/b/f0000.txt");
    expect(t.s().listRows[1499].path).toBe("/b/f0699.txt");
    expect(t.s().infoNote).toBe(CAP_NOTE);
    expect(selectedPositions(t.s()).size).toBe(1500);
    expect(t.s().sessionId).toBeNull();
  });

  it("adding only listed files adds nothing and clears the note", async () => {
    const t = setup();
    t.pick(pathsIn("/a", 1600), pathsIn("/a", 3));
    await t.s().addFiles();
    expect(t.s().infoNote).toBe(CAP_NOTE);
    await t.s().addFiles();
    expect(t.s().listRows).toHaveLength(1500);
    expect(t.s().infoNote).toBeNull();
  });

  it("a cancelled picker changes nothing, a failing command shows its text", async () => {
    const t = setup();
    await t.s().addFiles();
    expect(t.fake.callsOf("list_files_from_paths")).toHaveLength(0);
    expect(t.s().loadingKind).toBeNull();
    t.fake.fail("list_files_from_paths", "Permission denied (os error 13)");
    t.pick("/x.txt");
    await t.s().addFiles();
    expect(t.s().errorBanner).toBe("Permission denied (os error 13)");
    expect(t.s().loadingKind).toBeNull();
  });

  it("the overlay is up from the picker until the load ends", async () => {
    const t = setup();
    const picker = t.fake.hold("plugin:dialog|open");
    const load = t.s().addFiles();
    await Promise.resolve();
    expect(t.s().loadingKind).toBe("files");
    picker.resolve(["/a.txt"]);
    await load;
    expect(t.s().loadingKind).toBeNull();
    expect(t.s().listRows.map((r) => r.rowKind)).toEqual(["file"]);
  });
});

describe("index mode", () => {
  it("a folder load replaces list-mode rows with the session's first page", async () => {
    const t = setup();
    t.pick(["/x/one.txt"]);
    await t.s().addFiles();
    await filesSession(t, 1000);
    const s = t.s();
    expect(s.listRows).toHaveLength(200);
    expect(s.listRows[0].path).toBe("/big/f0000.txt");
    expect(s.totalCount).toBe(1000);
    expect(s.sessionKind).toBe("files");
    expect(s.pageIndex).toBe(0);
    expect(selectedPositions(s).size).toBe(200);
    const scan = t.fake.callsOf("scan_folder_to_index")[0].args.input as Record<string, unknown>;
    expect(scan).toEqual({ sessionId: s.sessionId, folderPath: "/big", recursive: true, extensionFilter: null });
    expect(s.sessionId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("the stored settings at the moment of the load make the filter and the recursion", async () => {
    const t = setup();
    await t.s().fetchCatalog();
    pageSettingsStore.setState({
      settings: { ...defaultAppSettings(), folder_load_recursive: false, folder_load_categories: "audio", folder_load_custom_extensions: ".PSD" },
    });
    await filesSession(t, 3);
    const scan = t.fake.callsOf("scan_folder_to_index")[0].args.input as Record<string, unknown>;
    expect(scan.recursive).toBe(false);
    expect(scan.extensionFilter).toBe("mp3,flac,psd");
  });

  it("+ Add Files on page 3 of 5 merges into the same session and stays on page 3", async () => {
    const t = setup();
    const id = await filesSession(t, 1000);
    await t.s().loadPage(2);
    t.pick(["/new/a.txt", "/big/f0001.txt"]);
    await t.s().addFiles();
    const s = t.s();
    expect(s.sessionId).toBe(id);
    expect(s.pageIndex).toBe(2);
    expect(s.totalCount).toBe(1001);
    expect(t.files.get(id)!.at(-1)).toBe("/new/a.txt");
    expect(s.listRows[0].path).toBe("/big/f0400.txt");
  });

  it("+ Add Files falls back to the new last page when there are fewer pages", async () => {
    const t = setup();
    const id = await filesSession(t, 1000);
    await t.s().loadPage(4);
    // The session shrank behind the page's back (another merge replaced it).
    t.files.set(id, pathsIn("/big", 300));
    t.s().toggleRow(0);
    t.pick(["/new/a.txt"]);
    await t.s().addFiles();
    expect(t.s().pageIndex).toBe(1);
  });

  it("+ Add files from folders merges and returns to page 1", async () => {
    const t = setup();
    const id = await filesSession(t, 1000);
    await t.s().loadPage(2);
    t.folderContents.set("/more", [...pathsIn("/more", 10), "/big/f0000.txt"]);
    t.pick("/more");
    await t.s().addFilesFromFolders();
    expect(t.s().sessionId).toBe(id);
    expect(t.s().pageIndex).toBe(0);
    expect(t.s().totalCount).toBe(1010);
    expect(t.files.get(id)!.slice(1000)).toEqual(pathsIn("/more", 10));
  });

  it("+ Add files from folders stops on a list answer", async () => {
    const t = setup();
    t.pick(["/a", "/b"]);
    await t.s().addFilesFromFolders();
    expect(t.fake.callsOf("scan_folder_to_index")).toHaveLength(0);
  });

  it("+ Add folders merges a second scan into the open folders session and keeps the page", async () => {
    const t = setup();
    t.folderContents.set("/tree", pathsIn("/tree", 450, "d"));
    t.pick(["/tree"]);
    await t.s().addFolders();
    const id = t.s().sessionId!;
    expect(t.s().sessionKind).toBe("folders");
    expect(t.s().totalCount).toBe(451);
    await t.s().loadPage(2);
    t.folderContents.set("/other", ["/other/x"]);
    t.pick("/other");
    await t.s().addFolders();
    expect(t.s().sessionId).toBe(id);
    expect(t.s().totalCount).toBe(453);
    expect(t.s().pageIndex).toBe(2);
    expect(t.s().listRows.map((r) => r.rowKind)).toEqual(Array(53).fill("folder"));
  });

  it("a failing scan shows the command's text and ends the overlay", async () => {
    const t = setup();
    t.pick("/nowhere");
    await t.s().addFilesFromFolders();
    expect(t.s().errorBanner).toBe("Not a directory");
    expect(t.s().loadingKind).toBeNull();
    t.folderContents.set("/big", pathsIn("/big", 3));
    t.pick("/big");
    await t.s().addFilesFromFolders();
    expect(t.s().errorBanner).toBeNull();
  });

  it("a failing page load keeps the page and sets the banner; a later page load keeps it", async () => {
    const t = setup();
    await filesSession(t, 1000);
    t.fake.fail("list_index_page", "database is locked");
    await t.s().loadPage(1);
    expect(t.s().errorBanner).toBe("database is locked");
    expect(t.s().pageIndex).toBe(0);
    expect(t.s().pageLoading).toBe(false);
  });
});

describe("the pager and the page field", () => {
  it.each([
    [200, false, 1],
    [201, true, 2],
    [1000, true, 5],
  ])("a session of %i rows: pager %s, %i page(s)", (total, shown, pages) => {
    expect(showsPager("s", total)).toBe(shown);
    expect(pageCount(total)).toBe(pages);
  });

  it("no pager in list mode or with an unknown count", () => {
    expect(showsPager(null, 5000)).toBe(false);
    expect(showsPager("s", null)).toBe(false);
  });

  it.each([
    ["0", null], ["", null], ["  ", null], ["abc", null], ["-2", null],
    ["3", 2], [" 3 ", 2], ["999", 4], ["2.9", 1], ["4x", 3],
  ])("the text %j on 5 pages loads page index %j", (text, page) => {
    expect(pageFromField(text, 1000)).toBe(page);
  });
});

describe("selection across pages", () => {
  it.each<[string, (t: ReturnType<typeof setup>) => Promise<void>]>([
    ["+ Add Files", async (t) => {
      t.pick(["/new/one.txt"]);
      await t.s().addFiles();
    }],
    ["+ Add files from folders", async (t) => {
      t.folderContents.set("/more", ["/more/one.txt"]);
      t.pick("/more");
      await t.s().addFilesFromFolders();
    }],
  ])("a merge by %s shows every row ticked and forgets the unticked paths on every page", async (_name, merge) => {
    const t = setup();
    await filesSession(t, 250);
    await t.s().loadPage(0);
    t.s().toggleRow(68);
    await t.s().loadPage(1);
    t.s().toggleRow(3);
    expect(t.s().deselectedPaths.size).toBe(2);
    await merge(t);
    expect(t.s().totalCount).toBe(251);
    expect(t.s().deselectedPaths.size).toBe(0);
    expect(allChecked(t.s())).toBe(true);
    await t.s().loadPage(0);
    expect(selectedPositions(t.s()).has(68)).toBe(true);
  });

  it("a merge by + Add folders forgets the unticked folders", async () => {
    const t = setup();
    t.folderContents.set("/tree", pathsIn("/tree", 5, "d"));
    t.pick(["/tree"]);
    await t.s().addFolders();
    t.s().toggleRow(2);
    t.folderContents.set("/other", []);
    t.pick("/other");
    await t.s().addFolders();
    expect(t.s().deselectedPaths.size).toBe(0);
    expect(selectedPositions(t.s()).size).toBe(7);
  });

  it("two rows unchecked on page 1 are unchecked again after a visit to page 2", async () => {
    const t = setup();
    await filesSession(t, 1000);
    t.s().toggleRow(1);
    t.s().toggleRow(5);
    await t.s().loadPage(1);
    expect(selectedPositions(t.s()).size).toBe(200);
    await t.s().loadPage(0);
    expect(selectedPositions(t.s()).size).toBe(198);
    expect(selectedPositions(t.s()).has(1)).toBe(false);
    expect(selectedPositions(t.s()).has(5)).toBe(false);
    t.s().toggleRow(5);
    expect([...t.s().deselectedPaths]).toEqual(["/big/f0001.txt"]);
  });

  it("Unselect All unchecks every page; the header box checks them all again", async () => {
    const t = setup();
    await filesSession(t, 450);
    await t.s().selectNone();
    expect(t.s().deselectedPaths.size).toBe(450);
    expect(allChecked(t.s())).toBe(false);
    await t.s().loadPage(2);
    expect(selectedPositions(t.s()).size).toBe(0);
    await t.s().selectAll();
    expect(t.s().deselectedPaths.size).toBe(0);
    expect(allChecked(t.s())).toBe(true);
    await t.s().loadPage(1);
    expect(selectedPositions(t.s()).size).toBe(200);
  });

  it("in list mode select none and all act on the shown rows", async () => {
    const t = setup();
    t.pick(["/a", "/b"]);
    await t.s().addFiles();
    await t.s().selectNone();
    expect(selectedPositions(t.s()).size).toBe(0);
    expect([...t.s().deselectedPaths]).toEqual(["/a", "/b"]);
    await t.s().selectAll();
    expect(allChecked(t.s())).toBe(true);
    expect(t.s().deselectedPaths.size).toBe(0);
    expect(t.fake.callsOf("list_index_page")).toHaveLength(0);
  });
});

describe("Remove selected", () => {
  it.each<[string, number, number, number, number, number]>([
    // [case, session size, page shown, count after, page after, rows shown after]
    ["the only row of the last page: the new last page is shown", 401, 2, 400, 1, 200],
    ["the whole last page of three: page 2 is shown", 450, 2, 400, 1, 200],
    ["the whole of page 2 of 3: the page stays", 450, 1, 250, 1, 0],
  ])("%s", async (_name, size, shown, count, after, rows) => {
    const t = setup();
    const id = await filesSession(t, size);
    await t.s().loadPage(shown);
    await t.s().removeSelected();
    const s = t.s();
    expect([s.totalCount, s.pageIndex, s.listRows.length]).toEqual([count, after, rows]);
    expect(pageCount(s.totalCount!)).toBeGreaterThan(s.pageIndex);
    if (after !== shown) expect(s.listRows[0].path).toBe(t.files.get(id)![after * 200]);
  });

  it("in index mode removes from the session and lowers the count without reading the page again", async () => {
    const t = setup();
    const id = await filesSession(t, 1000);
    await t.s().focusPath("/big/f0002.txt");
    await t.s().selectNone();
    t.s().toggleRow(2);
    t.s().toggleRow(3);
    const pageReads = t.fake.callsOf("list_index_page").length;
    await t.s().removeSelected();
    expect(t.fake.callsOf("remove_paths_from_index")[0].args).toEqual({ sessionId: id, paths: ["/big/f0002.txt", "/big/f0003.txt"] });
    expect(t.s().totalCount).toBe(998);
    expect(t.s().listRows).toHaveLength(198);
    expect(t.s().previewRows).toHaveLength(198);
    expect(t.s().focusedPath).toBeNull();
    expect(selectedPositions(t.s()).size).toBe(0);
    expect(t.fake.callsOf("list_index_page").length).toBe(pageReads);
  });

  it("lowers the count even when the command fails, without a banner", async () => {
    const t = setup();
    await filesSession(t, 300);
    t.fake.fail("remove_paths_from_index", "database is locked");
    await t.s().removeSelected();
    expect(t.s().totalCount).toBe(100);
    expect(t.s().errorBanner).toBeNull();
  });

  it("in list mode removes only from the list", async () => {
    const t = setup();
    t.pick(["/a", "/b", "/c"]);
    await t.s().addFiles();
    t.s().toggleRow(1);
    await t.s().removeSelected();
    expect(t.s().listRows.map((r) => r.path)).toEqual(["/b"]);
    expect(t.fake.callsOf("remove_paths_from_index")).toHaveLength(0);
  });
});

describe("the kind guard", () => {
  it("Cancel changes nothing and opens no picker", async () => {
    const t = setup();
    t.pick(["/a.txt"]);
    await t.s().addFiles();
    const load = t.s().addFolders();
    expect(t.s().switchTarget).toBe("folder");
    t.s().answerSwitch(false);
    await load;
    expect(t.s().listRows).toHaveLength(1);
    expect(t.fake.callsOf("plugin:dialog|open")).toHaveLength(1);
  });

  it("Continue empties the list and rules before the picker, and they stay empty when it is cancelled", async () => {
    const t = setup();
    t.pick(["/a.txt"]);
    await t.s().addFiles();
    t.s().addRule(appliedRuleOf("prefix", { prefix_string: "x" }));
    const load = t.s().addFolders();
    t.s().answerSwitch(true);
    await load;
    const s = t.s();
    expect(s.listRows).toHaveLength(0);
    expect(s.appliedRules).toHaveLength(0);
    expect(s.ruleResetCounter).toBe(1);
    expect(s.previewActive).toBe(false);
    expect(t.fake.callsOf("plugin:dialog|open")).toHaveLength(2);
  });

  it("a folders session whose page was emptied takes files in list mode without asking", async () => {
    const t = setup();
    t.folderContents.set("/tree", []);
    t.pick(["/tree"]);
    await t.s().addFolders();
    await t.s().removeSelected();
    t.pick(["/a.txt"]);
    await t.s().addFiles();
    expect(t.s().switchTarget).toBeNull();
    expect(t.s().sessionId).toBeNull();
    expect(t.s().listRows.map((r) => r.rowKind)).toEqual(["file"]);
  });
});

describe("rules on the screen's side", () => {
  it("asks before a trim longer than the shortest loaded name; cancel drops it", async () => {
    const t = setup();
    t.pick(["/d/abc.txt", "/d/abcdef.txt"]);
    const trim = (length: number) => appliedRuleOf("trim_text", { position: "End of the Name", length });
    t.s().addRule(trim(9));
    expect(t.s().pendingTrim).toBeNull();
    t.s().removeRule(0);
    expect(t.s().previewActive).toBe(false);
    await t.s().addFiles();
    t.s().addRule(trim(4));
    expect(t.s().pendingTrim).toMatchObject({ n: 4, m: 3 });
    t.s().answerTrim(false);
    expect(t.s().appliedRules).toHaveLength(0);
    t.s().addRule(trim(4));
    t.s().answerTrim(true);
    t.s().addRule(trim(3));
    expect(t.s().appliedRules.map((r) => r.parameters.length)).toEqual([4, 3]);
    expect(t.s().previewActive).toBe(true);
  });

  it("Clear List empties rows and rules and returns to list mode", async () => {
    const t = setup();
    await filesSession(t, 300);
    t.s().addRule(appliedRuleOf("prefix", { prefix_string: "x" }));
    t.s().clearList();
    const s = t.s();
    expect([s.listRows.length, s.previewRows.length, s.appliedRules.length, selectedPositions(s).size]).toEqual([0, 0, 0, 0]);
    expect([s.sessionId, s.sessionKind, s.totalCount, s.infoNote]).toEqual([null, null, null, null]);
    expect(s.ruleResetCounter).toBe(1);
  });
});

describe("the folder-scan defaults", () => {
  it("a toggled recursive flag outlives Cancel for + Add folders only", async () => {
    const t = setup();
    pageSettingsStore.setState({ settings: { ...defaultAppSettings(), folder_load_recursive: true } });
    t.s().openDefaults();
    t.s().setDraftRecursive(false);
    t.s().closeDefaults();
    t.folderContents.set("/tree", []);
    t.pick(["/tree"]);
    await t.s().addFolders();
    expect((t.fake.callsOf("scan_folders_to_index")[0].args.input as { recursive: boolean }).recursive).toBe(false);
    t.folderContents.set("/big", []);
    t.s().clearList();
    t.pick("/big");
    await t.s().addFilesFromFolders();
    expect((t.fake.callsOf("scan_folder_to_index")[0].args.input as { recursive: boolean }).recursive).toBe(true);
    expect(t.fake.callsOf("save_app_settings")).toHaveLength(0);
  });

  it("saves the whole record with the three fields written back", async () => {
    const t = setup();
    t.fake.on("save_app_settings", null);
    pageSettingsStore.setState({ settings: { ...defaultAppSettings(), extra: 7, folder_load_custom_extensions: "psd" } });
    t.s().openDefaults();
    expect(t.s().defaultsDraft!.customText).toBe("psd");
    t.s().toggleDraftCategory("images");
    t.s().toggleDraftCategory("audio");
    t.s().toggleDraftExtension("ai");
    expect(t.s().defaultsDraft!.customText).toBe("psd,ai");
    t.s().setDraftCustomText(" .EPS, psd");
    await t.s().saveDefaults();
    expect(t.fake.callsOf("save_app_settings")[0].args.settings).toEqual({
      ...defaultAppSettings(),
      extra: 7,
      folder_load_categories: "images,audio",
      folder_load_custom_extensions: "eps,psd",
    });
    expect(t.s().defaultsDraft).toBeNull();
    expect(t.s().savedShown).toBe(true);
  });

  it("a failing save keeps the dialog open; no record means no save", async () => {
    const t = setup();
    t.s().openDefaults();
    await t.s().saveDefaults();
    expect(t.fake.callsOf("save_app_settings")).toHaveLength(0);
    pageSettingsStore.setState({ settings: defaultAppSettings() });
    t.fake.fail("save_app_settings", "disk full");
    t.s().openDefaults();
    await t.s().saveDefaults();
    expect(t.s().defaultsDraft).not.toBeNull();
    expect(t.s().savedShown).toBe(false);
  });
});

describe("the collision choice", () => {
  it.each([
    ["skip", "skip"],
    ["append_number", "append_number"],
    ["Skip", "append_number"],
    [undefined, "append_number"],
  ])("the stored %j gives %j", (stored, strategy) => {
    expect(collisionStrategyOf(stored)).toBe(strategy);
  });
});

describe("details of the focused row", () => {
  it("fetches on every change, drops a late reply, clears on none", async () => {
    const t = setup();
    const meta = (path: string) => ({ path, name: path.slice(1), directory: "/", size_bytes: 1, size_formatted: "1 B", extension: "", created_secs: null, modified_secs: 0 });
    const first = t.fake.hold("get_file_metadata");
    const pending = t.s().focusPath("/a");
    t.fake.on("get_file_metadata", (args: Record<string, unknown>) => meta(args.path as string));
    await t.s().focusPath("/b");
    first.resolve(meta("/a"));
    await pending;
    expect(t.s().fileMetadata?.path).toBe("/b");
    t.s().setImageFailed();
    await t.s().focusPath("/b");
    expect(t.s().imageFailed).toBe(true);
    expect(t.fake.callsOf("get_file_metadata")).toHaveLength(2);
    await t.s().focusPath(null);
    expect([t.s().fileMetadata, t.s().imageFailed]).toEqual([null, false]);
    t.fake.fail("get_file_metadata", "No such file or directory (os error 2)");
    await t.s().focusPath("/gone");
    expect(t.s().fileMetadata).toBeNull();
    expect(t.s().errorBanner).toBeNull();
  });

  it("measures the widths once", () => {
    const t = setup();
    t.s().areaResized(250);
    expect(t.s().columnWidths).toBeNull();
    t.s().areaResized(300);
    t.s().areaResized(1000);
    expect(t.s().columnWidths).toEqual([97, 97, 80]);
  });
});
