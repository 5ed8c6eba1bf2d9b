// The grid's measures: the row height by the listing font size, the first
// column widths and the three resize handles.

import { defaultRowHeight } from "../shared/VirtualList";

export const CHECKBOX_COLUMN_WIDTH = 40;
export const MIN_COLUMN_WIDTH = 80;
/** Room kept beside the columns for the vertical scroll bar. */
const SCROLLBAR_ALLOWANCE = 16;

/** Current name, new name, directory. */
export type ColumnWidths = readonly [number, number, number];
export type ResizeHandle = "current" | "new" | "directory";

/** The grid's row height for `listing_font_size` (its text size is listTextClass's). */
export function rowHeightFor(listingFontSize: string | null | undefined): number {
  if (listingFontSize === "small") return 28;
  if (listingFontSize === "large") return 40;
  return defaultRowHeight;
}

/** The first widths for an area of this inner width, or null while it is too narrow. */
export function measureColumns(innerWidth: number): ColumnWidths | null {
  const w = innerWidth - CHECKBOX_COLUMN_WIDTH - SCROLLBAR_ALLOWANCE;
  if (w < 3 * MIN_COLUMN_WIDTH) return null;
  const a = Math.max(MIN_COLUMN_WIDTH, Math.floor(0.4 * w));
  const b = Math.max(MIN_COLUMN_WIDTH, Math.floor(0.4 * w));
  const c = Math.max(MIN_COLUMN_WIDTH, w - a - b);
  return [a, b, c];
}

/** x rounded to the nearest whole number, halves upward. */
const nearest = (x: number) => Math.floor(x + 0.5);
const atLeastMin = (x: number) => Math.max(MIN_COLUMN_WIDTH, x);

/** The widths during a drag of `handle` by `d` px from the widths noted at the press. */
export function resizeColumns(handle: ResizeHandle, noted: ColumnWidths, d: number): ColumnWidths {
  const [a, b, c] = noted;
  const S = a + b + c;
  if (handle === "new") {
    const b2 = atLeastMin(Math.min(b + c - MIN_COLUMN_WIDTH, b + d));
    return [a, b2, b + c - b2];
  }
  if (handle === "current") {
    const a2 = atLeastMin(Math.min(S - 2 * MIN_COLUMN_WIDTH, a + d));
    const r = S - a2;
    const q = b + c === 0 ? 0.5 : b / (b + c);
    const b2 = atLeastMin(nearest(r * q));
    return [a2, b2, atLeastMin(r - b2)];
  }
  const c2 = atLeastMin(Math.min(S - 2 * MIN_COLUMN_WIDTH, c + d));
  const r = S - c2;
  const q = a + b === 0 ? 0.5 : a / (a + b);
  const a2 = atLeastMin(nearest(r * q));
  return [a2, atLeastMin(r - a2), c2];
}

/** The CSS grid columns: 40 px, then the widths (the last growing), or 4 : 4 : 2 before they are known. */
export function gridTemplate(widths: ColumnWidths | null): { columns: string; minWidth: number } {
  if (!widths) {
    const m = `${MIN_COLUMN_WIDTH}px`;
    return { columns: `${CHECKBOX_COLUMN_WIDTH}px minmax(${m}, 4fr) minmax(${m}, 4fr) minmax(${m}, 2fr)`, minWidth: 400 };
  }
  const [a, b, c] = widths;
  return {
    columns: `${CHECKBOX_COLUMN_WIDTH}px ${a}px ${b}px minmax(${c}px, 1fr)`,
    minWidth: CHECKBOX_COLUMN_WIDTH + a + b + c,
  };
}
