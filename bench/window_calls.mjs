// The calls the page makes during a window benchmark's timed run, so that
// the direct side makes exactly those calls (bench-*-direct --replay, see
// bench/direct_calls.h): none the page made before the timer, no argument
// other than the page's.
//
//   const result = await app.execAsync(`${RECORD_CALLS} ...timed run...; return { ms, calls: stopRecording() };`);
//   writeCalls(file, result.calls, windowFolder, directFolder);

import { writeFileSync } from "node:fs";

/** Script text: from here on every message the page posts is kept; `stopRecording()` ends it and gives them. */
export const RECORD_CALLS = `
  const recordedChannel = window.webkit.messageHandlers.tsl;
  const recordedPost = recordedChannel.postMessage.bind(recordedChannel);
  const recorded = [];
  recordedChannel.postMessage = (message) => {
    recorded.push(typeof message === 'string' ? JSON.parse(message) : message);
    return recordedPost(message);
  };
  const stopRecording = () => { recordedChannel.postMessage = recordedPost; return recorded; };
`;

/** The host's own commands (its dialogs, the test build's hooks) answer in the window alone: no back-end work. */
const hostOnly = ({ cmd }) => cmd.startsWith("plugin:") || cmd.startsWith("e2e:");

/**
 * One line {"cmd":..,"args":..} per back-end call, each `from` in the
 * arguments' text made `to` (a folder the direct side runs on).
 */
export function writeCalls(file, calls, from = null, to = null) {
  const lines = calls.filter((c) => !hostOnly(c)).map(({ cmd, json }) => `{"cmd":${JSON.stringify(cmd)},"args":${from === null ? json : json.split(from).join(to)}}\n`);
  writeFileSync(file, lines.join(""));
}

/** "read_exif 12, execute_rename_batch 1": the back-end calls by command. */
export function callCounts(calls) {
  const counts = new Map();
  for (const { cmd } of calls.filter((c) => !hostOnly(c))) counts.set(cmd, (counts.get(cmd) ?? 0) + 1);
  return [...counts].map(([cmd, n]) => `${cmd} ${n}`).join(", ");
}
