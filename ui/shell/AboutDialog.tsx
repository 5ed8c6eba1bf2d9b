// The About dialog, opened from the footer: the product's name, the version
// the back end reports and a link to the website.

import { openUrl } from "../shared/bridge";
import { Overlay } from "../shared/Overlay";
import { WEBSITE_URL, websiteDomain } from "./website";

interface AboutDialogProps {
  version: string;
  onClose: () => void;
}

export function AboutDialog({ version, onClose }: AboutDialogProps) {
  return (
    <Overlay labelledBy="about-title" testId="about-dialog" onBackdrop={onClose}>
      <div className="w-full max-w-[28rem] rounded-xl border border-slate-200 bg-white shadow-2xl dark:border-slate-700 dark:bg-slate-800">
        <div className="flex flex-col items-center px-6 pb-5 pt-7 text-center">
          <img src="/logo-132.png" alt="" className="h-16 w-16 object-contain" />
          <h2 id="about-title" className="mb-0 mt-3 text-xl font-semibold text-slate-900 dark:text-slate-100">
            Tessaly
          </h2>
          <p className="mb-0 mt-1 text-sm text-slate-600 dark:text-slate-300">Batch rename, tag editing, and file organization.</p>
          {version !== "" && (
            <p className="mb-0 mt-2 text-xs text-slate-500 dark:text-slate-400" data-testid="about-version">
              Version {version}
            </p>
          )}
        </div>
        <div className="flex items-center justify-between border-t border-slate-200 px-5 py-3 dark:border-slate-700">
          <button
            type="button"
            data-testid="about-website"
            onClick={() => void openUrl(WEBSITE_URL).catch(() => {})}
            className="rounded px-1 text-xs text-blue-600 underline-offset-2 hover:underline dark:text-blue-400"
          >
            {websiteDomain()}
          </button>
          <button
            type="button"
            data-testid="about-close"
            onClick={onClose}
            className="rounded-lg border border-slate-300 px-4 py-1.5 text-sm text-slate-800 transition-colors hover:bg-slate-100 dark:border-slate-600 dark:text-slate-100 dark:hover:bg-slate-700"
          >
            Close
          </button>
        </div>
      </div>
    </Overlay>
  );
}
