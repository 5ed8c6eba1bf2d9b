// The texts of one list row and of the details panel.

import type { ExifData } from "../shared/records";
import { dateText, type DateParts, type PhotoFacts } from "./template";

/** "2021-03-04 10:20:30" */
export function dateTimeText(d: DateParts): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${dateText(d)} ${p(d.hour)}:${p(d.minute)}:${p(d.second)}`;
}

/** The "Date Taken" cell: "…" while unread, "—" without any date. */
export function dateCell(facts: PhotoFacts | undefined): string {
  if (!facts) return "…";
  return facts.date ? dateTimeText(facts.date) : "—";
}

/** Make and model, the make left out when the model already starts with it ("Canon Canon EOS R5"). */
export function cameraText(exif: ExifData | null | undefined): string {
  const make = exif?.camera_make?.trim() ?? "";
  const model = exif?.camera_model?.trim() ?? "";
  if (make && model.toLowerCase().startsWith(make.toLowerCase())) return model;
  return [make, model].filter(Boolean).join(" ");
}

/** "6000 × 4000", or "" when either is missing. */
export function dimensionsText(exif: ExifData | null | undefined): string {
  return exif?.width && exif?.height ? `${exif.width} × ${exif.height}` : "";
}

/** "48.858370, 2.294481", or "" without a position. */
export function gpsText(exif: ExifData | null | undefined): string {
  if (exif?.gps_lat === null || exif?.gps_lat === undefined || exif.gps_lon === null || exif.gps_lon === undefined) return "";
  return `${exif.gps_lat.toFixed(6)}, ${exif.gps_lon.toFixed(6)}`;
}
