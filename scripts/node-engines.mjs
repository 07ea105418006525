#!/usr/bin/env node
// Does this Node satisfy the "engines.node" range of every package a lock installs
// on this machine? Exit 0 if so; otherwise prints the ranges it misses and exits 1
// (2 for a range it cannot read). Runs on old Node too (bootstrap asks the machine's
// Node before it knows its version), so it keeps to plain syntax.
//
//   node scripts/node-engines.mjs [--version X.Y.Z] <package-lock.json>...
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

function parseVersion(text) {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(text.trim());
  if (!m) throw new Error('not a version: ' + text);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

function cmp(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// "1", "1.2", "1.x", "*" → the numbers given (wildcards end the list).
function partial(text, range) {
  const t = text.replace(/^v/, '').replace(/[-+].*$/, '');
  if (t === '' || t === '*' || t === 'x' || t === 'X') return [];
  const parts = t.split('.');
  const nums = [];
  for (const p of parts) {
    if (p === 'x' || p === 'X' || p === '*') break;
    if (!/^\d+$/.test(p)) throw new Error('cannot read range "' + range + '"');
    nums.push(Number(p));
  }
  if (nums.length > 3) throw new Error('cannot read range "' + range + '"');
  return nums;
}

function fill(nums) {
  return [nums[0] || 0, nums[1] || 0, nums[2] || 0];
}

// The upper bound just past a partial version: "1.2" → <1.3.0, "1" → <2.0.0.
function bump(nums) {
  if (nums.length === 1) return [nums[0] + 1, 0, 0];
  return [nums[0], nums[1] + 1, 0];
}

// One comparator (">=1.2", "^3", "~1.2.3", "1.x") as [[op, version], ...] bounds.
function comparator(token, range) {
  const m = /^(<=|>=|<|>|=|\^|~>?|)(.*)$/.exec(token);
  const op = m[1];
  const nums = partial(m[2], range);
  const lo = fill(nums);
  if (nums.length === 0) return op === '<' || op === '>' ? [['<', [0, 0, 0]]] : [];
  const full = nums.length === 3;
  switch (op) {
    case '':
    case '=':
      return full
        ? [['=', lo]]
        : [
            ['>=', lo],
            ['<', bump(nums)],
          ];
    case '>=':
      return [['>=', lo]];
    case '>':
      return full ? [['>', lo]] : [['>=', bump(nums)]];
    case '<':
      return [['<', lo]];
    case '<=':
      return full ? [['<=', lo]] : [['<', bump(nums)]];
    case '~':
    case '~>':
      return [
        ['>=', lo],
        ['<', nums.length === 1 ? bump(nums) : [lo[0], lo[1] + 1, 0]],
      ];
    case '^': {
      let hi;
      if (lo[0] > 0 || nums.length === 1) hi = [lo[0] + 1, 0, 0];
      else if (lo[1] > 0 || nums.length === 2) hi = [0, lo[1] + 1, 0];
      else hi = [0, 0, lo[2] + 1];
      return [
        ['>=', lo],
        ['<', hi],
      ];
    }
  }
  throw new Error('cannot read range "' + range + '"');
}

function allows(bounds, v) {
  return bounds.every(([op, b]) => {
    const c = cmp(v, b);
    if (op === '=') return c === 0;
    if (op === '>=') return c >= 0;
    if (op === '>') return c > 0;
    if (op === '<') return c < 0;
    return c <= 0;
  });
}

/** Whether version text (e.g. "v22.12.0") lies in an npm semver range. */
export function satisfies(version, range) {
  const v = parseVersion(version);
  return range.split('||').some((set) => {
    const s = set.trim().replace(/(<=|>=|<|>|=|\^|~>?)\s+/g, '$1');
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(s);
    let bounds;
    if (hyphen) {
      const lo = partial(hyphen[1], range);
      const hi = partial(hyphen[2], range);
      bounds = [['>=', fill(lo)]];
      if (hi.length === 3) bounds.push(['<=', hi]);
      else if (hi.length > 0) bounds.push(['<', bump(hi)]);
    } else {
      bounds = [];
      for (const token of s.split(/\s+/)) if (token) bounds = bounds.concat(comparator(token, range));
    }
    return allows(bounds, v);
  });
}

// A package field like os: ["linux"] or cpu: ["!arm"] — does it admit this machine?
function admits(field, value) {
  const list = typeof field === 'string' ? [field] : field;
  if (!Array.isArray(list) || list.length === 0) return true;
  const denied = list.filter((e) => e.startsWith('!')).map((e) => e.slice(1));
  const allowed = list.filter((e) => !e.startsWith('!'));
  if (denied.indexOf(value) >= 0) return false;
  return allowed.length === 0 || allowed.indexOf(value) >= 0;
}

/** The engines.node ranges a lock installs here that version misses, as [package, range]. */
export function unmet(lock, version, platform, arch) {
  const misses = [];
  const packages = lock.packages || {};
  for (const name of Object.keys(packages)) {
    const p = packages[name];
    const range = p.engines && p.engines.node;
    if (typeof range !== 'string') continue;
    // Optional bindings for other systems are never installed, so their ranges do not count.
    if (!admits(p.os, platform) || !admits(p.cpu, arch)) continue;
    if (platform === 'linux' && Array.isArray(p.libc) && p.libc.indexOf('glibc') < 0) continue;
    if (!satisfies(version, range)) misses.push([name || '(project)', range]);
  }
  return misses;
}

function main(argv) {
  let version = process.version;
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--version') version = argv[++i];
    else files.push(argv[i]);
  }
  let failed = false;
  try {
    for (const file of files) {
      const misses = unmet(JSON.parse(readFileSync(file, 'utf8')), version, process.platform, process.arch);
      for (const [name, range] of misses) {
        console.log(file + ': ' + name.replace(/^node_modules\//, '') + ' wants Node ' + range + ', not ' + version);
        failed = true;
      }
    }
  } catch (e) {
    console.log('node-engines: ' + e.message);
    return 2;
  }
  return failed ? 1 : 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  process.exitCode = main(process.argv.slice(2));
}
