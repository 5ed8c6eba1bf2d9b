// The list of photos and videos: the load buttons, the count with its note
// and the pager, then the rows (check box, current name, date taken, camera,
// new name), 32 px high whatever the text size. A cell cut short shows its
// whole text on hover. The header box ticks or unticks every loaded row
// (folder mode: every page).
//
// Test ids: add-files, add-folder, showing-text, info-note, page-text, list-header-check,
// media-row (data-path, data-focused), media-row-check, media-cell-current | -date | -camera | -new
// (data-error, data-numbered), file-date-mark.

import { defaultRowHeight, VirtualList } from "../shared/VirtualList";
import { listTextClass } from "../shared/listText";
import { ListStatusBar } from "../shared/ListStatusBar";
import { LoadButton } from "../shared/LoadButton";
import { fileNameOf } from "../shared/pathText";
import { showingText } from "../shared/showingText";
import { StepHeading } from "../shared/StepHeading";
import { ListHeader } from "../shared/ListHeader";
import { ListRow } from "../shared/ListRow";
import type { RowName } from "./plan";
import { cameraText, dateCell } from "./rowText";
import { useScreen, type MediaRenamerStore } from "./screenStore";

// The date column holds "2021-03-04 10:20:30" and its "file date" mark; the
// name columns share the rest.
// The date column gives way, down to nothing, only where the list is too narrow for
// it and a few letters of each other column (the smallest window).
const COLUMNS = "36px minmax(4em,1.4fr) minmax(0,16em) minmax(3em,1fr) minmax(4em,1.6fr)";
const ROW_STYLE = { gridTemplateColumns: COLUMNS };
const CELL = "min-w-0 truncate whitespace-pre px-2";

export function FileList({ store, listingFontSize }: { store: MediaRenamerStore; listingFontSize: string | null | undefined }) {
  const rows = useScreen(store, (s) => s.listRows);
  const facts = useScreen(store, (s) => s.facts);
  const parsed = useScreen(store, (s) => s.parsed);
  const plan = useScreen(store, (s) => s.plan);
  const allChecked = useScreen(store, (s) => s.entries.length > 0 && s.entries.every((r) => !s.deselectedPaths.has(r.path)));
  const deselectedPaths = useScreen(store, (s) => s.deselectedPaths);
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const sessionId = useScreen(store, (s) => s.sessionId);
  const totalCount = useScreen(store, (s) => s.totalCount);
  const pageIndex = useScreen(store, (s) => s.pageIndex);
  const pageLoading = useScreen(store, (s) => s.pageLoading);
  const infoNote = useScreen(store, (s) => s.infoNote);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const actions = store.getState();
  const textClass = listTextClass(listingFontSize);

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col rounded-xl border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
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
          onCheck={(c) => (c ? actions.selectAll() : actions.selectNone())}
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
            const isChecked = !deselectedPaths.has(row.path);
            const planned = plan?.rows.get(row.path);
            const camera = cameraText(f?.exif);
            const date = dateCell(f);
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
                <div
                  className={`${CELL} flex items-center gap-1`}
                  title={f?.dateSource === "file" ? `${date} (file date: no date in the file's EXIF, its modification time is used)` : date}
                  data-testid="media-cell-date"
                >
                  <span className="truncate">{date}</span>
                  {f?.dateSource === "file" && (
                    <span
                      className="shrink-0 rounded bg-amber-100 px-1 text-[0.7rem] text-amber-800 dark:bg-amber-900/50 dark:text-amber-200"
                      data-testid="file-date-mark"
                    >
                      file date
                    </span>
                  )}
                </div>
                <div className={CELL} title={camera} data-testid="media-cell-camera">
                  {f ? camera || "—" : "…"}
                </div>
                <NewNameCell checked={isChecked} planned={planned} templateError={parsed.error !== null} />
              </ListRow>
            );
          }}
        />
      </div>
    </section>
  );
}

const NEW_LOOK = {
  name: "font-medium text-emerald-700 dark:text-emerald-400",
  numbered: "font-medium text-amber-700 dark:text-amber-400",
  error: "text-amber-700 dark:text-amber-400",
  off: "text-slate-400 dark:text-slate-500",
} as const;

/**
 * "New Name": "—" for an unchecked row or a template error, "…" until every
 * date is read, the row's message when it is left out, else the name the run
 * will give (amber when numbered because the name is taken).
 */
function NewNameCell({ checked, planned, templateError }: { checked: boolean; planned: RowName | undefined; templateError: boolean }) {
  let text = "…";
  let look: keyof typeof NEW_LOOK = "name";
  let title = "";
  if (!checked || templateError) {
    text = "—";
    look = "off";
  } else if (planned?.kind === "error") {
    text = title = planned.text;
    look = "error";
  } else if (planned?.kind === "name") {
    text = title = planned.name;
    if (planned.name !== planned.plain) {
      look = "numbered";
      title = `${planned.plain} is taken: the run names it ${planned.name}`;
    }
  }
  return (
    <div
      className={`${CELL} ${NEW_LOOK[look]}`}
      title={title}
      data-testid="media-cell-new"
      data-error={look === "error"}
      data-numbered={look === "numbered"}
    >
      {text}
    </div>
  );
}
