// The red banner the screens show at their top.

/** A red banner at the top of the screen (the error banner, the trim warning). */
export function RedBanner({ testId, children }: { testId: string; children: string }) {
  return (
    <div
      role="alert"
      className="whitespace-pre-wrap break-words rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-800 dark:bg-red-800/30 dark:text-red-300"
      data-testid={testId}
    >
      {children}
    </div>
  );
}
