// Colour contrast as WCAG 2.1 measures it, and the lightest-touch fix for a text colour that is too
// dim on its background: the same hue and saturation, lightness raised just far enough.

export type Rgb = [number, number, number];

/** "#rgb", "#rrggbb", "#rrggbbaa" (alpha dropped) or "rgb(r, g, b)"; null for anything else. */
export function parseColor(text: string): Rgb | null {
  const t = text.trim().toLowerCase();
  let m = /^#([0-9a-f]{3})$/.exec(t);
  if (m) return [...m[1]].map((c) => parseInt(c + c, 16)) as Rgb;
  m = /^#([0-9a-f]{6})(?:[0-9a-f]{2})?$/.exec(t);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16)) as Rgb;
  m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*[\d.]+\s*)?\)$/.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  return null;
}

export const toHex = (c: Rgb) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;

export function relativeLuminance([r, g, b]: Rgb): number {
  const lin = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const x = relativeLuminance(a);
  const y = relativeLuminance(b);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

/** `fg` drawn at `alpha` over `bg`. */
export const blend = (fg: Rgb, alpha: number, bg: Rgb): Rgb =>
  fg.map((v, i) => Math.round(v * alpha + bg[i] * (1 - alpha))) as Rgb;

function toHsl([r, g, b]: Rgb): [number, number, number] {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h = max === R ? (G - B) / d + (G < B ? 6 : 0) : max === G ? (B - R) / d + 2 : (R - G) / d + 4;
  h *= 60;
  return [h, s, l];
}

function fromHsl(h: number, s: number, l: number): Rgb {
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0), f(8), f(4)].map((v) => Math.round(v * 255)) as Rgb;
}

/** Text at 4.5:1 is readable at any size (WCAG 2.1 AA, 1.4.3). */
export const AA_TEXT = 4.5;

/**
 * `color` when it already reads at `min` on every one of `backgrounds` (each a dark page colour),
 * else the same hue and saturation with the least higher lightness that does; white when none does.
 * Unparsable colours are given back unchanged.
 */
export function readableOn(color: string, backgrounds: string[], min = AA_TEXT): string {
  const fg = parseColor(color);
  const bgs = backgrounds.map(parseColor).filter((b): b is Rgb => b !== null);
  if (!fg || bgs.length === 0) return color;
  const passes = (c: Rgb) => bgs.every((b) => contrastRatio(c, b) >= min);
  if (passes(fg)) return color;
  const [h, s, l] = toHsl(fg);
  for (let step = Math.ceil(l * 400); step <= 400; step++) {
    const c = fromHsl(h, s, step / 400);
    if (passes(c)) return toHex(c);
  }
  return '#ffffff';
}

/** The card face and the faces drawn on it (tiles, the tooltip), where category colours are written as text. */
export const CARD_FACES = ['#0f0f18', '#161622', '#14141d'];

const cache = new Map<string, string>();
/** A category colour as text on the cards: kept when it reads, lightened just enough when not. */
export function categoryText(color: string): string {
  let v = cache.get(color);
  if (v === undefined) {
    v = readableOn(color, CARD_FACES);
    cache.set(color, v);
  }
  return v;
}

/**
 * The face for `text` (a light colour written on it): `face` when the text already reads at `min`,
 * else the same hue and saturation darkened just far enough.
 */
export function faceFor(text: string, face: string, min = AA_TEXT): string {
  const fg = parseColor(text);
  const bg = parseColor(face);
  if (!fg || !bg) return face;
  if (contrastRatio(fg, bg) >= min) return face;
  const [h, s, l] = toHsl(bg);
  for (let step = Math.floor(l * 400); step >= 0; step--) {
    const c = fromHsl(h, s, step / 400);
    if (contrastRatio(fg, c) >= min) return toHex(c);
  }
  return '#000000';
}
