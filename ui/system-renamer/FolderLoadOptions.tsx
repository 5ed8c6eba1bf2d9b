// FolderLoadOptions: the recursive flag, the type buttons and the custom
// extension buttons of a folder load. It keeps no state: what it shows
// changes only through its properties.
//
// Test ids: folder-load-recursive, folder-load-type-{name}, folder-load-custom, folder-load-ext-{ext}.

import { FOLDER_LOAD_CATEGORIES } from "./folderLoad";
import type { SupportedExtensions } from "../shared/records";

const CUSTOM_EXTENSION_BUTTONS = 80;

export interface FolderLoadOptionsProps {
  recursive: boolean;
  onRecursiveChange: (recursive: boolean) => void;
  categories: ReadonlySet<string>;
  onToggleCategory: (name: string) => void;
  customExtPick: ReadonlySet<string>;
  onToggleCustomExt: (ext: string) => void;
  extCatalog: SupportedExtensions | null;
}

export function FolderLoadOptions({
  recursive,
  onRecursiveChange,
  categories,
  onToggleCategory,
  customExtPick,
  onToggleCustomExt,
  extCatalog,
}: FolderLoadOptionsProps) {
  return (
    <div className="flex flex-col gap-3">
      <label className="flex cursor-pointer items-center gap-2 text-sm text-slate-800 dark:text-slate-200">
        <input
          type="checkbox"
          checked={recursive}
          onChange={(e) => onRecursiveChange(e.target.checked)}
          data-testid="folder-load-recursive"
        />
        Include subfolders (recursive)
      </label>
      <div>
        <p className="m-0 mb-1 text-xs text-slate-500 dark:text-slate-400">File types</p>
        <div className="flex flex-wrap gap-1.5">
          {FOLDER_LOAD_CATEGORIES.map((name) => (
            <button
              key={name}
              type="button"
              onClick={() => onToggleCategory(name)}
              aria-pressed={categories.has(name)}
              className={`rounded-md px-2.5 py-1 text-xs capitalize ${
                categories.has(name)
                  ? "bg-sky-200 text-slate-900 dark:bg-sky-800 dark:text-white"
                  : "bg-slate-100 text-slate-700 dark:bg-slate-700 dark:text-slate-200"
              }`}
              data-testid={`folder-load-type-${name}`}
            >
              {name}
            </button>
          ))}
        </div>
      </div>
      {extCatalog && !categories.has("all") && (
        <div
          className="max-h-32 overflow-y-auto rounded-md border border-slate-200 p-2 text-xs dark:border-slate-700"
          data-testid="folder-load-custom"
        >
          <p className="m-0 mb-1 text-slate-600 dark:text-slate-300">Custom extensions (optional)</p>
          <div className="flex flex-wrap gap-1">
            {(extCatalog.allExtensions ?? []).slice(0, CUSTOM_EXTENSION_BUTTONS).map((ext) => (
              <button
                key={ext}
                type="button"
                onClick={() => onToggleCustomExt(ext)}
                aria-pressed={customExtPick.has(ext)}
                className={`rounded px-1.5 py-0.5 text-xs ${
                  customExtPick.has(ext)
                    ? "bg-amber-200 text-amber-900 dark:bg-amber-700 dark:text-white"
                    : "text-slate-700 dark:text-slate-300"
                }`}
                data-testid={`folder-load-ext-${ext}`}
              >
                .{ext}
              </button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
