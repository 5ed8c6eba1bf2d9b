// The grid of step "1": a check box column, "Current Name", "New Name" and
// "Current Directory", with three resize handles once the widths are
// measured. Only the rows in view are drawn (VirtualList).
//
// Test ids: grid-area, grid, grid-header-check, grid-row (data-path, data-focused),
// grid-row-check, grid-cell-current | -new | -dir, resize-current | -new | -directory.

import { useLayoutEffect, useRef, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { listTextClass } from "../shared/listText";
import { VirtualList } from "../shared/VirtualList";
import { ListHeader } from "../shared/ListHeader";
import { ListRow } from "../shared/ListRow";
import { gridTemplate, rowHeightFor, type ColumnWidths, type ResizeHandle } from "./grid";
import { directoryOf } from "./listing";
import { fileNameOf } from "../shared/pathText";
import { allChecked, selectedPositions } from "./selection";
import { useScreen, type SystemRenamerStore } from "./screenStore";

const HANDLES: { handle: ResizeHandle; label: string }[] = [
  { handle: "current", label: "Resize current name column" },
  { handle: "new", label: "Resize new name column" },
  { handle: "directory", label: "Resize directory column" },
];
const TITLES = ["Current Name", "New Name", "Current Directory"];

export function Grid({ store, listingFontSize }: { store: SystemRenamerStore; listingFontSize: string | null | undefined }) {
  const previewRows = useScreen(store, (s) => s.previewRows);
  const selected = useScreen(store, selectedPositions);
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const widths = useScreen(store, (s) => s.columnWidths);
  const headerChecked = useScreen(store, allChecked);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const areaRef = useRef<HTMLDivElement>(null);
  const rowHeight = rowHeightFor(listingFontSize);
  const textClass = listTextClass(listingFontSize);
  const { columns, minWidth } = gridTemplate(widths);
  const actions = store.getState();

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const measure = () => store.getState().areaResized(area.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, [store]);

  const startDrag = (handle: ResizeHandle, e: ReactPointerEvent<HTMLDivElement>) => {
    const noted: ColumnWidths | null = store.getState().columnWidths;
    if (!noted || running) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const startX = e.clientX;
    const move = (ev: PointerEvent) => store.getState().dragTo(handle, noted, ev.clientX - startX);
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  const lineStyle: CSSProperties = { gridTemplateColumns: columns };
  const cell = "min-w-0 truncate whitespace-pre px-2";

  return (
    <div ref={areaRef} className="flex min-h-0 flex-1 flex-col overflow-x-auto overflow-y-hidden" data-testid="grid-area">
      <div className="flex min-h-0 flex-1 flex-col" style={{ minWidth }} data-testid="grid">
        <ListHeader
          checked={headerChecked}
          className={textClass}
          style={lineStyle}
          checkTestId="grid-header-check"
          onCheck={(checked) => void (checked ? actions.selectAll() : actions.selectNone())}
        >
          {TITLES.map((title, i) => (
            <div key={title} className="relative min-w-0 truncate px-2">
              {title}
              {widths && (
                <div
                  role="separator"
                  aria-orientation="vertical"
                  aria-label={HANDLES[i].label}
                  aria-disabled={running}
                  onPointerDown={(e) => startDrag(HANDLES[i].handle, e)}
                  className={`absolute right-0 top-0 h-full w-1.5 ${running ? "" : "cursor-col-resize hover:bg-blue-400"}`}
                  data-testid={`resize-${HANDLES[i].handle}`}
                />
              )}
            </div>
          ))}
        </ListHeader>
        <VirtualList
          itemCount={previewRows.length}
          rowHeight={rowHeight}
          className="border-t border-slate-200 dark:border-slate-700"
          renderRow={(i) => {
            const row = previewRows[i];
            const focused = row.original_path === focusedPath;
            const name = fileNameOf(row.original_path);
            const dir = directoryOf(row.original_path);
            return (
              <ListRow
                path={row.original_path}
                name={name}
                focused={focused}
                checked={selected.has(i)}
                textClass={textClass}
                style={lineStyle}
                testId="grid-row"
                checkTestId="grid-row-check"
                onFocus={() => void actions.focusPath(row.original_path)}
                onToggle={() => actions.toggleRow(i)}
              >
                <div className={cell} title={name} data-testid="grid-cell-current">
                  {name}
                </div>
                <div className={cell} title={row.preview_name} data-testid="grid-cell-new">
                  {row.preview_name}
                </div>
                <div className={`${cell} text-slate-500 dark:text-slate-400`} title={dir} data-testid="grid-cell-dir">
                  {dir}
                </div>
              </ListRow>
            );
          }}
        />
      </div>
    </div>
  );
}
