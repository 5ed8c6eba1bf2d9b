// The extension filter of a folder scan, made from the chosen file types
// and the custom extensions.

import type { SupportedExtensions } from "./records";

/** The type that stands for every file. */
export const ALL_CATEGORIES = "all";

/** The extensionFilter of a folder scan, or null for every file. */
export function build_extension_filter(
  categories: ReadonlySet<string>,
  customExtensions: ReadonlySet<string>,
  catalog: SupportedExtensions | null | undefined,
): string | null {
  if (categories.has(ALL_CATEGORIES) || !catalog) return null;
  const wanted = new Set<string>();
  for (const category of categories) {
    if (!Object.prototype.hasOwnProperty.call(catalog, category)) continue;
    const list = (catalog as unknown as Record<string, unknown>)[category];
    if (Array.isArray(list)) for (const ext of list) wanted.add(String(ext).toLowerCase());
  }
  for (const ext of customExtensions) wanted.add(ext.toLowerCase());
  return wanted.size === 0 ? null : [...wanted].join(",");
}
