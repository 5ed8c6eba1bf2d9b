// The commands this screen sends, with their argument objects and replies.

import { invoke_command } from "../shell/bridge";
import type { FileMetadata, IndexEntry, IndexPage, IndexResult, SupportedExtensions } from "./types";

type SessionPaths = { sessionId: string; paths: string[] };

interface Commands {
  get_supported_extensions: [Record<string, never>, SupportedExtensions];
  list_files_from_paths: [{ paths: string[] }, IndexEntry[]];
  scan_folder_to_index: [
    { input: { sessionId: string; folderPath: string; recursive: boolean; extensionFilter: string | null } },
    IndexResult,
  ];
  scan_folders_to_index: [{ input: { sessionId: string; folderPaths: string[]; recursive: boolean } }, IndexResult];
  index_paths_into_files_index: [{ input: SessionPaths }, IndexResult];
  index_paths_into_dirs_index: [{ input: SessionPaths }, IndexResult];
  list_index_page: [{ input: { sessionId: string; offset: number; limit: number } }, IndexPage];
  list_dir_index_page: [{ input: { sessionId: string; offset: number; limit: number } }, IndexPage];
  remove_paths_from_index: [SessionPaths, number];
  remove_paths_from_dirs_index: [SessionPaths, number];
  get_file_metadata: [{ path: string }, FileMetadata];
}

export type CommandName = keyof Commands;

/** Calls one back-end command; rejects with the command's error text. */
export function call<N extends CommandName>(name: N, args?: Commands[N][0]): Promise<Commands[N][1]> {
  return invoke_command<Commands[N][1]>(name, args as Record<string, unknown> | undefined);
}
