// The collapsible panel at the right: the focused file's picture and its
// six details.
//
// Test ids: details-panel (data-open), details-toggle, details-image, details-message,
// detail-{name|directory|size|extension|created|modified}.

import { local_file_url } from "../shell/bridge";
import { previewPanelStore } from "../shell/stores";
import { is_image_path, localTimeText } from "./grid";
import { useScreen, type SystemRenamerStore } from "./store";

const OPEN_WIDTH = 280;
const CLOSED_WIDTH = 28;

function Detail({ label, value, id }: { label: string; value: string | null | undefined; id: string }) {
  return (
    <div className="min-w-0">
      <dt className="text-xs font-medium text-slate-500 dark:text-slate-400">{label}</dt>
      <dd className="m-0 break-words text-sm text-slate-800 dark:text-slate-200" data-testid={`detail-${id}`}>
        {value === null || value === undefined || value === "" ? "—" : value}
      </dd>
    </div>
  );
}

export function DetailsPanel({ store }: { store: SystemRenamerStore }) {
  const open = previewPanelStore((s) => s.openByTab.system_renamer);
  const setPreviewOpen = previewPanelStore((s) => s.setPreviewOpen);
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const metadata = useScreen(store, (s) => s.fileMetadata);
  const imageFailed = useScreen(store, (s) => s.imageFailed);
  const hasRows = useScreen(store, (s) => s.listRows.length > 0);

  let picture;
  if (focusedPath !== null && is_image_path(focusedPath)) {
    picture = imageFailed ? (
      <p className="m-0 text-sm text-slate-500 dark:text-slate-400" data-testid="details-message">
        Preview unavailable
      </p>
    ) : (
      <img
        key={focusedPath}
        src={local_file_url(focusedPath)}
        alt={metadata?.name || "Selected file"}
        className="max-h-[240px] max-w-full object-contain"
        onError={() => store.getState().setImageFailed()}
        data-testid="details-image"
      />
    );
  } else {
    const message = !hasRows
      ? "Add files to see details and preview."
      : focusedPath !== null
        ? "Select an image file for preview."
        : "Select a row to see details and preview.";
    picture = (
      <p className="m-0 px-2 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="details-message">
        {message}
      </p>
    );
  }

  return (
    <aside
      className="flex shrink-0 flex-col overflow-hidden rounded-xl border border-slate-200 bg-white transition-[width] duration-200 dark:border-slate-700 dark:bg-slate-900"
      style={{ width: open ? OPEN_WIDTH : CLOSED_WIDTH }}
      data-testid="details-panel"
      data-open={open}
    >
      <button
        type="button"
        onClick={() => setPreviewOpen("system_renamer", !open)}
        title={open ? "Collapse preview" : "Expand preview"}
        className={`flex items-center gap-1 border-b border-slate-200 text-xs font-medium text-slate-600 hover:bg-slate-50 dark:border-slate-700 dark:text-slate-300 dark:hover:bg-slate-800 ${
          open ? "justify-between px-3 py-2" : "h-full flex-col justify-start py-2 [writing-mode:vertical-rl]"
        }`}
        data-testid="details-toggle"
      >
        {open ? (
          <>
            <span>Hide Preview</span>
            <span aria-hidden="true">▶</span>
          </>
        ) : (
          <>
            <span aria-hidden="true">◀</span>
            <span>Show Preview</span>
          </>
        )}
      </button>
      {open && (
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
          <div className="flex min-h-[120px] items-center justify-center rounded-lg bg-slate-50 dark:bg-slate-800">{picture}</div>
          <dl className="m-0 flex flex-col gap-2">
            <Detail label="File Name" value={metadata?.name} id="name" />
            <Detail label="Directory" value={metadata?.directory} id="directory" />
            <Detail label="Size" value={metadata?.size_formatted} id="size" />
            <Detail label="Extension" value={metadata?.extension} id="extension" />
            <Detail label="File Created" value={metadata ? localTimeText(metadata.created_secs) : null} id="created" />
            <Detail label="Last Write Time" value={metadata ? localTimeText(metadata.modified_secs) : null} id="modified" />
          </dl>
        </div>
      )}
    </aside>
  );
}
