// The page's one catalogue of back-end commands and events: every command's
// name, how the back end runs it, its argument object and its reply, and
// every event with its payload. Screens and the shell call commands only
// through `call` and listen only through `listen`:
//
//   const rows = await call("list_files_from_paths", { paths });   // IndexEntry[]
//   const logs = await call("get_history_logs");                    // HistoryLog[]
//   const stop = await listen("rename-progress", ({ payload: [current, total] }) => ...);
//
// The table below is read by a back-end test (tests/page_catalogue_test.cpp)
// and compared with the back end's own command table, names and run kinds:
// keep one entry per line in the form `name: runs.sync<Args, Reply>(),`.
// Commands the back end does not answer yet are listed in
// `commandsNotYetBuilt`; that list shrinks as they land, and the test fails
// when it names a command the back end has, or when the back end has a
// command this table lacks. The argument and reply types are checked by
// shared/records.test.ts against the shapes the back end describes from its
// declarations (tests/command_shapes.json).

import { invoke_command, listen_event, type EventHandler, type JsonValue, type Unlisten } from "./bridge";
import type {
  AppSettings,
  AudioArt,
  AudioFileResult,
  AudioTags,
  AudioTagsResult,
  CollisionStrategy,
  CopyItem,
  ExecuteItem,
  ExifData,
  FileMetadata,
  HistoryItem,
  HistoryLog,
  HistoryLogInput,
  IndexEntry,
  IndexPage,
  IndexPathsInput,
  IndexResult,
  ListFilesFromFolderInput,
  ListPageInput,
  MoveItem,
  OrganizeCountResult,
  OrganizeInput,
  OrganizePreviewItem,
  OrganizeResult,
  PreviewInput,
  PreviewItem,
  ProgressPayload,
  RemoveEmptyDirsResult,
  RuleMacro,
  ScanFolderInput,
  ScanFoldersToIndexInput,
  SessionPreview,
  SessionPreviewInput,
  SupportedExtensions,
  UpdateCheckResult,
} from "./records";

/** How the back end runs a command: on its main thread, or as a task of its runtime. */
export type RunKind = "sync" | "async";

/** One catalogue entry; `Args` and `Reply` exist for the type checker only. */
export interface CommandEntry<Args, Reply> {
  readonly runs: RunKind;
  readonly types?: (args: Args) => Reply;
}

/** The argument object of a command that takes no arguments. */
export type NoArgs = { [key: string]: never };

const runs = {
  sync: <Args, Reply>(): CommandEntry<Args, Reply> => ({ runs: "sync" }),
  async: <Args, Reply>(): CommandEntry<Args, Reply> => ({ runs: "async" }),
};

type SessionPaths = { sessionId: string; paths: string[] };
type Batch<Item> = { items: Item[]; strategy: CollisionStrategy };

export const commandTable = {
  // Settings and the update check
  get_app_settings: runs.async<NoArgs, AppSettings>(),
  save_app_settings: runs.async<{ settings: AppSettings }, null>(),
  check_for_updates: runs.async<NoArgs, UpdateCheckResult>(),

  // File listing and the files index
  list_files_from_paths: runs.sync<{ paths: string[] }, IndexEntry[]>(),
  list_files_from_folder: runs.sync<{ input: ListFilesFromFolderInput }, IndexEntry[]>(),
  get_supported_extensions: runs.sync<NoArgs, SupportedExtensions>(),
  scan_folder_to_index: runs.async<{ input: ScanFolderInput }, IndexResult>(),
  scan_folders_to_index: runs.async<{ input: ScanFoldersToIndexInput }, IndexResult>(),
  index_paths_into_files_index: runs.async<{ input: IndexPathsInput }, IndexResult>(),
  index_paths_into_dirs_index: runs.async<{ input: IndexPathsInput }, IndexResult>(),
  list_index_page: runs.async<{ input: ListPageInput }, IndexPage>(),
  list_dir_index_page: runs.async<{ input: ListPageInput }, IndexPage>(),
  remove_paths_from_index: runs.async<SessionPaths, number>(),
  remove_paths_from_dirs_index: runs.async<SessionPaths, number>(),

  // History
  append_history_log: runs.async<{ input: HistoryLogInput }, string>(),
  get_history_logs: runs.async<NoArgs, HistoryLog[]>(),

  // Renaming
  preview_rename_batch: runs.sync<{ input: PreviewInput }, PreviewItem[]>(),
  preview_index_session: runs.async<{ input: SessionPreviewInput }, SessionPreview>(),
  execute_rename_batch: runs.async<Batch<ExecuteItem>, HistoryItem[]>(),
  get_rule_macros: runs.async<{ macroKind?: string | null }, RuleMacro[]>(),
  save_rule_macro: runs.async<{ macroId?: string | null; name: string; description: string; ruleChain: JsonValue; macroKind?: string | null }, string>(),
  delete_rule_macro: runs.async<{ macroId: string }, null>(),

  // Media tools
  read_audio_tags: runs.sync<{ path: string }, AudioTags>(),
  read_audio_tags_batch: runs.sync<{ paths: string[] }, AudioTagsResult[]>(),
  write_audio_tags: runs.sync<{ path: string; tags: AudioTags }, null>(),
  clear_audio_tags: runs.sync<{ paths: string[] }, AudioFileResult[]>(),
  get_audio_art: runs.sync<{ path: string }, AudioArt | null>(),
  inject_audio_art: runs.sync<{ audioPaths: string[]; imagePath: string }, AudioFileResult[]>(),
  apply_filename_to_tags: runs.sync<{ paths: string[]; template: string }, AudioFileResult[]>(),
  find_itunes_library_xml: runs.sync<NoArgs, string | null>(),
  list_tracks_from_itunes_xml: runs.sync<{ xmlPath: string }, string[]>(),
  list_tracks_from_itunes_itl: runs.sync<{ itlPath: string }, string[]>(),
  list_tracks_from_itunes_library: runs.sync<{ libraryPath: string }, string[]>(),
  read_exif: runs.sync<{ path: string }, ExifData>(),
  get_file_metadata: runs.sync<{ path: string }, FileMetadata>(),

  // File operations
  preview_organize: runs.sync<{ input: OrganizeInput }, OrganizePreviewItem[]>(),
  execute_organize: runs.async<{ input: OrganizeInput }, OrganizeResult>(),
  organizer_count_files: runs.sync<{ sourcePaths: string[]; fileFilter: string }, OrganizeCountResult>(),
  organizer_list_empty_dirs: runs.sync<{ sourcePaths: string[] }, string[]>(),
  organizer_remove_empty_dirs: runs.sync<{ paths: string[] }, RemoveEmptyDirsResult>(),
  execute_move_batch: runs.async<Batch<MoveItem>, HistoryItem[]>(),
  execute_copy_batch: runs.async<Batch<CopyItem>, HistoryItem[]>(),
} as const;

export type CommandName = keyof typeof commandTable;
export type ArgsOf<N extends CommandName> = (typeof commandTable)[N] extends CommandEntry<infer A, unknown> ? A : never;
export type ReplyOf<N extends CommandName> = (typeof commandTable)[N] extends CommandEntry<never, infer R> ? R : never;

/** Commands the back end does not answer yet (they reject with "Command {} not found"). */
export const commandsNotYetBuilt: readonly CommandName[] = [
];

/** The argument list of `call`: optional when every argument key is optional. */
type CallArgs<N extends CommandName> = Record<never, never> extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

/**
 * Calls one back-end command. Resolves with its reply (null for a command
 * without a value) and rejects with the command's error text.
 */
export function call<N extends CommandName>(name: N, ...args: CallArgs<N>): Promise<ReplyOf<N>> {
  return invoke_command<ReplyOf<N>>(name, args[0] as Record<string, unknown> | undefined);
}

/** The type of `call`, for code that takes the catalogue's call as a parameter. */
export type CallFn = typeof call;

// ---------------------------------------------------------------------------
// Events

export interface EventPayloads {
  /** `execute_rename_batch`: before each item, then [total, total, ""]. */
  "rename-progress": ProgressPayload;
  /** `execute_move_batch`. */
  "move-progress": ProgressPayload;
  /** `execute_copy_batch`. */
  "copy-progress": ProgressPayload;
}

export type EventName = keyof EventPayloads;

export const eventNames: readonly EventName[] = ["rename-progress", "move-progress", "copy-progress"];

/**
 * Starts listening to a back-end event; the promise gives the function that
 * stops listening (safe to call more than once).
 */
export function listen<E extends EventName>(name: E, handler: EventHandler<EventPayloads[E]>): Promise<Unlisten> {
  return listen_event<EventPayloads[E]>(name, handler);
}
