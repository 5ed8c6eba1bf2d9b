// The heading of a numbered step of a screen: the yellow number and the title.

import type { ReactNode } from "react";

export function StepHeading({ step, spaced = false, children }: { step: string; spaced?: boolean; children: ReactNode }) {
  return (
    <h2 className={`m-0 ${spaced ? "mr-2 " : ""}flex items-center gap-2 text-base font-semibold text-slate-900 dark:text-slate-100`}>
      <span className="flex h-6 w-6 items-center justify-center rounded-full bg-brand text-xs text-slate-900">{step}</span>
      {children}
    </h2>
  );
}
