// The track list: a check box column, the file name, six tag columns and the
// new name that "Rename from tags" would give (numbered, in amber, where the
// name is taken on disk or by an earlier row). Rows are 32 px high; the text
// size follows `listing_font_size`. Only the rows in view are drawn.
//
// Test ids: mf-list, mf-check-all, mf-row (data-path, data-focused),
// mf-row-check, mf-cell-{name|title|artist|album|track|year|genre|new}.

import type { CSSProperties } from "react";
import { listTextClass } from "../shared/listText";
import { VirtualList, defaultRowHeight } from "../shared/VirtualList";
import { useRenameOrders, useRenamePlan } from "./useRenamePlan";
import { usePlacedNames } from "../shared/usePlacedNames";
import { fileNameOf } from "../shared/pathText";
import { ListHeader } from "../shared/ListHeader";
import { ListRow } from "../shared/ListRow";
import { numberText } from "./tracks";
import { useScreen, type MusicFixerStore } from "./screenStore";
import { checkedCount } from "./state";

const COLUMNS = "36px minmax(0,2fr) minmax(0,1.6fr) minmax(0,1.2fr) minmax(0,1.2fr) 60px 56px minmax(0,1fr) minmax(0,2fr)";
const TITLES = ["File Name", "Title", "Artist", "Album", "Track", "Year", "Genre", "New Name"];
const LINE: CSSProperties = { gridTemplateColumns: COLUMNS };
const CELL = "min-w-0 truncate whitespace-pre px-2";

export function TrackList({ store, listingFontSize }: { store: MusicFixerStore; listingFontSize: string | null | undefined }) {
  const tracks = useScreen(store, (s) => s.tracks);
  const deselectedPaths = useScreen(store, (s) => s.deselectedPaths);
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const plan = useRenamePlan(store);
  const placed = usePlacedNames(useRenameOrders(store));
  const actions = store.getState();
  const allChecked = tracks.length > 0 && checkedCount({ tracks, deselectedPaths }) === tracks.length;
  const text = listTextClass(listingFontSize);

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden rounded-xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-900" data-testid="mf-list">
      <ListHeader
        checked={allChecked}
        disabled={tracks.length === 0}
        className={`shrink-0 ${text}`}
        style={LINE}
        checkTestId="mf-check-all"
        onCheck={(c) => (c ? actions.selectAll() : actions.selectNone())}
      >
        {TITLES.map((title) => (
          <div key={title} className="min-w-0 truncate px-2">
            {title}
          </div>
        ))}
      </ListHeader>
      {tracks.length === 0 ? (
        <p className="m-auto p-6 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="mf-empty">
          Add music files, a folder or your iTunes library to begin.
        </p>
      ) : (
        <VirtualList
          itemCount={tracks.length}
          rowHeight={defaultRowHeight}
          renderRow={(i) => {
            const t = tracks[i];
            const name = fileNameOf(t.path);
            const focused = t.path === focusedPath;
            const planned = plan.ok ? plan.value.get(t.path) : undefined;
            const final = planned?.name && !deselectedPaths.has(t.path) ? placed?.names.get(t.path) : undefined;
            // A row that keeps its numbered name is not renamed: not marked.
            const numbered = final !== undefined && final !== planned?.name && !placed?.unchanged.has(t.path);
            const tags = t.tags;
            return (
              <ListRow
                path={t.path}
                name={name}
                focused={focused}
                checked={!deselectedPaths.has(t.path)}
                textClass={text}
                style={LINE}
                testId="mf-row"
                checkTestId="mf-row-check"
                onFocus={() => actions.focusPath(t.path)}
                onToggle={() => actions.toggleRow(t.path)}
              >
                <div className={CELL} title={t.path} data-testid="mf-cell-name">
                  {name}
                </div>
                {t.error && !tags ? (
                  <div className={`${CELL} col-span-6 text-red-600 dark:text-red-400`} title={t.error} data-testid="mf-cell-error">
                    {t.error}
                  </div>
                ) : (
                  <>
                    <div className={CELL} title={tags?.title ?? ""} data-testid="mf-cell-title">
                      {tags?.title ?? ""}
                    </div>
                    <div className={CELL} title={tags?.artist ?? ""} data-testid="mf-cell-artist">
                      {tags?.artist ?? ""}
                    </div>
                    <div className={CELL} title={tags?.album ?? ""} data-testid="mf-cell-album">
                      {tags?.album ?? ""}
                    </div>
                    <div className={CELL} data-testid="mf-cell-track">
                      {numberText(tags?.track)}
                    </div>
                    <div className={CELL} data-testid="mf-cell-year">
                      {numberText(tags?.year)}
                    </div>
                    <div className={CELL} title={tags?.genre ?? ""} data-testid="mf-cell-genre">
                      {tags?.genre ?? ""}
                    </div>
                  </>
                )}
                <div
                  className={`${CELL} ${planned?.error || numbered ? "text-amber-700 dark:text-amber-400" : ""}`}
                  title={numbered ? `${planned?.name} is taken: the run names it ${final}` : (final ?? planned?.name ?? planned?.error ?? "")}
                  data-testid="mf-cell-new"
                  data-error={planned?.error ? "true" : "false"}
                  data-numbered={numbered}
                >
                  {t.read ? ((final ?? planned?.name) ?? planned?.error ?? "") : ""}
                </div>
              </ListRow>
            );
          }}
        />
      )}
    </div>
  );
}
