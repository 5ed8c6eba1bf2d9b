# Sourced by the set-up and build scripts. The page's tools need Node
# ^20.19 or >= 22.12; when the machine's Node is older (Debian 12's own is
# 18), scripts/setup.sh installs a current LTS Node and its npm from the npm
# registry into tools/node/ of the project, and this puts them first on PATH.
TESSALY_NODE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/node"
if [[ -x "$TESSALY_NODE_DIR/node_modules/.bin/node" ]]; then
  export PATH="$TESSALY_NODE_DIR/node_modules/.bin:$PATH"
fi

# True when `node` on PATH is new enough for the page's tools.
node_is_recent() {
  command -v node > /dev/null && node -e '
    const [major, minor] = process.versions.node.split(".").map(Number);
    process.exit((major === 20 && minor >= 19) || (major === 22 && minor >= 12) || major > 22 ? 0 : 1);' 2> /dev/null
}
