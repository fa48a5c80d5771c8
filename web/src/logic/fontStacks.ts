// The page's font stacks, cut to the families this desktop has.
//
// The stacks name fonts of several systems (-apple-system, Segoe UI, SF Mono, ...). A family that
// is not installed is skipped when text is drawn, but WebKitGTK asks fontconfig for it again for
// every new size and weight, and each such miss walks every installed font: on a desktop with a
// few hundred fonts the page's first layout spent most of its time there. So at start the page
// finds out once which families are here and draws with stacks that name only those, in the
// same order: the text looks exactly as before.

/** The root's custom properties that hold the stacks (styles.css). */
export const FONT_STACK_PROPERTIES = ['--font-root', '--font-body', '--font-ui', '--font-mono', '--font-mono-table'];

// Families every engine resolves without looking a font up by name.
const GENERIC_FAMILIES = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'emoji',
  'math',
  'fangsong',
]);

/** A stack's families as written, quotes and spaces included: `'SF Mono', Monaco` -> ["'SF Mono'", 'Monaco']. */
export function splitStack(stack: string): string[] {
  const out: string[] = [];
  let current = '';
  let quote = '';
  for (const ch of stack) {
    if (quote) {
      current += ch;
      if (ch === quote) quote = '';
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      current += ch;
    } else if (ch === ',') {
      out.push(current.trim());
      current = '';
    } else {
      current += ch;
    }
  }
  if (current.trim()) out.push(current.trim());
  return out.filter((f) => f !== '');
}

/** A family's name without its quotes: `"SF Mono"` -> `SF Mono`. */
export function familyName(written: string): string {
  const t = written.trim();
  if (t.length >= 2 && (t[0] === '"' || t[0] === "'") && t[t.length - 1] === t[0]) return t.slice(1, -1);
  return t.replace(/\s+/g, ' ');
}

export function isGenericFamily(written: string): boolean {
  const t = written.trim();
  return !(t.startsWith('"') || t.startsWith("'")) && GENERIC_FAMILIES.has(t.toLowerCase());
}

/**
 * The stack with only the families `has` finds (given as written; generic ones always stay), in
 * their order. A stack that would be left without a family at all is kept as written.
 */
export function pruneStack(stack: string, has: (family: string) => boolean): string {
  const families = splitStack(stack);
  const kept = families.filter((f) => isGenericFamily(f) || has(f));
  return kept.length > 0 ? kept.join(', ') : stack.trim();
}

/** Tells whether text in `family` (as written in a stack) would be drawn in a font of that name. */
export type FamilyProbe = (family: string) => boolean;

const PROBE_TEXT = 'mmmmmmmmmmlli1WQ@#';

/**
 * A probe that draws a sample in the family over two different generic fonts and compares the
 * widths with the generic fonts' own: a family that is here changes at least one of them. Null where
 * the page cannot measure text (no 2D canvas).
 */
export function canvasFamilyProbe(doc: Document): FamilyProbe | null {
  const ctx = doc.createElement('canvas').getContext('2d');
  if (!ctx) return null;
  const bases = ['monospace', 'serif'].map((base) => {
    ctx.font = `72px ${base}`;
    return { base, width: ctx.measureText(PROBE_TEXT).width };
  });
  return (family) =>
    bases.some(({ base, width }) => {
      ctx.font = `72px ${family}, ${base}`;
      return ctx.measureText(PROBE_TEXT).width !== width;
    });
}

/** The families the page brings itself (its @font-face rules): never looked up on the desktop. */
export function ownFamilies(doc: Document): Set<string> {
  const own = new Set<string>();
  for (const sheet of Array.from(doc.styleSheets)) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;  // a sheet the page may not read
    }
    for (const rule of Array.from(rules)) {
      if (typeof CSSFontFaceRule !== 'undefined' && rule instanceof CSSFontFaceRule) {
        const family = rule.style.getPropertyValue('font-family');
        if (family) own.add(familyName(family));
      }
    }
  }
  doc.fonts?.forEach((face) => own.add(familyName(face.family)));
  return own;
}

/** What `installFontStacks` reads and writes: the root's style, and how families are found. */
export interface FontStackTarget {
  read(property: string): string;
  write(property: string, stack: string): void;
  own: Set<string>;
  probe: FamilyProbe | null;
}

/**
 * Sets each stack on the root to the families found here. Each family is looked up once, however
 * many stacks name it. Returns the stacks written (none where the page cannot measure text).
 */
export function installFontStacks(target: FontStackTarget): Record<string, string> {
  const written: Record<string, string> = {};
  const { probe } = target;
  if (!probe) return written;
  const found = new Map<string, boolean>();
  const has = (written: string) => {
    const name = familyName(written);
    if (target.own.has(name)) return true;
    let here = found.get(name);
    if (here === undefined) {
      here = probe(written);
      found.set(name, here);
    }
    return here;
  };
  for (const property of FONT_STACK_PROPERTIES) {
    const stack = target.read(property).trim();
    if (!stack) continue;
    const pruned = pruneStack(stack, has);
    if (pruned !== stack) {
      target.write(property, pruned);
      written[property] = pruned;
    }
  }
  return written;
}

/** `installFontStacks` on the page's own document. */
export function installPageFontStacks(doc: Document = document): Record<string, string> {
  const root = doc.documentElement;
  const computed = getComputedStyle(root);
  return installFontStacks({
    read: (property) => computed.getPropertyValue(property),
    write: (property, stack) => root.style.setProperty(property, stack),
    own: ownFamilies(doc),
    probe: canvasFamilyProbe(doc),
  });
}

/**
 * Asks for every face the page brings itself (its @font-face rules) that is not loaded yet. A face
 * is otherwise fetched only when a layout first meets one of its characters, and its text waits
 * for it. A face that fails to load leaves its characters to the stack's next family.
 */
export function loadOwnFaces(doc: Document = document): Promise<unknown> {
  const loads: Promise<unknown>[] = [];
  doc.fonts?.forEach((face) => {
    if (face.status === 'unloaded') loads.push(face.load().catch(() => undefined));
  });
  return Promise.all(loads);
}
