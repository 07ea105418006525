# shellcheck shell=bash
# Sourced by the scripts: when scripts/bootstrap.sh had to install the project's own
# Node (the machine's is too old for the locked tools), that Node comes first on PATH.
ZV_NODE_BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/node_modules/.bin"
if [ -x "$ZV_NODE_BIN/node" ] && [[ ":$PATH:" != *":$ZV_NODE_BIN:"* ]]; then
  export PATH="$ZV_NODE_BIN:$PATH"
fi
