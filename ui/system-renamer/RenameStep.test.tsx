import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useStore } from "zustand";
import { RenameSummary } from "../shared/RenameSummary";
import { systemRenamerWorkingSet } from "./workingSet";
import { RenameStep, TrimBanner } from "./RenameStep";
import { useRunLinks } from "./useRunLinks";
import { pathsIn } from "./fixtures";
import { NUMBERING, PREFIX, fileRow, installFakeBackEnd, runStore } from "./runFixtures";
import { unchangedRows } from "./preview";

/** Step "3" with the live preview, the progress events and the summary dialog, over one store. */
function mount(over: Parameters<typeof runStore>[0] = {}) {
  const store = runStore(over);
  const actions = store.getState();
  function Host() {
    useRunLinks(store);
    const pending = useStore(store, (s) => s.pendingSummary);
    const names = useStore(store, (s) => s.previewRows.map((r) => r.preview_name).join(","));
    return (
      <>
        <TrimBanner store={store} />
        <output data-testid="names">{names}</output>
        <RenameStep store={store} />
        {pending && <RenameSummary summary={pending.summary} onClose={(r) => void actions.closeSummary(r)} />}
      </>
    );
  }
  render(<Host />);
  return store;
}

const listed = (n: number) => {
  const rows = pathsIn("/l", n).map(fileRow);
  return { listRows: rows, previewRows: unchangedRows(rows) };
};
const button = () => screen.getByTestId("rename-button") as HTMLButtonElement;
const names = () => screen.getByTestId("names").textContent;

describe("step 3", () => {
  it("asks for a new preview when the strategy changes, and shows the new names", async () => {
    const back = installFakeBackEnd(pathsIn("/l", 2));
    const store = mount({ ...listed(2), appliedRules: [NUMBERING], collisionStrategy: "skip" });
    expect((screen.getByTestId("collision-strategy") as HTMLSelectElement).value).toBe("skip");
    expect(Array.from(screen.getByTestId("collision-strategy").querySelectorAll("option")).map((o) => o.textContent)).toEqual([
      "Increment By a Number",
      "Skip File",
    ]);
    expect(back.fake.callsOf("preview_rename_batch")).toHaveLength(0);
    expect(names()).toBe("f0000.txt,f0001.txt");
    fireEvent.change(screen.getByTestId("collision-strategy"), { target: { value: "append_number" } });
    fireEvent.change(screen.getByTestId("collision-strategy"), { target: { value: "skip" } });
    await waitFor(() => expect(names()).toBe("f0000-1.txt,f0001-2.txt"));
    expect(back.fake.callsOf("preview_rename_batch").at(-1)!.args.input).toMatchObject({ collisionStrategy: "skip" });
    expect(store.getState().previewActive).toBe(true);
  });

  it("blocks Rename with the banner while a trim warning stands, and explains an empty chain", async () => {
    installFakeBackEnd(pathsIn("/l", 1));
    const store = mount({ ...listed(1) });
    expect(button().disabled).toBe(true);
    expect(button().title).toBe("Add at least one renaming rule in step 2 before renaming.");
    act(() => store.setState({ appliedRules: [{ id: "trim_text", name: "Trim Text", parameters: { length: 40 } }], previewActive: true }));
    await waitFor(() => expect(screen.getByTestId("trim-banner").textContent).toBe(
      "Trim Text length is greater than the current name length for at least one item. Rename is disabled.",
    ));
    expect(button().disabled).toBe(true);
    expect(button().title).toBe("");
  });

  it("runs with the bar and the tabs locked, then shows the summary and reloads on OK", async () => {
    const back = installFakeBackEnd(pathsIn("/l", 3));
    let hold!: () => void;
    const waiting = new Promise<void>((res) => (hold = res));
    back.fake.on("append_history_log", async () => {
      await waiting;
      return "id";
    });
    const store = mount({ ...listed(3), appliedRules: [PREFIX("n_")], previewActive: true });
    // The working-set flag follows the run (the screen links it; here by hand).
    const unlink = store.subscribe((s) => systemRenamerWorkingSet.getState().setIsRenaming(s.runProgress !== null));
    await waitFor(() => expect(names()).toBe("n_f0000.txt,n_f0001.txt,n_f0002.txt"));
    await act(async () => fireEvent.click(button()));
    // The events arrived before the history call answers: the bar stands at 3 of 3.
    expect(back.progressSeen).toEqual([[1, 3], [2, 3], [3, 3], [3, 3]]);
    await waitFor(() => expect(screen.getByTestId("rename-progress").getAttribute("data-current")).toBe("3"));
    expect(screen.getByTestId("rename-progress-bar").style.width).toBe("100%");
    expect(systemRenamerWorkingSet.getState().isRenaming).toBe(true);
    expect(button().disabled).toBe(true);
    expect((screen.getByTestId("collision-strategy") as HTMLSelectElement).disabled).toBe(true);
    await act(async () => hold());
    expect(systemRenamerWorkingSet.getState().isRenaming).toBe(false);
    expect(screen.queryByTestId("rename-progress")).toBeNull();
    expect(screen.getByTestId("rename-summary-counts").textContent).toBe("Total: 3 | Success: 3 | Skipped: 0 | Failed: 0");
    expect(store.getState().listRows).toEqual([]);
    await act(async () => fireEvent.click(screen.getByTestId("rename-summary-ok")));
    await waitFor(() => expect(names()).toBe("n_f0000.txt,n_f0001.txt,n_f0002.txt"));
    expect(store.getState().appliedRules).toEqual([]);
    expect(screen.queryByTestId("rename-summary")).toBeNull();
    unlink();
  });
});
