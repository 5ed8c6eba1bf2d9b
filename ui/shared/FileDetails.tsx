// The labelled values of a details panel: one `Detail` per value ("—" when
// there is none), and the six details of a file's metadata record.
//
// Test ids: detail-{id}; FileDetailRows: detail-{name|directory|size|extension|created|modified}.

import type { FileMetadata } from "./records";

export function Detail({ label, value, id }: { label: string; value: string | null | undefined; id: string }) {
  return (
    <div className="min-w-0">
      <dt className="text-xs font-medium text-slate-500 dark:text-slate-400">{label}</dt>
      <dd className="m-0 break-words text-sm text-slate-800 dark:text-slate-200" data-testid={`detail-${id}`}>
        {value === null || value === undefined || value === "" ? "—" : value}
      </dd>
    </div>
  );
}

/** Seconds since 1970 as the user's local date and time text, or "—". */
export function localTimeText(secs: number | null | undefined): string {
  if (secs === null || secs === undefined || !Number.isFinite(secs)) return "—";
  return new Date(secs * 1000).toLocaleString();
}

/** Name, folder, size, extension, creation and last write of the record (all "—" without one). */
export function FileDetailRows({ metadata }: { metadata: FileMetadata | null }) {
  return (
    <>
      <Detail label="File Name" value={metadata?.name} id="name" />
      <Detail label="Directory" value={metadata?.directory} id="directory" />
      <Detail label="Size" value={metadata?.size_formatted} id="size" />
      <Detail label="Extension" value={metadata?.extension} id="extension" />
      <Detail label="File Created" value={metadata ? localTimeText(metadata.created_secs) : null} id="created" />
      <Detail label="Last Write Time" value={metadata ? localTimeText(metadata.modified_secs) : null} id="modified" />
    </>
  );
}
