// The list of photos and videos: the load buttons, the count with its note
// and the pager, then the rows (check box, current name, date taken, camera,
// new name), 32 px high whatever the text size.
//
// Test ids: add-files, add-folder, showing-text, info-note, page-text, list-header-check,
// media-row (data-path, data-focused), media-row-check, media-cell-current | -date | -camera | -new,
// file-date-mark.

import { defaultRowHeight, VirtualList } from "../shared/VirtualList";
import { listTextClass } from "../shared/listText";
import { ListStatusBar } from "../shared/ListStatusBar";
import { LoadButton } from "../shared/LoadButton";
import { fileNameOf } from "../shared/pathText";
import { showingText } from "../shared/showingText";
import { StepHeading } from "../shared/StepHeading";
import { ListHeader } from "../shared/ListHeader";
import { ListRow } from "../shared/ListRow";
import { PAGE_SIZE } from "../shared/paging";
import { newNames } from "./names";
import { cameraText, dateCell } from "./rowText";
import { useMedia, type MediaStore } from "./screenStore";

const COLUMNS = "36px minmax(0,1.3fr) minmax(15em,1fr) minmax(0,1fr) minmax(0,1.5fr)";
const ROW_STYLE = { gridTemplateColumns: COLUMNS };
const CELL = "min-w-0 truncate whitespace-pre px-2";

export function FileList({ store, listingFontSize }: { store: MediaStore; listingFontSize: string | null | undefined }) {
  const rows = useMedia(store, (s) => s.rows);
  const facts = useMedia(store, (s) => s.facts);
  const parsed = useMedia(store, (s) => s.parsed);
  const unchecked = useMedia(store, (s) => s.unchecked);
  const focusedPath = useMedia(store, (s) => s.focusedPath);
  const sessionId = useMedia(store, (s) => s.sessionId);
  const totalCount = useMedia(store, (s) => s.totalCount);
  const pageIndex = useMedia(store, (s) => s.pageIndex);
  const pageLoading = useMedia(store, (s) => s.pageLoading);
  const infoNote = useMedia(store, (s) => s.infoNote);
  const running = useMedia(store, (s) => s.run !== null);
  const actions = store.getState();
  const offset = sessionId !== null ? pageIndex * PAGE_SIZE : 0;
  const names = newNames(rows, offset, facts, parsed, unchecked);
  const allChecked = rows.length > 0 && rows.every((r) => !unchecked.has(r.path));
  const textClass = listTextClass(listingFontSize);

  return (
    <section className="flex min-h-0 min-w-0 flex-[3] flex-col rounded-xl border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
      <div className="flex flex-wrap items-center gap-2">
        <StepHeading step="1" spaced>
          Photos and videos
        </StepHeading>
        <LoadButton disabled={running} onClick={() => void actions.addFiles()} testId="add-files">
          + Add Files
        </LoadButton>
        <LoadButton disabled={running} onClick={() => void actions.addFolder()} testId="add-folder">
          + Add Folder
        </LoadButton>
      </div>
      <ListStatusBar
        showing={showingText(rows.length, totalCount)}
        infoNote={infoNote}
        sessionId={sessionId}
        totalCount={totalCount}
        pageIndex={pageIndex}
        busy={pageLoading || running}
        onPage={(p) => void actions.loadPage(p)}
      />
      <div className={`flex min-h-0 flex-1 flex-col overflow-hidden rounded-lg border border-slate-200 dark:border-slate-700 ${textClass}`}>
        <ListHeader
          checked={allChecked}
          disabled={running || rows.length === 0}
          style={ROW_STYLE}
          checkTestId="list-header-check"
          onCheck={(c) => actions.checkShown(c)}
        >
          <div className={CELL}>Current Name</div>
          <div className={CELL}>Date Taken</div>
          <div className={CELL}>Camera</div>
          <div className={CELL}>New Name</div>
        </ListHeader>
        <VirtualList
          itemCount={rows.length}
          rowHeight={defaultRowHeight}
          className="border-t border-slate-200 dark:border-slate-700"
          renderRow={(i) => {
            const row = rows[i];
            const f = facts.get(row.path);
            if (!f) actions.wantFacts(row.path);
            const name = fileNameOf(row.path);
            const focused = row.path === focusedPath;
            const isChecked = !unchecked.has(row.path);
            const newName = names[i];
            const camera = cameraText(f?.exif);
            return (
              <ListRow
                path={row.path}
                name={name}
                focused={focused}
                checked={isChecked}
                disabled={running}
                style={ROW_STYLE}
                testId="media-row"
                checkTestId="media-row-check"
                onFocus={() => void actions.focusPath(row.path)}
                onToggle={() => actions.toggleRow(row.path)}
              >
                <div className={CELL} title={name} data-testid="media-cell-current">
                  {name}
                </div>
                <div className={`${CELL} flex items-center gap-1`} data-testid="media-cell-date">
                  <span className="truncate">{dateCell(f)}</span>
                  {f?.dateSource === "file" && (
                    <span
                      className="shrink-0 rounded bg-amber-100 px-1 text-[0.7rem] text-amber-800 dark:bg-amber-900/50 dark:text-amber-200"
                      title="No date in the file's EXIF: its modification time is used"
                      data-testid="file-date-mark"
                    >
                      file date
                    </span>
                  )}
                </div>
                <div className={CELL} title={camera} data-testid="media-cell-camera">
                  {f ? camera || "—" : "…"}
                </div>
                <div
                  className={`${CELL} ${isChecked ? "font-medium text-emerald-700 dark:text-emerald-400" : "text-slate-400 dark:text-slate-500"}`}
                  title={newName ?? ""}
                  data-testid="media-cell-new"
                >
                  {isChecked ? (newName ?? (parsed.error ? "—" : "…")) : "—"}
                </div>
              </ListRow>
            );
          }}
        />
      </div>
    </section>
  );
}
