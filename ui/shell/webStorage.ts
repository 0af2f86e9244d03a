// The page's web storage, read and written without ever throwing: storage may be unavailable or
// refuse a write, and what is kept there is a convenience the page works without.

// The stored text, or null when there is none or storage cannot be read.
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Stores the text, or removes the key for null; false when storage refused.
export function writeStored(key: string, value: string | null): boolean {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
