// A fake command channel for component tests: records every call and answers
// from per-command handlers (a value, or a function of the arguments that may
// throw or return a promise). Unanswered commands reject with "no fake for NAME".

import { setBridge } from "../shared/bridge";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeBridge {
  calls: RecordedCall[];
  /** Calls of one command, in order. */
  callsOf(cmd: string): RecordedCall[];
  on(cmd: string, answer: Answer): FakeBridge;
  /** Makes a command reject with a text. */
  fail(cmd: string, text: string): FakeBridge;
  /** Makes a command wait until the returned function is called with its reply. */
  hold(cmd: string): { resolve: (value: unknown) => void; reject: (text: string) => void };
}

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const table = new Map<string, Answer>(Object.entries(answers));
  const calls: RecordedCall[] = [];
  const fake: FakeBridge = {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    on(cmd, answer) {
      table.set(cmd, answer);
      return fake;
    },
    fail(cmd, text) {
      table.set(cmd, () => Promise.reject(new Error(text)));
      return fake;
    },
    hold(cmd) {
      let resolve!: (value: unknown) => void;
      let reject!: (text: string) => void;
      const waiting = new Promise((res, rej) => {
        resolve = res;
        reject = (text) => rej(new Error(text));
      });
      table.set(cmd, () => waiting);
      return { resolve, reject };
    },
  };
  setBridge((cmd, args) => {
    calls.push({ cmd, args });
    if (!table.has(cmd)) return Promise.reject(new Error(`no fake for ${cmd}`));
    const answer = table.get(cmd);
    return typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  });
  return fake;
}
