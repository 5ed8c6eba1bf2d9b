// The screen's run road on the fake back end: rules added in the builder,
// the new names in the grid, a row unchecked, Rename, the summary, the
// reload; and the locks while a run is going.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import { systemRenamerWorkingSet } from "./workingSet";
import { SystemRenamerScreen } from "./SystemRenamerScreen";
import { pathsIn } from "./fixtures";
import { installFakeBackEnd } from "./runFixtures";

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0, y: 0, top: 0, left: 0, right: 1000, bottom: 2000, width: 1000, height: 2000, toJSON: () => ({}),
  });
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => 1000);
});
afterEach(() => vi.restoreAllMocks());

async function start(paths: string[]) {
  const back = installFakeBackEnd(paths);
  pageSettingsStore.setState({ settings: defaultAppSettings() });
  await act(async () => void render(<SystemRenamerScreen />));
  return back;
}

const click = (el: Element) => act(async () => void fireEvent.click(el));
const byId = (id: string) => screen.getByTestId(id);
const newNames = () => screen.queryAllByTestId("grid-cell-new").map((c) => c.textContent);

async function addRule(type: string, field?: [string, string]) {
  await act(async () => void fireEvent.change(byId("rule-type"), { target: { value: type } }));
  if (field) await act(async () => void fireEvent.change(byId(`rule-field-${field[0]}`), { target: { value: field[1] } }));
  await click(byId("rule-add"));
}

describe("the run road of the screen", () => {
  it("takes its collision choice from the stored default, and again when that changes", async () => {
    await start([]);
    const list = () => byId("collision-strategy") as HTMLSelectElement;
    expect(list().value).toBe("append_number");
    await act(async () => pageSettingsStore.setState({ settings: { ...defaultAppSettings(), conflict_resolution_default: "skip" } }));
    expect(list().value).toBe("skip");
    expect(Array.from(list().options).map((o) => o.textContent)).toEqual(["Increment By a Number", "Skip File"]);
  });

  it("list mode: previews the checked rows, renames them, records history and reloads them at the top", async () => {
    const paths = pathsIn("/l", 4);
    const back = await start(paths);
    expect(back.fake.callsOf("get_rule_macros")[0].args).toEqual({ macroKind: "rule" });
    back.picks.push(paths);
    await click(byId("add-files"));
    expect(newNames()).toEqual(["f0000.txt", "f0001.txt", "f0002.txt", "f0003.txt"]);
    expect((byId("rename-button") as HTMLButtonElement).disabled).toBe(true);

    await addRule("prefix", ["prefix_string", "x_"]);
    await addRule("numbering");
    expect(newNames()).toEqual(["x_f0000-1.txt", "x_f0001-2.txt", "x_f0002-3.txt", "x_f0003-4.txt"]);
    await click(screen.getAllByTestId("grid-row-check")[1]);
    expect(newNames()).toEqual(["x_f0000-1.txt", "f0001.txt", "x_f0002-2.txt", "x_f0003-3.txt"]);

    await click(byId("rename-button"));
    expect(byId("rename-summary-counts").textContent).toBe("Total: 3 | Success: 3 | Skipped: 0 | Failed: 0");
    expect(back.history.map((h) => [h.operationType, h.summary!.successCount])).toEqual([["rename", 3]]);
    expect([...back.files].sort()).toEqual(["/l/f0001.txt", "/l/x_f0000-1.txt", "/l/x_f0002-2.txt", "/l/x_f0003-3.txt"]);
    expect(byId("showing-text").textContent).toBe("Showing 1 item(s)");

    await click(byId("rename-summary-ok"));
    expect(screen.queryByTestId("rename-summary")).toBeNull();
    expect(screen.queryAllByTestId("grid-cell-current").map((c) => c.textContent)).toEqual([
      "x_f0000-1.txt",
      "x_f0002-2.txt",
      "x_f0003-3.txt",
      "f0001.txt",
    ]);
    expect(screen.queryAllByTestId("applied-rule")).toHaveLength(0);
    expect(newNames()).toEqual(["x_f0000-1.txt", "x_f0002-2.txt", "x_f0003-3.txt", "f0001.txt"]);
  }, 20_000);

  it("list mode with a prefix holding a slash: current names, then the banner on Rename and no run", async () => {
    const paths = pathsIn("/l", 2);
    const back = await start(paths);
    back.picks.push(paths);
    await click(byId("add-files"));
    await addRule("prefix", ["prefix_string", "a/b"]);
    expect(newNames()).toEqual(["f0000.txt", "f0001.txt"]);
    expect(screen.queryByTestId("error-banner")).toBeNull();
    await click(byId("rename-button"));
    expect(byId("error-banner").textContent).toBe("Prefix contains illegal characters");
    expect(back.fake.callsOf("execute_rename_batch")).toHaveLength(0);
    expect(back.history).toEqual([]);
    expect(screen.queryByTestId("rename-summary")).toBeNull();
    expect([...back.files].sort()).toEqual(paths);
  });

  it("a name holding a backslash is one file in its own folder, in the grid and the summary", async () => {
    const path = "/d/a\\b.txt";
    const back = await start([path]);
    back.picks.push([path]);
    await click(byId("add-files"));
    expect(screen.getByTestId("grid-cell-current").textContent).toBe("a\\b.txt");
    expect(screen.getByTestId("grid-cell-dir").textContent).toBe("/d");
    await addRule("prefix", ["prefix_string", "x_"]);
    expect(screen.getByTestId("grid-cell-new").textContent).toBe("x_a\\b.txt");
    await click(byId("rename-button"));
    expect(byId("rename-summary-samples").textContent).toBe("Sample renamed paths (first 1): x_a\\b.txt");
    expect([...back.files]).toEqual(["/d/x_a\\b.txt"]);
  });

  it("index mode: numbers page 3 from 401, locks the screen during the run, and refuses a prefix with a slash", async () => {
    const paths = pathsIn("/big", 450);
    const back = await start(paths);
    back.fake.on("scan_folder_to_index", ({ input }: any) => {
      back.sessions.set(input.sessionId, paths);
      return { sessionId: input.sessionId, totalFiles: paths.length };
    });
    back.picks.push("/big");
    await click(byId("add-files-from-folders"));
    await click(byId("pager-last"));
    expect(byId("page-text").textContent).toBe("Page 3 of 3");
    await addRule("numbering");
    expect(back.fake.callsOf("preview_index_session").at(-1)!.args.input).toMatchObject({ excludedPaths: [] });
    expect(newNames()[0]).toBe("f0400-401.txt");

    await addRule("prefix", ["prefix_string", "a/b"]);
    expect(newNames()[0]).toBe("f0400.txt");
    expect(screen.queryByTestId("error-banner")).toBeNull();
    await click(byId("rename-button"));
    expect(byId("error-banner").textContent).toBe("Prefix contains illegal characters");
    expect(back.fake.callsOf("execute_rename_batch")).toHaveLength(0);

    await click(screen.getAllByTestId("applied-rule-remove")[1]);
    let seen: boolean[] = [];
    back.onProgress = (current) => {
      if (current !== 1) return;
      const disabled = (id: string) => (byId(id) as HTMLButtonElement).disabled;
      seen = [
        systemRenamerWorkingSet.getState().isRenaming,
        disabled("add-files"),
        disabled("pager-first"),
        disabled("collision-strategy"),
        disabled("save-as-macro"),
        disabled("rename-button"),
        byId("rules-area").getAttribute("aria-disabled") === "true",
      ];
    };
    await click(byId("rename-button"));
    expect(seen).toEqual([true, true, true, true, true, true, true]);
    expect(screen.queryByTestId("error-banner")).toBeNull();
    expect(back.fake.callsOf("execute_rename_batch")[0].args.items).toHaveLength(450);
    expect(byId("rename-summary-counts").textContent).toBe("Total: 450 | Success: 450 | Skipped: 0 | Failed: 0");
    expect(systemRenamerWorkingSet.getState().isRenaming).toBe(false);

    fireEvent.click(byId("rename-summary-reload"));
    await click(byId("rename-summary-ok"));
    expect(byId("showing-text").textContent).toBe("Showing 0 item(s)");
    expect(screen.queryAllByTestId("applied-rule")).toHaveLength(0);
  }, 20_000);

  it("index mode: every page shows the run's names, an unticked row and a file outside the session holding theirs", async () => {
    const paths = pathsIn("/big", 450);
    // Outside the session: the name the second row will be given.
    const back = await start([...paths, "/big/f0001-1.txt"]);
    back.fake.on("scan_folder_to_index", ({ input }: any) => {
      back.sessions.set(input.sessionId, paths);
      return { sessionId: input.sessionId, totalFiles: paths.length };
    });
    back.picks.push("/big");
    await click(byId("add-files-from-folders"));
    await addRule("numbering");
    await click(screen.getAllByTestId("grid-row-check")[0]);
    // The preview's names at once, then those placed on disk.
    await waitFor(() => expect(newNames().slice(0, 3)).toEqual(["f0000.txt", "f0001-1_1.txt", "f0002-2.txt"]));
    const previews = back.fake.callsOf("preview_index_session").length;
    await click(byId("pager-last"));
    expect(newNames()[0]).toBe("f0400-400.txt");
    await click(byId("pager-first"));
    expect(newNames().slice(0, 2)).toEqual(["f0000.txt", "f0001-1_1.txt"]);
    expect(back.fake.callsOf("preview_index_session")).toHaveLength(previews);
    expect(back.fake.callsOf("preview_rename_batch")).toHaveLength(0);

    await click(byId("rename-button"));
    expect(byId("rename-summary-counts").textContent).toBe("Total: 449 | Success: 449 | Skipped: 0 | Failed: 0");
    expect(byId("rename-summary-numbered").textContent).toBe("Numbered: 1 file, its name was taken.");
    for (const file of ["/big/f0000.txt", "/big/f0001-1.txt", "/big/f0001-1_1.txt", "/big/f0002-2.txt", "/big/f0400-400.txt"])
      expect(back.files.has(file)).toBe(true);
  }, 20_000);
});
