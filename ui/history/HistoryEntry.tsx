// One batch of the History dialog: a header line that folds and unfolds it,
// and, unfolded, the details area with the batch's sample rows.

import { countsText, formatHistoryTime } from "./format";
import { operationTypeLabel } from "../shared/operationTypes";
import { fileNameOf } from "../shared/pathText";
import type { HistoryItem, HistoryLog } from "../shared/records";

const MUTED = "text-slate-500 dark:text-slate-400";
const AMBER = "text-amber-600 dark:text-amber-400";
const RED = "text-red-600 dark:text-red-400";
const GREEN = "text-emerald-600 dark:text-emerald-400";

/** One result row in three lines: old name, "→ " new name, status. */
function ItemBlock({ item, targetClass, statusClass }: { item: HistoryItem; targetClass: string; statusClass: string }) {
  return (
    <li className="min-w-0" data-testid="history-item">
      <div className={`truncate ${MUTED}`} title={item.original_path}>
        {fileNameOf(item.original_path)}
      </div>
      <div className={`truncate ${targetClass}`} title={item.target_path}>
        {"→ "}
        {fileNameOf(item.target_path)}
      </div>
      <div className={`truncate ${statusClass}`}>{item.status}</div>
    </li>
  );
}

function SampleSection({
  testId,
  heading,
  colour,
  items,
}: {
  testId: string;
  heading: string;
  colour: string;
  items: HistoryItem[];
}) {
  return (
    <section data-testid={testId}>
      <h4 className={`mb-1 mt-0 text-xs font-semibold ${colour}`}>{heading}</h4>
      <ul className="m-0 flex list-none flex-col gap-1.5 p-0 font-mono text-xs">
        {items.map((item, i) => (
          <ItemBlock key={i} item={item} targetClass={colour} statusClass={colour} />
        ))}
      </ul>
    </section>
  );
}

function LegacySection({ items }: { items: HistoryItem[] }) {
  return (
    <section data-testid="history-legacy">
      <h4 className={`mb-1 mt-0 text-xs font-semibold ${MUTED}`}>Legacy full list</h4>
      <ul className="m-0 flex max-h-[10rem] list-none flex-col gap-1.5 overflow-y-auto p-0 text-xs">
        {items.map((item, i) => (
          <ItemBlock key={i} item={item} targetClass={GREEN} statusClass={item.status === "success" ? GREEN : AMBER} />
        ))}
      </ul>
    </section>
  );
}

/** The details area, each part only when its condition holds. */
export function HistoryDetails({ entry }: { entry: HistoryLog }) {
  const { skippedItems, failedItems, successSamples, successCount } = entry.summary;
  const legacy = entry.legacyItems;
  const onlySuccesses = successSamples.length > 0 && skippedItems.length === 0 && failedItems.length === 0;
  return (
    <div className="flex min-w-0 flex-col gap-3 px-3 pb-3" data-testid="history-entry-details">
      {skippedItems.length > 0 && (
        <SampleSection testId="history-skipped" heading="Skipped (sample)" colour={AMBER} items={skippedItems} />
      )}
      {failedItems.length > 0 && (
        <SampleSection testId="history-failed" heading="Failed (sample)" colour={RED} items={failedItems} />
      )}
      {legacy !== undefined && legacy.length > 0 && <LegacySection items={legacy} />}
      {onlySuccesses && (
        <p className="m-0 text-xs text-slate-700 dark:text-slate-200" data-testid="history-success-line">
          {`All ${successCount} rename(s) succeeded. Sample: `}
          {successSamples.map((item) => fileNameOf(item.target_path)).join(", ")}
        </p>
      )}
    </div>
  );
}

export function HistoryEntry({
  entry,
  expanded,
  onToggle,
}: {
  entry: HistoryLog;
  expanded: boolean;
  onToggle: (batchId: string) => void;
}) {
  return (
    <li className="min-w-0" data-testid="history-entry" data-batch-id={entry.batchId}>
      <button
        type="button"
        aria-expanded={expanded}
        data-testid="history-entry-header"
        onClick={() => onToggle(entry.batchId)}
        className="flex w-full items-center justify-between gap-3 px-3 py-2 text-left transition-colors hover:bg-slate-100 dark:hover:bg-slate-700/50"
      >
        <span className="truncate font-semibold text-slate-900 dark:text-slate-100" data-testid="history-entry-label">
          {operationTypeLabel(entry.operationType)}
        </span>
        <span className={`shrink-0 text-xs ${MUTED}`} data-testid="history-entry-time">
          {formatHistoryTime(entry.timestamp)}
        </span>
        <span className={`shrink-0 text-xs ${MUTED}`} data-testid="history-entry-counts">
          {countsText(entry.summary)}
        </span>
        <span className="shrink-0 text-xs" aria-hidden="true" data-testid="history-entry-marker">
          {expanded ? "▼" : "▶"}
        </span>
      </button>
      {expanded && <HistoryDetails entry={entry} />}
    </li>
  );
}
