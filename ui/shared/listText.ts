// The text size of the screens' file lists, from the listing font size setting.

/** Text size of the screens' file lists (header and rows) for `listing_font_size`. */
export function listTextClass(listingFontSize: string | null | undefined): string {
  if (listingFontSize === "small") return "text-xs";
  if (listingFontSize === "large") return "text-base";
  return "text-sm";
}
