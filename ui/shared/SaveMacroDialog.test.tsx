import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { SaveMacroDialog, saveFailureText } from "./SaveMacroDialog";
import { call } from "./commands";
import { installFakeBridge } from "../tests/fakeBridge";

afterEach(() => vi.useRealTimers());

function show(onSave: (name: string) => unknown, extra: { placeholder?: string; saveLabel?: string } = {}) {
  const onClose = vi.fn();
  const view = render(<SaveMacroDialog title="Save as macro" open onClose={onClose} onSave={onSave} {...extra} />);
  const field = () => screen.getByTestId("save-macro-name") as HTMLInputElement;
  const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
  return { onClose, field, type, view };
}

const errorLine = () => screen.queryByTestId("save-macro-error")?.textContent ?? null;

describe("SaveMacroDialog", () => {
  it("draws nothing while closed", () => {
    const { container } = render(<SaveMacroDialog title="t" open={false} onClose={() => {}} onSave={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it("shows its parts with the defaults, and focuses the field 50 ms after opening", () => {
    vi.useFakeTimers();
    const { field } = show(() => {});
    expect(screen.getByRole("heading").textContent).toBe("Save as macro");
    expect(screen.getByLabelText("Close").textContent).toBe("✕");
    expect(screen.getByLabelText("Macro name")).toBe(field());
    expect(field().placeholder).toBe("Name");
    expect(field().getAttribute("autocomplete")).toBe("off");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["✕", "Cancel", "Save"]);
    expect(document.activeElement).not.toBe(field());
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(field());
  });

  it("saves through the bridge with the trimmed name and closes", async () => {
    const fake = installFakeBridge({ save_rule_macro: "id-1" });
    const { onClose, type } = show((name) => call("save_rule_macro", { macroId: null, name, description: "", ruleChain: [], macroKind: "rule" }), {
      placeholder: "e.g. Numbered files",
    });
    expect(screen.getByPlaceholderText("e.g. Numbered files")).toBeTruthy();
    type("  Numbered  ");
    await act(async () => fireEvent.click(screen.getByTestId("save-macro-save")));
    expect(fake.callsOf("save_rule_macro").map((c) => c.args.name)).toEqual(["Numbered"]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("refuses a blank name without calling anything", async () => {
    const onSave = vi.fn();
    const { onClose, type, field } = show(onSave);
    type("   ");
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    expect(errorLine()).toBe("Please enter a name.");
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows a failing save's text, keeps the name and stays open; Enter saves again", async () => {
    const fake = installFakeBridge().fail("save_rule_macro", "error returned from database: (code: 5) database is locked");
    const onSave = (name: string) => call("save_rule_macro", { macroId: null, name, description: "", ruleChain: [], macroKind: "rule" });
    const { onClose, type, field } = show(onSave);
    type("Mine");
    await act(async () => fireEvent.click(screen.getByTestId("save-macro-save")));
    expect(errorLine()).toBe("error returned from database: (code: 5) database is locked");
    expect(field().value).toBe("Mine");
    expect(field().disabled).toBe(false);
    fake.on("save_rule_macro", "id-2");
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    expect(fake.callsOf("save_rule_macro")).toHaveLength(2);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("reads Saving… and locks the field while saving; Cancel, ✕ and the backdrop still close", async () => {
    let finish!: () => void;
    const { onClose, type, field } = show(() => new Promise<void>((res) => (finish = res)), { saveLabel: "Keep" });
    expect(screen.getByTestId("save-macro-save").textContent).toBe("Keep");
    type("x");
    await act(async () => fireEvent.click(screen.getByTestId("save-macro-save")));
    const button = screen.getByTestId("save-macro-save") as HTMLButtonElement;
    expect([button.textContent, button.disabled, field().disabled]).toEqual(["Saving…", true, true]);
    fireEvent.click(screen.getByTestId("save-macro-cancel"));
    fireEvent.click(screen.getByTestId("save-macro-close"));
    fireEvent.click(screen.getByTestId("save-macro-dialog"));
    expect(onClose).toHaveBeenCalledTimes(3);
    await act(async () => finish());
    expect(onClose).toHaveBeenCalledTimes(4);
  });

  it("starts empty each time it opens", async () => {
    const onSave = () => Promise.reject("nope");
    const { type, view } = show(onSave);
    type("kept");
    await act(async () => fireEvent.click(screen.getByTestId("save-macro-save")));
    expect(errorLine()).toBe("nope");
    view.rerender(<SaveMacroDialog title="Save as macro" open={false} onClose={() => {}} onSave={onSave} />);
    view.rerender(<SaveMacroDialog title="Save as macro" open onClose={() => {}} onSave={onSave} />);
    expect((screen.getByTestId("save-macro-name") as HTMLInputElement).value).toBe("");
    expect(errorLine()).toBeNull();
  });

  it.each<[string, unknown, string]>([
    ["a text", "Add at least one rule before saving.", "Add at least one rule before saving."],
    ["an error", new Error("disk full"), "disk full"],
    ["a blank text", "  ", "Failed to save."],
    ["an error without a message", new Error(""), "Failed to save."],
    ["a number", 42, "42"],
  ])("a failure that is %s shows %s", (_name, reason, text) => {
    expect(saveFailureText(reason)).toBe(text);
  });
});
