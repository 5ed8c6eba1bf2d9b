import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { createMusicFixerStore } from "./screenStore";
import { checkedCount } from "./state";
import { emptyTags } from "./tagForm";

type Args = Record<string, unknown>;

function musicBackEnd() {
  return installFakeBridge({
    read_audio_tags_batch: ({ paths }: Args) =>
      (paths as string[]).map((path) => ({ path, tags: { ...emptyTags(), title: path.slice(3, 4).toUpperCase() }, error: null })),
    list_files_from_paths: [],
    execute_rename_batch: ({ items }: Args) =>
      (items as { original_path: string; new_name: string }[]).map((i) => ({
        original_path: i.original_path,
        target_path: `/m/${i.new_name}`,
        status: "success",
      })),
  });
}

describe("Rename from tags", () => {
  it("opens the summary when the history log fails, saying so in it, and follows the renamed rows and their checks", async () => {
    musicBackEnd().fail("append_history_log", "attempt to write a readonly database");
    const store = createMusicFixerStore();
    await store.getState().addPaths(["/m/a.mp3", "/m/b.mp3", "/m/c.mp3"]);
    store.getState().toggleRow("/m/c.mp3");
    store.getState().setRenameTemplate("%title%");
    await store.getState().renameFromTags();
    const s = store.getState();
    expect(s.errorBanner).toBeNull();
    expect(s.pendingSummary?.historyFailure).toBe("attempt to write a readonly database");
    expect(s.pendingSummary?.summary.successCount).toBe(2);
    expect(s.tracks.map((t) => t.path)).toEqual(["/m/A.mp3", "/m/B.mp3", "/m/c.mp3"]);
    expect(checkedCount(s)).toBe(2);
    expect(s.runProgress).toBeNull();

    s.closeSummary(false);
    expect(store.getState().tracks.map((t) => t.path)).toEqual(["/m/c.mp3"]);
    expect(checkedCount(store.getState())).toBe(0);
  });
});
