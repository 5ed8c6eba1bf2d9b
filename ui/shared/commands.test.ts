import { describe, expect, it } from "vitest";
import { commandsNotYetBuilt, commandTable, eventNames } from "./commands";

/** Every page source file (tests and the test helpers left out), by its path from ui/. */
const pageSources = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>(["../**/*.{ts,tsx}", "!../node_modules/**", "!../dist/**", "!../tests/**", "!../**/*.test.{ts,tsx}"], {
      query: "?raw",
      import: "default",
      eager: true,
    }),
  ).map(([path, text]) => [path.replace(/^\.\//, "shared/").replace(/^\.\.\//, ""), text]),
);

describe("command catalogue", () => {
  it("holds the 42 commands, 21 run on the main thread and 21 as tasks, and the three progress events", () => {
    const kinds = Object.values(commandTable).map((entry) => entry.runs);
    expect(kinds).toHaveLength(42);
    expect(kinds.filter((k) => k === "sync")).toHaveLength(21);
    expect(kinds.filter((k) => k === "async")).toHaveLength(21);
    expect(eventNames).toEqual(["rename-progress", "move-progress", "copy-progress"]);
  });

  it("marks as not yet built only commands of the table, each once", () => {
    expect(new Set(commandsNotYetBuilt).size).toBe(commandsNotYetBuilt.length);
    for (const name of commandsNotYetBuilt) expect(Object.keys(commandTable)).toContain(name);
  });

  it("is the only caller of the bridge's command call and event listening", () => {
    const files = Object.keys(pageSources);
    expect(files).toContain("shell/AppShell.tsx");
    const direct = files.filter(
      (file) =>
        file !== "shared/commands.ts" &&
        file !== "shared/bridge.ts" &&
        /\b(invoke_command|invokeCommand|listen_event|listenEvent)\b/.test(pageSources[file]),
    );
    expect(direct).toEqual([]);
  });
});
