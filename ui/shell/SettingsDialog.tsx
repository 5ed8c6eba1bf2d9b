// The Settings dialog, opened from the footer: it edits a copy of the page's
// settings record (appearance, general, the default name collision rule) and
// saves it through the settings store; a failed save leaves the edits open.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { DesktopIcon, MoonIcon, SunIcon } from "../shared/icons";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import type { AppSettings } from "../shared/records";
import { Overlay } from "../shared/Overlay";
import { appTabs } from "../screens";

const SAVED_SHOWN_MS = 2000;

const THEMES = [
  { value: "light", label: "Light", icon: SunIcon },
  { value: "dark", label: "Dark", icon: MoonIcon },
  { value: "system", label: "System", icon: DesktopIcon },
] as const;

const FONT_SIZES = [
  ["small", "Small"],
  ["medium", "Medium"],
  ["large", "Large"],
] as const;

const DEFAULT_TABS = appTabs.map((tab) => [tab.id, tab.label] as const);

const COLLISION_RULES = [
  ["append_number", "Increment by number"],
  ["skip", "Skip file"],
] as const;

/** The edited copy: the built-in record overlaid with every field of the store's record. */
export function settingsCopy(record: AppSettings | null): AppSettings {
  return { ...defaultAppSettings(), ...(record ?? {}) };
}

const FIELD =
  "w-full rounded-lg border border-slate-300 bg-white px-2.5 py-1.5 text-sm text-slate-900 outline-none transition-colors focus:border-brand focus:ring-2 focus:ring-brand/30 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100";

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section>
      <h3 className="mb-3 mt-0 text-sm font-semibold text-slate-900 dark:text-slate-100">{title}</h3>
      <div className="space-y-4">{children}</div>
    </section>
  );
}

function Select({
  id,
  value,
  options,
  onChange,
}: {
  id: string;
  value: string;
  options: readonly (readonly [string, string])[];
  onChange: (value: string) => void;
}) {
  return (
    <select id={id} data-testid={id} value={value} onChange={(e) => onChange(e.target.value)} className={FIELD}>
      {options.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
    </select>
  );
}

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const settings = pageSettingsStore((s) => s.settings);
  const [copy, setCopy] = useState<AppSettings>(() => settingsCopy(null));
  const [saved, setSaved] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => {
    void pageSettingsStore.getState().load();
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  useEffect(() => {
    if (settings) setCopy(settingsCopy(settings));
  }, [settings]);

  const edit = (field: keyof AppSettings, value: unknown) => {
    setCopy((c) => ({ ...c, [field]: value }));
    setSaved(false);
  };

  const save = () => {
    pageSettingsStore
      .getState()
      .save(copy)
      .then(
        () => {
          setSaved(true);
          timers.current.push(setTimeout(() => setSaved(false), SAVED_SHOWN_MS));
        },
        // A failed save shows nothing: the dialog stays open with the edits.
        () => {},
      );
  };

  return (
    <Overlay labelledBy="settings-title" testId="settings-dialog" onBackdrop={onClose}>
      <div className="flex max-h-[90vh] w-full max-w-[32rem] flex-col rounded-xl border border-slate-200 bg-white shadow-2xl dark:border-slate-700 dark:bg-slate-800">
        <div className="flex items-center justify-between border-b border-slate-200 px-5 py-3.5 dark:border-slate-700">
          <h2 id="settings-title" className="m-0 text-lg font-semibold text-slate-900 dark:text-slate-100">
            Settings
          </h2>
          <button
            type="button"
            aria-label="Close"
            data-testid="settings-close"
            onClick={onClose}
            className="flex h-7 w-7 items-center justify-center rounded-md text-slate-500 transition-colors hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-700 dark:hover:text-slate-100"
          >
            ✕
          </button>
        </div>

        <div className="min-h-0 flex-1 space-y-6 overflow-y-auto px-5 py-5 text-sm text-slate-700 dark:text-slate-200">
          <Section title="Appearance">
            <div className="flex items-center justify-between gap-4">
              <span id="settings-theme-label" className="font-medium">
                Theme
              </span>
              <div role="group" aria-labelledby="settings-theme-label" className="inline-flex rounded-lg border border-slate-200 bg-slate-100 p-0.5 dark:border-slate-700 dark:bg-slate-900">
                {THEMES.map(({ value, label, icon: Icon }) => {
                  const selected = copy.theme === value;
                  return (
                    <button
                      key={value}
                      type="button"
                      aria-pressed={selected}
                      data-testid={`settings-theme-${value}`}
                      onClick={() => edit("theme", value)}
                      className={`flex items-center gap-1.5 rounded-md px-3 py-1 text-sm transition-colors [&>svg]:h-4 [&>svg]:w-4 ${
                        selected
                          ? "bg-brand font-medium text-slate-900 shadow-sm"
                          : "text-slate-600 hover:bg-white hover:text-slate-900 dark:text-slate-300 dark:hover:bg-slate-800 dark:hover:text-white"
                      }`}
                    >
                      <Icon />
                      {label}
                    </button>
                  );
                })}
              </div>
            </div>
            <div className="flex items-center justify-between gap-4">
              <label htmlFor="settings-font-size" className="font-medium">
                Listing font size
              </label>
              <div className="w-40">
                <Select
                  id="settings-font-size"
                  value={typeof copy.listing_font_size === "string" ? copy.listing_font_size : "medium"}
                  options={FONT_SIZES}
                  onChange={(v) => edit("listing_font_size", v)}
                />
              </div>
            </div>
          </Section>

          <Section title="General">
            <div>
              <label htmlFor="settings-default-tab" className="mb-1.5 block font-medium">
                Default tab on startup
              </label>
              <Select id="settings-default-tab" value={copy.default_tab} options={DEFAULT_TABS} onChange={(v) => edit("default_tab", v)} />
            </div>
            <label className="flex items-center gap-2.5">
              <input
                type="checkbox"
                data-testid="settings-auto-check"
                checked={copy.auto_check_updates === true}
                onChange={(e) => edit("auto_check_updates", e.target.checked)}
                className="h-4 w-4 accent-brand"
              />
              Check for updates on startup
            </label>
          </Section>

          <Section title="Default name collision rule">
            <div>
              <label htmlFor="settings-collision" className="mb-1.5 block font-medium">
                Default name collision rule
              </label>
              <Select
                id="settings-collision"
                value={copy.conflict_resolution_default}
                options={COLLISION_RULES}
                onChange={(v) => edit("conflict_resolution_default", v)}
              />
              <p className="mb-0 mt-1.5 text-xs text-slate-500 dark:text-slate-400">
                Used when a file with the same name already exists in the destination.
              </p>
            </div>
          </Section>
        </div>

        <div className="flex items-center justify-end gap-2 border-t border-slate-200 px-5 py-3 dark:border-slate-700">
          {saved && (
            <span className="mr-1 text-sm text-emerald-600 dark:text-emerald-400" data-testid="settings-saved">
              Saved
            </span>
          )}
          <button
            type="button"
            data-testid="settings-cancel"
            onClick={onClose}
            className="rounded-lg border border-slate-300 px-4 py-2 text-sm text-slate-800 transition-colors hover:bg-slate-100 dark:border-slate-600 dark:text-slate-100 dark:hover:bg-slate-700"
          >
            Cancel
          </button>
          <button
            type="button"
            data-testid="settings-save"
            onClick={save}
            className="rounded-lg bg-brand px-4 py-2 text-sm font-medium text-slate-900 transition-colors hover:bg-brand-dark"
          >
            Save
          </button>
        </div>
      </div>
    </Overlay>
  );
}
