// What may go into a log line: DOM nodes and events become short labels, an object met twice is
// not walked again, the UI framework's node bookkeeping is skipped, and values under key names
// that suggest a secret are replaced.

const SECRET_KEY_PARTS = [
  "password",
  "token",
  "secret",
  "apikey",
  "accesstoken",
  "refreshtoken",
  "authorization",
  "auth",
];

export const REDACTED = "[REDACTED]";
export const CIRCULAR = "[Circular]";

function isSecretKey(key: string): boolean {
  const lower = key.toLowerCase();
  return SECRET_KEY_PARTS.some((part) => lower.includes(part));
}

// React keeps its fiber and props on DOM nodes and elements under these keys.
function isFrameworkKey(key: string): boolean {
  return key.startsWith("__react") || key.startsWith("_react") || key === "_owner";
}

function domLabel(value: object): string | null {
  if (typeof Node !== "undefined" && value instanceof Node) {
    const tag = value instanceof Element ? value.tagName : "";
    return `[DOMNode: ${tag || "Node"}]`;
  }
  if (typeof Event !== "undefined" && value instanceof Event) {
    return `[DOMNode: ${value.type || "Node"}]`;
  }
  return null;
}

export function sanitizeForLog(value: unknown, seen = new WeakSet<object>()): unknown {
  if (value === null || typeof value !== "object") {
    return typeof value === "function" ? undefined : value;
  }
  const label = domLabel(value);
  if (label) return label;
  if (seen.has(value)) return CIRCULAR;
  seen.add(value);
  if (value instanceof Error) {
    return { name: value.name, message: value.message };
  }
  if (Array.isArray(value)) return value.map((item) => sanitizeForLog(item, seen));
  const out: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    if (isFrameworkKey(key)) continue;
    out[key] = isSecretKey(key) ? REDACTED : sanitizeForLog(item, seen);
  }
  return out;
}
