// The grid of step "1": a check box column, "Current Name", "New Name" and
// "Current Directory", with three resize handles once the widths are
// measured. Only the rows in view are drawn (VirtualList).
//
// Test ids: grid-area, grid, grid-header-check, grid-row (data-path, data-focused),
// grid-row-check, grid-cell-current | -new | -dir, resize-current | -new | -directory.

import { useLayoutEffect, useRef, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { listTextClass } from "../shared/listText";
import { VirtualList } from "../shared/VirtualList";
import { gridTemplate, rowHeightFor, type ColumnWidths, type ResizeHandle } from "./grid";
import { directoryOf, fileNameOf } from "./listing";
import { allChecked } from "./selection";
import { useScreen, type SystemRenamerStore } from "./screenStore";

const HANDLES: { handle: ResizeHandle; label: string }[] = [
  { handle: "current", label: "Resize current name column" },
  { handle: "new", label: "Resize new name column" },
  { handle: "directory", label: "Resize directory column" },
];
const TITLES = ["Current Name", "New Name", "Current Directory"];

export function Grid({ store, listingFontSize }: { store: SystemRenamerStore; listingFontSize: string | null | undefined }) {
  const previewRows = useScreen(store, (s) => s.previewRows);
  const selected = useScreen(store, (s) => s.selectedPositions);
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
        <div
          className={`grid items-center ${textClass} border-b border-slate-200 bg-slate-50 py-1.5 font-semibold text-slate-700 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-200`}
          style={lineStyle}
        >
          <div className="flex justify-center">
            <input
              type="checkbox"
              aria-label="Select all"
              checked={headerChecked}
              onChange={(e) => void (e.target.checked ? actions.selectAll() : actions.selectNone())}
              data-testid="grid-header-check"
            />
          </div>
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
        </div>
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
              <div
                className={`grid h-full cursor-default items-center ${textClass} border-b border-slate-100 text-slate-800 dark:border-slate-800 dark:text-slate-200 ${
                  focused ? "bg-sky-200/70 dark:bg-sky-800/60" : "hover:bg-slate-50 dark:hover:bg-slate-800/60"
                }`}
                style={lineStyle}
                onClick={() => void actions.focusPath(row.original_path)}
                data-testid="grid-row"
                data-path={row.original_path}
                data-focused={focused}
              >
                <div className="flex justify-center" onClick={(e) => e.stopPropagation()}>
                  <input
                    type="checkbox"
                    checked={selected.has(i)}
                    onChange={() => actions.toggleRow(i)}
                    aria-label={`Select ${name}`}
                    data-testid="grid-row-check"
                  />
                </div>
                <div className={cell} title={name} data-testid="grid-cell-current">
                  {name}
                </div>
                <div className={cell} title={row.preview_name} data-testid="grid-cell-new">
                  {row.preview_name}
                </div>
                <div className={`${cell} text-slate-500 dark:text-slate-400`} title={dir} data-testid="grid-cell-dir">
                  {dir}
                </div>
              </div>
            );
          }}
        />
      </div>
    </div>
  );
}
