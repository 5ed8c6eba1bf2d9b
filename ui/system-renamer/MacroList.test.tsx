import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useStore } from "zustand";
import type { RuleMacro } from "../shared/records";
import { installFakeBridge } from "../tests/fakeBridge";
import { MacroList } from "./MacroList";
import { deleteAllMessage } from "../shared/macroQuestions";
import { rulesOfMacro } from "./macros";
import { NUMBERING, PREFIX, fileRow, runStore } from "./runFixtures";
import type { ScreenData } from "./state";

/** A macro store on the fake bridge that behaves as the back end's: saves append, deletes remove by id. */
function fakeMacroStore(initial: RuleMacro[]) {
  const store = [...initial];
  let next = 1;
  const fake = installFakeBridge({
    get_rule_macros: ({ macroKind }: any) => store.filter((m) => !macroKind || m.macro_kind === macroKind).map((m) => structuredClone(m)),
    save_rule_macro: ({ macroId, name, description, ruleChain, macroKind }: any) => {
      const id = macroId ?? `new-${next++}`;
      store.push({ macro_id: id, name, description, rule_chain: ruleChain, macro_kind: macroKind ?? "rule" });
      return id;
    },
    delete_rule_macro: ({ macroId }: any) => {
      for (let i = store.length - 1; i >= 0; i--) if (store[i].macro_id === macroId) store.splice(i, 1);
      return null;
    },
  });
  return { store, fake };
}

const macro = (id: string, name: string, rule_chain: unknown = [PREFIX("a_")], macro_kind = "rule"): RuleMacro =>
  ({ macro_id: id, name, description: "", rule_chain, macro_kind }) as RuleMacro;

function mount(over: Partial<ScreenData> = {}, disabled = false) {
  const state = runStore(over);
  const actions = state.getState();
  function Host() {
    const macros = useStore(state, (s) => s.savedMacros);
    return <MacroList macros={macros} disabled={disabled} actions={actions} />;
  }
  render(<Host />);
  return { state, actions };
}

const names = () => screen.queryAllByTestId("macro-load").map((b) => b.textContent);
const confirmText = () => [screen.getByRole("heading", { level: 3 }).textContent, screen.getByTestId("confirm-dialog").querySelector("p")!.textContent];
const click = (el: Element) => act(async () => void fireEvent.click(el));

describe("the macro list", () => {
  it("reads the rule macros when opened, loads one into the rules and asks for a preview when rows are loaded", async () => {
    const { fake } = fakeMacroStore([macro("1", "Numbered", [NUMBERING]), macro("2", "Photos", [], "media_template")]);
    const { state, actions } = mount({ listRows: [fileRow("/a/b.txt")] });
    await act(() => actions.loadMacros());
    expect(fake.callsOf("get_rule_macros")[0].args).toEqual({ macroKind: "rule" });
    expect(names()).toEqual(["Numbered"]);
    screen.getByText("Saved macros (click to load)");
    expect(screen.getByLabelText("Delete macro Numbered").getAttribute("title")).toBe("Delete macro");
    await click(screen.getByText("Numbered"));
    expect(state.getState().appliedRules).toEqual([NUMBERING]);
    expect(state.getState().appliedRules[0].parameters).not.toBe(NUMBERING.parameters);
    expect(state.getState().previewActive).toBe(true);
  });

  it("shows only Save as macro when empty, and starts empty when the read fails", async () => {
    installFakeBridge().fail("get_rule_macros", "poisoned lock: another task failed inside");
    const { state, actions } = mount();
    await act(() => actions.loadMacros());
    expect(names()).toEqual([]);
    expect(screen.queryByText("Delete all")).toBeNull();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Save as macro"]);
    expect(state.getState().errorBanner).toBeNull();
  });

  it("deletes one macro after the question and reads the list again; Cancel only closes", async () => {
    const { fake } = fakeMacroStore([macro("1", "A"), macro("2", "B")]);
    const { state, actions } = mount({ errorBanner: "old" });
    await act(() => actions.loadMacros());
    await click(screen.getByLabelText("Delete macro B"));
    expect(confirmText()).toEqual(["Delete macro?", 'Delete macro "B"? This cannot be undone.']);
    await click(screen.getByText("Cancel"));
    expect(fake.callsOf("delete_rule_macro")).toHaveLength(0);
    await click(screen.getByLabelText("Delete macro B"));
    await click(screen.getByText("Delete"));
    expect(fake.callsOf("delete_rule_macro").map((c) => c.args)).toEqual([{ macroId: "2" }]);
    expect(names()).toEqual(["A"]);
    expect(state.getState().errorBanner).toBeNull();
    expect(screen.queryByTestId("confirm-dialog")).toBeNull();
  });

  it("deletes all macros of a fresh read at once and empties the list", async () => {
    const { fake, store } = fakeMacroStore([macro("1", "A"), macro("2", "B"), macro("3", "C")]);
    const { actions } = mount();
    await act(() => actions.loadMacros());
    await click(screen.getByText("Delete all"));
    expect(confirmText()).toEqual(["Delete all macros?", "Delete all 3 macros? This cannot be undone."]);
    store.push(macro("4", "D"));
    await click(screen.getByTestId("confirm-dialog-confirm"));
    expect(fake.callsOf("delete_rule_macro").map((c) => c.args.macroId).sort()).toEqual(["1", "2", "3", "4"]);
    expect(names()).toEqual([]);
  });

  it("puts a failing deletion's text in the banner and keeps the list shown", async () => {
    const { fake } = fakeMacroStore([macro("1", "A")]);
    const { state, actions } = mount();
    await act(() => actions.loadMacros());
    fake.fail("delete_rule_macro", "error returned from database: (code: 5) database is locked");
    await click(screen.getByText("Delete all"));
    expect(confirmText()[1]).toBe("Delete all 1 macro? This cannot be undone.");
    await click(screen.getByTestId("confirm-dialog-confirm"));
    expect(state.getState().errorBanner).toBe("error returned from database: (code: 5) database is locked");
    expect(names()).toEqual(["A"]);
    expect(screen.queryByTestId("confirm-dialog")).toBeNull();
  });

  it("saves the applied rules with their names as a new macro, also under a name in use", async () => {
    const { fake } = fakeMacroStore([macro("1", "Mine")]);
    const { actions } = mount({ appliedRules: [PREFIX("x_"), NUMBERING] });
    await act(() => actions.loadMacros());
    await click(screen.getByText("Save as macro"));
    const dialog = screen.getByTestId("save-macro-dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Save as macro");
    fireEvent.change(within(dialog).getByPlaceholderText("e.g. Numbered files"), { target: { value: " Mine " } });
    await click(within(dialog).getByText("Save"));
    expect(fake.callsOf("save_rule_macro").map((c) => c.args)).toEqual([
      { macroId: null, name: "Mine", description: "", ruleChain: [PREFIX("x_"), NUMBERING], macroKind: "rule" },
    ]);
    expect(names()).toEqual(["Mine", "Mine"]);
    expect(screen.queryByTestId("save-macro-dialog")).toBeNull();
  });

  it("refuses to save without rules, inside the dialog, which stays open", async () => {
    const { fake } = fakeMacroStore([]);
    mount();
    await click(screen.getByText("Save as macro"));
    fireEvent.change(screen.getByTestId("save-macro-name"), { target: { value: "Empty" } });
    await click(screen.getByTestId("save-macro-save"));
    expect(screen.getByTestId("save-macro-error").textContent).toBe("Add at least one rule before saving.");
    expect(fake.callsOf("save_rule_macro")).toHaveLength(0);
  });

  it("disables every button during a run", async () => {
    fakeMacroStore([macro("1", "A")]);
    const { actions } = mount({}, true);
    await act(() => actions.loadMacros());
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe("macro chains and texts", () => {
  it.each<[string, unknown, unknown]>([
    ["a list of rules is copied", [PREFIX("a")], [PREFIX("a")]],
    ["an entry without parameters gets an empty set", [{ id: "title_case", name: "Title Case" }], [{ id: "title_case", name: "Title Case", parameters: {} }]],
    ["an object is no chain", { id: "prefix" }, null],
    ["a text is no chain", "[]", null],
  ])("%s", (_name, chain, rules) => {
    expect(rulesOfMacro({ rule_chain: chain as any })).toEqual(rules);
  });

  it("loading a macro without rows leaves the preview off; a chain that is no list changes nothing", () => {
    installFakeBridge();
    const { state, actions } = mount({ appliedRules: [NUMBERING] });
    actions.pickMacro(macro("1", "A", [PREFIX("a")]));
    expect([state.getState().appliedRules, state.getState().previewActive]).toEqual([[PREFIX("a")], false]);
    actions.pickMacro(macro("2", "B", { not: "a list" }));
    expect(state.getState().appliedRules).toEqual([PREFIX("a")]);
  });

  it.each([
    [0, "Delete all 0 macros? This cannot be undone."],
    [1, "Delete all 1 macro? This cannot be undone."],
    [3, "Delete all 3 macros? This cannot be undone."],
  ])("%i macros are named in the question", (n, text) => {
    expect(deleteAllMessage(n)).toBe(text);
  });
});
