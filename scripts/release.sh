#!/usr/bin/env bash
# Publishes a viewer release into an update directory served by the demo service
# (--updates-dir): copies the package, signs it with minisign (the trusted comment
# names the version and the platform, which the updater insists on) and writes manifest.json with the
# linux-x86_64 entry. The secret key is given on the command line; none is kept here.
#
#   scripts/release.sh --version 0.1.3 --seckey zentrovia.key \
#       --out /tmp/updates [--binary build/dev/zentrovia-viewer [--deb FILE.deb]] [--build-dir build/release] \
#       [--base-url http://127.0.0.1:8787/update/viewer-cn] [--notes "text"] [--min-version X.Y.Z]
#
# Without --binary the viewer is built for --version (cmake, target zentrovia-viewer) in
# --build-dir as a release (ZENTRO_RELEASE: HTTPS but for loopback), trusting the public
# key of --seckey, which must not be a build's throwaway key; its Debian package (cpack)
# is published signed beside the executable, for installs the package manager updates.
# With --binary an existing build is published as it is (the tests publish theirs signed
# with their throwaway key), with --deb its package too.
set -euo pipefail

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
die() { echo "release: $*" >&2; exit 1; }

VERSION="" SECKEY="" OUT="" BINARY="" DEB="" BUILD_DIR="" NOTES="" MIN_VERSION=""
BASE_URL="http://127.0.0.1:8787/update/viewer-cn"
while (($#)); do
  case "$1" in
    --version) VERSION=${2-}; shift 2 ;;
    --seckey) SECKEY=${2-}; shift 2 ;;
    --out) OUT=${2-}; shift 2 ;;
    --binary) BINARY=${2-}; shift 2 ;;
    --deb) DEB=${2-}; shift 2 ;;
    --build-dir) BUILD_DIR=${2-}; shift 2 ;;
    --base-url) BASE_URL=${2-}; shift 2 ;;
    --notes) NOTES=${2-}; shift 2 ;;
    --min-version) MIN_VERSION=${2-}; shift 2 ;;
    -h|--help) usage ;;
    *) die "unknown argument: $1" ;;
  esac
done

semver='^[0-9]+\.[0-9]+\.[0-9]+$'
[[ $VERSION =~ $semver ]] || die "--version must be X.Y.Z (got '${VERSION}')"
[[ -z $MIN_VERSION || $MIN_VERSION =~ $semver ]] || die "--min-version must be X.Y.Z"
[ -n "$SECKEY" ] && [ -f "$SECKEY" ] || die "--seckey must name a minisign secret key file"
[ -n "$OUT" ] || die "--out is required"
command -v minisign >/dev/null || die "minisign is not installed"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/node-env.sh"
command -v node >/dev/null || die "node is needed to write the manifest"
BASE_URL=${BASE_URL%/}

if [ -z "$BINARY" ]; then
  BUILD_DIR=${BUILD_DIR:-$ROOT/build/release-$VERSION}
  # The release must report the version it is signed for (or it would be offered itself
  # again) and trust the key that signs it (not a throwaway key of the build dir).
  keydir=$(mktemp -d)
  trap 'rm -rf "$keydir"' EXIT
  # A build makes a throwaway pair in <build>/updater-dev-key/ for tests; never ship one.
  case "$(cd "$(dirname "$SECKEY")" && pwd)" in
    */updater-dev-key) die "$SECKEY is a build's throwaway key; a release needs the release key" ;;
  esac
  minisign -R -s "$SECKEY" -p "$keydir/key.pub" >/dev/null || die "cannot read the public key from $SECKEY"
  # ZENTRO_RELEASE refuses plain-HTTP opener entries, automation and a missing key.
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZENTRO_VERSION="$VERSION" -DZENTRO_RELEASE=ON \
    -DZENTRO_CHECKOUT_ORIGINS="${ZENTRO_CHECKOUT_ORIGINS:-}" \
    -DZENTRO_UPDATER_PUBKEY="$(base64 -w0 "$keydir/key.pub")" >/dev/null || die "the release build was refused (above)"
  cmake --build "$BUILD_DIR" --target zentrovia-viewer -j2 >/dev/null
  BINARY=$(find "$BUILD_DIR" -type f -name zentrovia-viewer -perm -u+x | head -1)
  debdir=$(mktemp -d)
  trap 'rm -rf "$keydir" "$debdir"' EXIT
  (cd "$BUILD_DIR" && cpack -G DEB -B "$debdir" >/dev/null) || die "cpack could not make the Debian package"
  DEB=$(find "$debdir" -maxdepth 1 -name "zentrovia-viewer_${VERSION}_*.deb" | head -1)
  [ -n "$DEB" ] || die "cpack made no zentrovia-viewer_${VERSION}_*.deb"
fi
[ -f "$BINARY" ] || die "package not found: $BINARY"
[ -z "$DEB" ] || [ -f "$DEB" ] || die "Debian package not found: $DEB"

# Copies $1 into packages/ as $2 and signs it with the trusted comment $3. Written
# under a temporary name and renamed, so a server never serves half a package.
publish_signed() {
  cp "$1" "$OUT/packages/.$2.tmp"
  mv -f "$OUT/packages/.$2.tmp" "$OUT/packages/$2"
  rm -f "$OUT/packages/$2.minisig"
  minisign -S -s "$SECKEY" -m "$OUT/packages/$2" -x "$OUT/packages/$2.minisig" -t "$3" </dev/null >/dev/null ||
    die "minisign could not sign $2"
}

NAME="zentrovia-viewer-$VERSION-linux-x86_64"
mkdir -p "$OUT/packages"
publish_signed "$BINARY" "$NAME" "version:$VERSION platform:linux-x86_64"
DEB_URL=""
if [ -n "$DEB" ]; then
  DEB_NAME="zentrovia-viewer_${VERSION}_amd64.deb"
  # Its own kind of trusted comment: the updater, which wants "version:", never
  # takes this signature for one of the executable.
  publish_signed "$DEB" "$DEB_NAME" "deb-version:$VERSION"
  DEB_URL="$BASE_URL/packages/$DEB_NAME"
fi

node - "$OUT" "$VERSION" "$BASE_URL/packages/$NAME" "$OUT/packages/$NAME.minisig" "$NOTES" "$MIN_VERSION" "$DEB_URL" <<'EOF'
const fs = require("fs");
const path = require("path");
const [out, version, url, sigFile, notes, minVersion, debUrl] = process.argv.slice(2);
const writeJson = (file, value) => {
  const tmp = path.join(out, "." + file + ".tmp");
  fs.writeFileSync(tmp, JSON.stringify(value, null, 2) + "\n");
  fs.renameSync(tmp, path.join(out, file));
};
const manifest = {
  version,
  notes: notes || `ZENTROVIA viewer ${version}`,
  pub_date: new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
  platforms: {
    "linux-x86_64": { url, signature: fs.readFileSync(sigFile, "utf8"), ...(debUrl ? { deb: debUrl } : {}) },
  },
};
writeJson("manifest.json", manifest);
if (minVersion) {
  let policy = {};
  try { policy = JSON.parse(fs.readFileSync(path.join(out, "policy.json"), "utf8")); } catch {}
  if (typeof policy !== "object" || policy === null || Array.isArray(policy)) policy = {};
  policy.minVersion = minVersion;
  writeJson("policy.json", policy);
}
EOF
echo "release: $VERSION -> $OUT/manifest.json ($NAME)"
