#!/usr/bin/env bash
# The preview's reply, byte for byte, from two builds of tsl-invoke: the
# same calls over 100,000 paths (one regex rule; the six-rule chain with the
# collision pass; a chain with warnings, a rejected pattern and collisions),
# their reply lines compared with cmp.
#
#   bench/preview_reply/run.sh BEFORE/tsl-invoke AFTER/tsl-invoke [PATHS]
#
# Build BEFORE from an older commit, e.g.
#   git worktree add /tmp/before COMMIT && cmake -S /tmp/before -B /tmp/before/build \
#     -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_BUILD_HOST=OFF && cmake --build /tmp/before/build --target tsl-invoke
set -euo pipefail
before=$1 after=$2 n=${3:-100000}
work=$(mktemp -d /tmp/tsl-preview-reply-XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" "$n" <<'PY'
import json, os, sys
work, n = sys.argv[1], int(sys.argv[2])
names = ["IMG_%06d.jpg", "img_%d_v3.JPG", "Scan %d page 2.png", ".hidden%d", "archive%d.tar.gz",
         "dup.jpg", "Dup.JPG", "no_ext_%d", "trailing%d.", "été %d.jpeg", "日本%d.png", "x\"q%d\\.txt"]
paths = []
for i in range(n):
    d = os.path.join(work, "tree", "d%d" % (i // 500))
    if i % 500 == 0: os.makedirs(d, exist_ok=True)
    pattern = names[i % len(names)]
    name = pattern % i if "%d" in pattern else pattern
    if i % 97 == 0: name = "folder%d" % i
    p = os.path.join(d, name)
    if not os.path.exists(p):
        os.mkdir(p) if name.startswith("folder") else open(p, "w").close()
    paths.append(p)
paths.append(os.path.join(work, "missing", "gone.jpg"))
paths.append("relative/name.txt")
chains = {
    "one": ([{"id": "replace_text", "parameters": {"target_string": "(\\d+)", "replacement_string": "<$1>",
                                                   "occurrence": "All", "use_regex": True}}], "skip"),
    "six": ([
        {"id": "replace_text", "parameters": {"target_string": "(?P<num>\\d+)(_v(\\d))?", "replacement_string": "${num}r$3", "use_regex": True}},
        {"id": "replace_text", "parameters": {"target_string": "IMG", "replacement_string": "Photo", "ignore_case": True}},
        {"id": "uppercase", "parameters": {"target": "Name"}},
        {"id": "numbering", "parameters": {"separator": "Hyphen (-)", "start_value": 1, "step_value": 1, "padding_zeros": 0, "position": "End"}},
        {"id": "prefix", "parameters": {"prefix_string": "2024 "}},
        {"id": "lowercase", "parameters": {"target": "Extension"}}], "append_number"),
    "odd": ([
        {"id": "replace_text", "parameters": {"target_string": "(", "replacement_string": "[", "use_regex": True}},
        {"id": "remove_text", "parameters": {"target_string": "\\d", "use_regex": True, "occurrence": "Last"}},
        {"id": "trim_text", "parameters": {"length": 30, "position": "End"}},
        {"id": "extension_changer", "parameters": {"new_extension": ".Raw"}},
        {"id": "new_name", "parameters": {"base_name": "same"}}], "append_number"),
}
for key, (chain, strategy) in chains.items():
    call = {"cmd": "preview_rename_batch", "args": {"input": {"paths": paths, "ruleChain": chain,
            "indexOffset": 7, "collisionStrategy": strategy}}}
    with open(os.path.join(work, key + ".calls"), "w") as f:
        f.write(json.dumps(call, ensure_ascii=False, separators=(",", ":")) + "\n")
PY
status=0
for call in one six odd; do
  "$before" --data-dir "$work/data-before" --calls "$work/$call.calls" > "$work/$call.before" 2>/dev/null
  "$after" --data-dir "$work/data-after" --calls "$work/$call.calls" > "$work/$call.after" 2>/dev/null
  if cmp -s "$work/$call.before" "$work/$call.after"; then
    echo "$call: $(wc -c < "$work/$call.after") bytes, identical"
  else
    echo "$call: replies differ"; cmp "$work/$call.before" "$work/$call.after" | head -1; status=1
  fi
done
exit $status
