#!/usr/bin/env bash
# Tries the README's commands as a new machine would: builds a Debian 12 root with
# debootstrap (minbase, from Debian's mirror), copies in a clone of this checkout's
# commit (not the working tree), and runs scripts/bootstrap.sh, scripts/run.sh
# --build-only and scripts/test.sh inside it, printing the time of each step, the
# root's disk use after it and the peak memory of everything running in the root.
# Needs root and debootstrap; takes 20-40 minutes on 2 cores. Not part of CI.
#
#   scripts/check-fresh.sh [--rev REV] [--dir DIR] [--mirror URL] [--keep]
#
#   --rev     the commit to try (default HEAD)
#   --dir     where the root is made (default a new folder under /var/tmp)
#   --mirror  Debian mirror (default http://deb.debian.org/debian)
#   --keep    leave the root (unmounted) for a look afterwards
set -euo pipefail

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
die() { echo "check-fresh: $*" >&2; exit 1; }

REPO=$(cd "$(dirname "$0")/.." && pwd)
REV=HEAD DIR="" MIRROR=http://deb.debian.org/debian KEEP=0
while (($#)); do
  case "$1" in
    --rev) REV=${2-}; shift 2 ;;
    --dir) DIR=${2-}; shift 2 ;;
    --mirror) MIRROR=${2-}; shift 2 ;;
    --keep) KEEP=1; shift ;;
    -h|--help) usage ;;
    *) die "unknown argument: $1" ;;
  esac
done
[ "$(id -u)" = 0 ] || die "needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null || die "debootstrap is not installed (apt-get install debootstrap)"
command -v findmnt >/dev/null || die "findmnt is not installed"
SHA=$(git -C "$REPO" rev-parse --verify "$REV^{commit}") || die "no commit $REV"

if [ -z "$DIR" ]; then
  WORK=$(mktemp -d /var/tmp/zentro-fresh.XXXXXX)
else
  mkdir -p "$DIR"
  WORK=$(cd "$DIR" && pwd)
  [ -z "$(ls -A "$WORK")" ] || die "$WORK is not empty"
fi
ROOTFS=$WORK/root
SRC=/root/zentrovia
PEAK=$WORK/peak-kib

# --- cleanup: nothing may be deleted through a live mount ---------------------
sampler=""
mounts_under_root() { findmnt -rn -o TARGET | awk -v r="$ROOTFS" 'index($0, r "/") == 1' | sort -r; }
# Processes whose root directory is the root (one find, not a fork per process).
procs_in_root() {
  find /proc -mindepth 2 -maxdepth 2 -name root -lname "$ROOTFS" 2>/dev/null | cut -d/ -f3 || true
}
cleanup() {
  local rc=$? m p left
  trap - EXIT INT TERM
  [ -z "$sampler" ] || { kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null || true; }
  # Whatever the steps left running inside (daemons of the test session) holds the mounts.
  for p in $(procs_in_root); do kill -TERM "$p" 2>/dev/null || true; done
  sleep 1
  for p in $(procs_in_root); do kill -KILL "$p" 2>/dev/null || true; done
  for m in $(mounts_under_root); do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
  left=$(mounts_under_root)
  if [ -n "$left" ]; then
    echo "check-fresh: still mounted under $ROOTFS, so it is left in place:" >&2
    echo "$left" >&2
    exit 1
  fi
  if [ "$KEEP" = 1 ]; then
    echo "check-fresh: root kept (unmounted) in $ROOTFS"
  else
    rm -rf --one-file-system "$WORK"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- steps ---------------------------------------------------------------------
declare -a summary
size_of_root() { du -sxh "$ROOTFS" 2>/dev/null | cut -f1; }
step() { # $1 = name, rest = command
  local name=$1 t0 t1 rc
  shift
  echo "=== $name"
  t0=$(date +%s)
  # In the background, so a TERM to this script is handled (cleanup) while a step runs.
  set +e
  "$@" &
  wait $!
  rc=$?
  set -e
  t1=$(date +%s)
  summary+=("$(printf '%-28s %3dm%02ds  exit %-3s root %s' "$name" $(((t1 - t0) / 60)) $(((t1 - t0) % 60)) "$rc" "$(size_of_root)")")
  echo "=== $name: $((t1 - t0)) s, exit $rc"
  return "$rc"
}
report() {
  echo
  echo "check-fresh $(git -C "$REPO" log -1 --format='%h %cs' "$SHA") on $(nproc) cores"
  printf '%s\n' "${summary[@]}"
  [ ! -s "$PEAK" ] || echo "peak memory of the processes in the root: $(($(cat "$PEAK") / 1024)) MiB"
}

in_root() { # runs a command in the root as a login on a new machine would (root, no sudo needed)
  chroot "$ROOTFS" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${ca_env[@]}" \
    bash -c "cd $SRC && $1"
}

# Peak of the summed resident memory of everything running in the root, every 2 s.
sample_memory() {
  local peak=0 sum p key kb _
  while sleep 2; do
    sum=0
    for p in $(procs_in_root); do
      while read -r key kb _; do
        [ "$key" = VmRSS: ] && sum=$((sum + kb))
      done 2>/dev/null <"/proc/$p/status" || true
    done
    if ((sum > peak)); then peak=$sum; echo "$peak" >"$PEAK"; fi
  done
}

prepare_root() {
  debootstrap --variant=minbase bookworm "$ROOTFS" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 ||
    { tail -30 "$WORK/debootstrap.log"; return 1; }
  # A fresh install also has the update and security suites.
  cat >"$ROOTFS/etc/apt/sources.list" <<EOF
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
}

# The package clients here may trust a CA of their own (a proxy's); the root gets it too.
ca_env=()
carry_ca() {
  local ca="" c apt_ca=""
  eval "$(apt-config shell apt_ca Acquire::https::CaInfo 2>/dev/null || true)"
  for c in "$(npm config get cafile 2>/dev/null || true)" "$apt_ca" "${NODE_EXTRA_CA_CERTS:-}"; do
    if [ -n "$c" ] && [ -f "$c" ]; then ca=$c; break; fi
  done
  [ -n "$ca" ] || { echo "no CA bundle configured for apt or npm; none carried in"; return 0; }
  echo "carrying in the CA bundle $ca"
  cp "$ca" "$ROOTFS/etc/host-ca-bundle.crt"
  ca_env=(npm_config_cafile=/etc/host-ca-bundle.crt NODE_EXTRA_CA_CERTS=/etc/host-ca-bundle.crt)
  [ -z "$apt_ca" ] || echo 'Acquire::https::CaInfo "/etc/host-ca-bundle.crt";' >"$ROOTFS/etc/apt/apt.conf.d/99host-ca"
}

copy_checkout() {
  git clone -q --no-hardlinks "$REPO" "$ROOTFS$SRC"
  git -C "$ROOTFS$SRC" checkout -q --detach "$SHA"
  git -C "$ROOTFS$SRC" log -1 --oneline
}

mount_root() {
  mount -t proc proc "$ROOTFS/proc"
  mount -o bind,ro /sys "$ROOTFS/sys"
  mount --bind /dev "$ROOTFS/dev"
  mount --bind /dev/pts "$ROOTFS/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$ROOTFS/dev/shm"
  touch "$ROOTFS/etc/resolv.conf"
  mount -o bind,ro /etc/resolv.conf "$ROOTFS/etc/resolv.conf"
  findmnt -rn -o TARGET | awk -v r="$ROOTFS" 'index($0, r "/") == 1'
}

echo "check-fresh: commit $SHA in $ROOTFS"
rc=0
step "debootstrap bookworm" prepare_root || rc=$?
if [ "$rc" = 0 ]; then
  carry_ca
  copy_checkout
  mount_root
  sample_memory &
  sampler=$!
  step "scripts/bootstrap.sh" in_root "scripts/bootstrap.sh" || rc=$?
fi
[ "$rc" != 0 ] || step "scripts/run.sh --build-only" in_root "scripts/run.sh --build-only" || rc=$?
[ "$rc" != 0 ] || step "scripts/test.sh" in_root "scripts/test.sh" || rc=$?
report
exit "$rc"
