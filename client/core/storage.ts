// Local storage, shared by both windows, as the settings and records use it:
// a document without it (or one that refuses it) still works, only nothing
// sticks. Every read and write of a stored value goes through these guards.

type Readable = Pick<Storage, 'getItem'>;
type Writable = Pick<Storage, 'setItem'>;

/** The document's local storage, or null where there is none or it is refused. */
export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored JSON value under `key`; undefined when absent, unreadable or refused. */
export function readJson(storage: Readable | null | undefined, key: string): unknown {
  try {
    const raw = storage?.getItem(key);
    return raw == null ? undefined : (JSON.parse(raw) as unknown);
  } catch {
    return undefined;
  }
}

/** Stores `value` as JSON; false when the storage is full, refused or absent. */
export function writeJson(storage: Writable | null | undefined, key: string, value: unknown): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}
