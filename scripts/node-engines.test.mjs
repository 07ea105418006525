import { satisfies, unmet } from './node-engines.mjs';

describe('satisfies', () => {
  // [version, range, expected]: the forms the locked packages use, and the edges of each.
  const cases = [
    ['22.22.2', '^22.22.2 || ^24.15.0 || >=26.0.0', true],
    ['22.22.1', '^22.22.2 || ^24.15.0 || >=26.0.0', false],
    ['24.14.1', '^22.22.2 || ^24.15.0 || >=26.0.0', false],
    ['24.24.0', '^22.22.2 || ^24.15.0 || >=26.0.0', true],
    ['25.9.0', '^22.22.2 || ^24.15.0 || >=26.0.0', false],
    ['26.0.0', '^22.22.2 || ^24.15.0 || >=26.0.0', true],
    ['v20.20.2', '^20.19.0 || >=22.12.0', true],
    ['v20.18.3', '^20.19.0 || >=22.12.0', false],
    ['v22.11.0', '^20.19.0 || >=22.12.0', false],
    ['v18.20.4', '^20.19.0 || >=22.12.0', false],
    ['23.6.0', '^20.19.0 || ^22.13.0 || >=23.5.0', true],
    ['23.4.0', '^20.19.0 || ^22.13.0 || >=23.5.0', false],
    ['21.0.0', '^18.18.0 || ^20.9.0 || >=21.1.0', false],
    ['21.1.0', '^18.18.0 || ^20.9.0 || >=21.1.0', true],
    ['19.0.0', '18 || 20 || >=22', false],
    ['20.0.0', '18 || 20 || >=22', true],
    ['12.22.0', '>= 12.0.0', true],
    ['11.9.9', '>= 12.0.0', false],
    ['14.17.0', '>=16 || 14 >=14.17', true],
    ['14.16.9', '>=16 || 14 >=14.17', false],
    ['15.0.0', '>=16 || 14 >=14.17', false],
    ['15.0.1', '^10 || ^12 || ^13.7 || ^14 || >=15.0.1', true],
    ['13.6.0', '^10 || ^12 || ^13.7 || ^14 || >=15.0.1', false],
    ['1.2.9', '~1.2.3', true],
    ['1.3.0', '~1.2.3', false],
    ['0.2.9', '^0.2.3', true],
    ['0.3.0', '^0.2.3', false],
    ['0.0.4', '^0.0.3', false],
    ['3.9.0', '2 - 3', true],
    ['4.0.0', '2 - 3', false],
    ['1.3.0', '<=1.2', false],
    ['1.2.7', '<=1.2', true],
    ['2.0.0', '>1', true],
    ['1.9.0', '>1', false],
    ['20.1.0', '20.x', true],
    ['0.1.0', '*', true],
  ];
  it.each(cases)('%s in %s is %s', (version, range, expected) => {
    expect(satisfies(version, range)).toBe(expected);
  });

  it('refuses a range it cannot read rather than guessing', () => {
    expect(() => satisfies('22.0.0', '>=22.0.0.1')).toThrow(/cannot read range/);
    expect(() => satisfies('22.0.0', 'latest')).toThrow(/cannot read range/);
  });
});

describe('unmet', () => {
  const lock = {
    packages: {
      '': { engines: { node: '>=20' } },
      'node_modules/vite': { engines: { node: '^20.19.0 || >=22.12.0' } },
      'node_modules/binding-darwin': { os: 'darwin', engines: { node: '>=99' } },
      'node_modules/binding-linux-arm64': { os: ['linux'], cpu: ['arm64'], engines: { node: '>=99' } },
      'node_modules/binding-linux-x64-musl': { os: ['linux'], cpu: ['x64'], libc: ['musl'], engines: { node: '>=99' } },
      'node_modules/binding-not-windows': { os: ['!win32'], engines: { node: '>=24' } },
      'node_modules/no-engines': {},
    },
  };

  it('counts only the packages installed on this system', () => {
    expect(unmet(lock, 'v24.0.0', 'linux', 'x64')).toEqual([]);
    expect(unmet(lock, 'v22.12.0', 'linux', 'x64')).toEqual([['node_modules/binding-not-windows', '>=24']]);
    expect(unmet(lock, 'v22.12.0', 'win32', 'x64')).toEqual([]);
    expect(unmet(lock, 'v22.12.0', 'darwin', 'x64').map(([name]) => name)).toEqual([
      'node_modules/binding-darwin',
      'node_modules/binding-not-windows',
    ]);
  });

  it('names the project itself when its own range is missed', () => {
    expect(unmet(lock, 'v18.20.4', 'win32', 'x64')).toEqual([
      ['(project)', '>=20'],
      ['node_modules/vite', '^20.19.0 || >=22.12.0'],
    ]);
  });
});
