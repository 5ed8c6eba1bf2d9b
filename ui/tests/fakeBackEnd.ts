// The parts of a fake back end that every screen's component tests share: a
// catalogue like the back end's, index session pages over in-memory path
// lists, and a rename batch over an in-memory disk with the back end's rules
// (written out here on their own, not taken from the page's code):
//
// - an order whose target is its own path is "skipped";
// - an order whose source is not on disk "failed: No such file or directory (os error 2)";
// - a target taken on disk: "skip" skips it, "append_number" numbers it
//   (the name itself, then name_1, name_2, ...; a repeat of a (folder, name)
//   within the batch from the number after the last one placed);
// - every other order moves the file and is a "success".
//
//   const results = renameOnDisk(items, strategy, disk, (current, total, path) => emit(...));

import { entryOf } from "../shared/pathText";
import type { IndexPage, HistoryItem, SupportedExtensions } from "../shared/records";

export const CATALOG: SupportedExtensions = {
  images: ["jpg", "jpeg", "png", "gif", "webp", "bmp", "tiff", "tif", "heic", "svg", "raw", "cr2", "nef", "arw", "jfif", "jpe", "dib", "wdp"],
  videos: ["mp4", "mov"],
  audio: ["mp3", "flac"],
  documents: ["pdf", "txt"],
  allExtensions: ["arw", "bmp", "cr2", "dib", "flac", "gif", "heic", "jfif", "jpe", "jpeg", "jpg", "mov", "mp3", "mp4", "nef", "pdf", "png", "raw", "svg", "tif", "tiff", "txt", "wdp", "webp"],
};

type Args = Record<string, any>;

/** The answer of list_index_page / list_dir_index_page over `sessions`. */
export const sessionPage =
  (sessions: ReadonlyMap<string, readonly string[]>) =>
  ({ input }: Args): IndexPage => {
    const all = sessions.get(input.sessionId) ?? [];
    return { totalCount: all.length, items: all.slice(input.offset, input.offset + input.limit).map(entryOf) };
  };

/** What the rename batch sees of the disk. */
export interface FakeDisk {
  has: (path: string) => boolean;
  move: (from: string, to: string) => void;
}

const numbered = (name: string, k: number) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? `${name.slice(0, dot)}_${k}${name.slice(dot)}` : `${name}_${k}`;
};

/** execute_rename_batch over `disk`; `onItem` is called before each order (the progress events). */
export function renameOnDisk(
  items: readonly { original_path: string; new_name: string }[],
  strategy: string,
  disk: FakeDisk,
  onItem?: (current: number, total: number, path: string) => void,
): HistoryItem[] {
  const next = new Map<string, number>();
  return items.map((item, i) => {
    onItem?.(i + 1, items.length, item.original_path);
    const dir = item.original_path.slice(0, item.original_path.lastIndexOf("/"));
    let target = `${dir}/${item.new_name}`;
    const result = (status: string): HistoryItem => ({ original_path: item.original_path, target_path: target, status });
    if (target === item.original_path) return result("skipped");
    if (!disk.has(item.original_path)) return result("failed: No such file or directory (os error 2)");
    const key = `${dir}||${item.new_name}`;
    let k = next.get(key) ?? 0;
    if (k === 0 && !disk.has(target)) next.set(key, 2);
    else if (strategy === "skip") return result("skipped");
    else {
      k = Math.max(k, 1);
      while (disk.has((target = `${dir}/${numbered(item.new_name, k)}`))) k++;
      next.set(key, k + 1);
    }
    disk.move(item.original_path, target);
    return result("success");
  });
}
