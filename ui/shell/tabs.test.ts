import { describe, expect, it } from "vitest";
import { appTabs } from "../screens";
import { decideSwitch, guardSnapshot, legacyDefaultTabs, mapDefaultTab, screenFor } from "./tabs";
import { dragActionFor } from "./dragRegion";
import { SystemRenamerScreen } from "../system-renamer/SystemRenamerScreen";
import { MusicFixerScreen } from "../music-fixer/MusicFixerScreen";
import { systemRenamerWorkingSet } from "../system-renamer/workingSet";
import { mediaRenamerWorkingSet } from "../media-renamer/workingSet";

const idle = { systemHasContent: false, systemIsRenaming: false, mediaHasContent: false };

/** Puts the two working sets in the given state. */
function setWorkingSets(sets: typeof idle) {
  systemRenamerWorkingSet.setState({ hasContent: sets.systemHasContent, isRenaming: sets.systemIsRenaming });
  mediaRenamerWorkingSet.setState({ hasContent: sets.mediaHasContent });
}

describe("tab rules", () => {
  it("lists the three tabs in title-bar order and the five legacy values", () => {
    expect(appTabs.map((t) => [t.id, t.label])).toEqual([
      ["system_renamer", "System Renamer"],
      ["media_renamer", "Media Renamer"],
      ["music_fixer", "Music Fixer"],
    ]);
    expect(legacyDefaultTabs).toEqual(["move", "copy", "move_copy", "extensions", "organizer"]);
  });

  it.each([
    [null, null],
    ["", null],
    [42, null],
    ["organizer", { tab: "system_renamer", saveBack: true }],
    ["music_fixer", { tab: "music_fixer", saveBack: false }],
    ["bogus", { tab: "bogus", saveBack: false }],
  ])("maps the stored default tab %j to %j", (value, expected) => {
    expect(mapDefaultTab(value)).toEqual(expected);
  });

  it("mounts the first screen for a value naming no tab", () => {
    expect(screenFor("bogus")).toBe(SystemRenamerScreen);
    expect(screenFor("music_fixer")).toBe(MusicFixerScreen);
  });

  it.each([
    ["the active tab", "system_renamer", "system_renamer", { ...idle, systemHasContent: true }, { kind: "stay" }],
    ["any tab during a run", "media_renamer", "music_fixer", { ...idle, systemIsRenaming: true }, { kind: "stay" }],
    ["leaving SR with rows", "system_renamer", "music_fixer", { ...idle, systemHasContent: true }, { kind: "ask", from: "system_renamer", to: "music_fixer" }],
    ["leaving MR with rows", "media_renamer", "system_renamer", { ...idle, mediaHasContent: true }, { kind: "ask", from: "media_renamer", to: "system_renamer" }],
    ["leaving SR while only MR has rows", "system_renamer", "media_renamer", { ...idle, mediaHasContent: true }, { kind: "switch", to: "media_renamer" }],
    ["leaving the Music Fixer", "music_fixer", "media_renamer", { systemHasContent: true, systemIsRenaming: false, mediaHasContent: true }, { kind: "switch", to: "media_renamer" }],
    ["leaving an unknown tab", "bogus", "system_renamer", { ...idle, systemHasContent: true }, { kind: "switch", to: "system_renamer" }],
  ])("a click on another tab: %s", (_name, active, to, sets, expected) => {
    setWorkingSets(sets);
    expect(decideSwitch(active, to, guardSnapshot())).toEqual(expected);
  });
});

describe("drag region", () => {
  const el = (mark: string | null) => {
    const e = document.createElement("div");
    if (mark !== null) e.setAttribute("data-drag-region", mark);
    return e;
  };
  it.each([
    ["a single primary press on the bar", el(""), 0, 1, "drag"],
    ["a double primary press on the bar", el(""), 0, 2, "toggle-maximize"],
    ["a secondary press on the bar", el(""), 2, 1, null],
    ["a press on an excluded element", el("false"), 0, 1, null],
    ["a press on an unmarked child", el(null), 0, 1, null],
  ])("%s", (_name, target, button, count, expected) => {
    expect(dragActionFor(target, button, count)).toBe(expected);
  });
});
