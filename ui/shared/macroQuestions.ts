// The texts of the two questions asked before macros are deleted.

export function deleteMacroMessage(name: string): string {
  return `Delete macro "${name}"? This cannot be undone.`;
}

export function deleteAllMessage(n: number): string {
  return `Delete all ${n} macro${n === 1 ? "" : "s"}? This cannot be undone.`;
}
