#!/usr/bin/env bash
# Builds the viewer a second time as a newer release for the update scenarios:
# same deployment settings and updater key as the build in $1, version $2
# (default: the base build's version with the patch number raised by one), into
# the sibling directory "$1-$2". Only the viewer target is built; a second run is
# incremental. Prints the new executable's path.
#
#   tests/e2e/update-package.sh build/test [0.1.3]
set -euo pipefail

BASE=$(cd "${1:?usage: update-package.sh <build dir> [version]}" && pwd)
[ -f "$BASE/CMakeCache.txt" ] || { echo "update-package: $BASE is not a configured build" >&2; exit 1; }
cache() { sed -nE "s/^$1:[A-Z]+=(.*)$/\1/p" "$BASE/CMakeCache.txt" | head -1; }

base_version=$(cache ZENTRO_VERSION)
[[ $base_version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] ||
  { echo "update-package: base version '$base_version' is not X.Y.Z" >&2; exit 1; }
VERSION=${2:-${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.$((BASH_REMATCH[3] + 1))}
OUT="$BASE-$VERSION"
SRC=$(cache CMAKE_HOME_DIRECTORY)

# The newer build must trust the same key as the one it replaces.
pub=$(cache ZENTRO_UPDATER_PUBKEY)
if [ -z "$pub" ]; then
  [ -f "$BASE/updater-dev-key/key.pub" ] || { echo "update-package: $BASE has no updater key" >&2; exit 1; }
  pub=$(base64 -w0 "$BASE/updater-dev-key/key.pub")
fi

args=(-DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" -DZENTRO_VERSION="$VERSION" -DZENTRO_UPDATER_PUBKEY="$pub")
# Every other deployment setting as the base build has it (API server, domains, automation…).
while IFS= read -r line; do
  name=${line%%:*}
  case "$name" in ZENTRO_VERSION | ZENTRO_UPDATER_PUBKEY) continue ;; esac
  args+=("-D$name=${line#*=}")
done < <(grep -E '^ZENTRO_[A-Z_]+:(STRING|BOOL|PATH)=' "$BASE/CMakeCache.txt")

mkdir -p "$OUT"
cmake -S "$SRC" -B "$OUT" "${args[@]}" >"$OUT/package-configure.log" 2>&1 ||
  { cat "$OUT/package-configure.log" >&2; exit 1; }
cmake --build "$OUT" --target zentrovia-viewer -j"${ZENTRO_JOBS:-2}" >"$OUT/package-build.log" 2>&1 ||
  { tail -60 "$OUT/package-build.log" >&2; exit 1; }
echo "$OUT/zentrovia-viewer"
