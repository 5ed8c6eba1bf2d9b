// The details panel of the focused track: its cover art (fetched only while
// the panel is open) and the picture's size, a player on the file, and the
// tag form; these scroll, while "Save tags" stays at the panel's foot.
//
// Test ids: those of DetailsPanelFrame, mf-panel-message, mf-panel-scroll,
// mf-art-img, mf-art-size, mf-art-none, mf-player, mf-field-{field},
// mf-panel-footer, mf-save-tags, mf-form-error.

import { useEffect, useState } from "react";
import { local_file_url } from "../shared/bridge";
import { DetailsPanelFrame } from "../shared/DetailsPanelFrame";
import { useDetailsPanel } from "../shared/detailsPanelState";
import { artByteSize, sizeText } from "./art";
import { FORM_FIELDS, tagsToWrite } from "./tagForm";
import { fileNameOf } from "../shared/pathText";
import { useScreen, type MusicFixerStore } from "./screenStore";

function CoverArt({ store, path }: { store: MusicFixerStore; path: string }) {
  const art = useScreen(store, (s) => (s.art?.path === path ? s.art : null));
  const artVersion = useScreen(store, (s) => s.artVersion);
  const [pixels, setPixels] = useState<string | null>(null);

  useEffect(() => {
    setPixels(null);
    void store.getState().loadArt(path);
  }, [store, path, artVersion]);

  if (!art) return <p className="m-0 text-sm text-slate-500 dark:text-slate-400">Loading cover…</p>;
  if (!art.art) {
    return (
      <p className="m-0 text-sm text-slate-500 dark:text-slate-400" data-testid="mf-art-none">
        No cover art
      </p>
    );
  }
  const bytes = artByteSize(art.art.data);
  return (
    <div className="flex flex-col items-center gap-1">
      <img
        src={`data:${art.art.mime_type};base64,${art.art.data}`}
        alt="Cover art"
        className="max-h-[200px] max-w-full object-contain"
        onLoad={(e) => setPixels(`${e.currentTarget.naturalWidth} × ${e.currentTarget.naturalHeight}`)}
        data-testid="mf-art-img"
      />
      <span className="text-xs text-slate-500 dark:text-slate-400" data-testid="mf-art-size">
        {pixels ? `${pixels} px, ` : ""}
        {sizeText(bytes)}
      </span>
    </div>
  );
}

/**
 * The focused track's panel content as one form: the name, the cover, the
 * player and the tag fields scroll, and "Save tags" stays below them in
 * reach however short the window is.
 */
function TrackForm({ store, path }: { store: MusicFixerStore; path: string }) {
  const draft = useScreen(store, (s) => s.draft);
  const formError = useScreen(store, (s) => s.formError);
  const saving = useScreen(store, (s) => s.saving);
  const track = useScreen(store, (s) => s.tracks.find((t) => t.path === path));
  const busy = useScreen(store, (s) => s.busy !== null);
  const actions = store.getState();
  const pending = tagsToWrite(track?.tags ?? null, draft);
  const canSave = !saving && !busy && track?.read === true && (pending.tags !== null || pending.error !== null);

  return (
    <form
      className="flex h-full min-h-0 flex-col"
      onSubmit={(e) => {
        e.preventDefault();
        void actions.saveTags();
      }}
    >
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3" data-testid="mf-panel-scroll">
        <div className="truncate text-sm font-semibold text-slate-800 dark:text-slate-100" title={path}>
          {fileNameOf(path)}
        </div>
        <div className="flex min-h-[120px] items-center justify-center rounded-lg bg-slate-50 p-2 dark:bg-slate-800">
          <CoverArt store={store} path={path} />
        </div>
        <audio key={path} controls src={local_file_url(path)} className="w-full" data-testid="mf-player" />
        <div className="grid grid-cols-2 gap-x-2 gap-y-1.5">
          {FORM_FIELDS.map(({ field, label }) => (
            <label
              key={field}
              className={`flex min-w-0 flex-col text-xs font-medium text-slate-500 dark:text-slate-400 ${
                ["year", "track", "track_total", "disc"].includes(field) ? "" : "col-span-2"
              }`}
            >
              {label}
              <input
                type="text"
                value={draft[field]}
                disabled={saving}
                title={field === "track" ? "A track number, or track and total: 3/12" : undefined}
                onChange={(e) => actions.editDraft(field, e.target.value)}
                className="mt-0.5 rounded border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
                data-testid={`mf-field-${field}`}
              />
            </label>
          ))}
        </div>
      </div>
      <div className="flex shrink-0 flex-col gap-1 border-t border-slate-200 p-3 dark:border-slate-700" data-testid="mf-panel-footer">
        {formError && (
          <p className="m-0 text-xs text-red-600 dark:text-red-400" role="alert" data-testid="mf-form-error">
            {formError}
          </p>
        )}
        <button
          type="submit"
          disabled={!canSave}
          className="rounded-lg bg-brand px-3 py-1.5 text-sm font-medium text-slate-900 hover:bg-brand-dark disabled:cursor-not-allowed disabled:opacity-50"
          data-testid="mf-save-tags"
        >
          {saving ? "Saving…" : "Save tags"}
        </button>
      </div>
    </form>
  );
}

export function TrackPanel({ store }: { store: MusicFixerStore }) {
  const panel = useDetailsPanel("music_fixer");
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const hasTracks = useScreen(store, (s) => s.tracks.length > 0);

  return (
    <DetailsPanelFrame open={panel.open} onToggle={panel.toggle}>
      {focusedPath === null ? (
        <p className="m-0 p-4 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="mf-panel-message">
          {hasTracks ? "Select a track to edit its tags." : "Add music files to edit their tags."}
        </p>
      ) : (
        <TrackForm store={store} path={focusedPath} />
      )}
    </DetailsPanelFrame>
  );
}
