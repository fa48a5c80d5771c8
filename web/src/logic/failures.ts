// The text of a failed command as the page shows it.

/**
 * `${what}: ${error}`, unless the command's own text already begins with `what` (as
 * "Failed to delete: no screenshot 7" does for "Failed to delete"): then it stands alone, so the
 * same words are never shown twice.
 */
export function failureText(what: string, error: unknown): string {
  const text = String(error);
  if (text.toLowerCase().startsWith(what.toLowerCase())) return text;
  return `${what}: ${text}`;
}
