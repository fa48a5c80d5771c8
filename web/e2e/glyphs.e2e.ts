// The page's symbols and emoji come with the page: on a system with no emoji font and one plain
// face, each still draws from the page's own faces (the emoji in colour), and the texts the page
// shows hold none that those faces leave out.
import { describe, expect, it } from 'vitest';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { signedInReplies, signedOutReplies } from './fixtures';

const SRC = fileURLToPath(new URL('../src/', import.meta.url));
const GLYPHS_CSS = readFileSync(join(SRC, 'fonts', 'glyphs.css'), 'utf8');

/** The code points of each face, from its unicode-range. */
function faces(): { src: string; points: number[] }[] {
  return [...GLYPHS_CSS.matchAll(/url\('\.\/([^']+)'\)[^}]*unicode-range: ([^;]+);/g)].map(([, src, range]) => ({
    src,
    points: range.split(',').flatMap((part) => {
      const [a, b] = part.trim().slice(2).split('-').map((h) => parseInt(h, 16));
      return Array.from({ length: (b ?? a) - a + 1 }, (_, i) => a + i);
    }),
  }));
}

/**
 * A fontconfig that knows one monospace face and no emoji font: the symbols the page draws with
 * its own faces look unlike that face's, and the emoji have no colour font to come from but the page's.
 */
function onlyAMonospaceFont(): Record<string, string> {
  const dir = mkdtempSync(join(tmpdir(), 'zarno-fonts-'));
  mkdirSync(join(dir, 'fonts'));
  symlinkSync('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', join(dir, 'fonts', 'DejaVuSansMono.ttf'));
  const file = join(dir, 'fonts.conf');
  writeFileSync(file, `<?xml version="1.0"?>\n<fontconfig><dir>${dir}/fonts</dir><cachedir>${dir}/cache</cachedir></fontconfig>\n`);
  return { FONTCONFIG_FILE: file };
}

const openPage = usePage(onlyAMonospaceFont);

interface Drawn {
  /** Pixels unlike the background. */
  ink: number;
  /** Drawn alike in two fill colours: a colour glyph, which keeps its own. */
  ownColours: boolean;
  sameAsFallback: boolean;
}

/** Draws the text with the page's face (in two fill colours) and with the system's fallback alone. */
async function draw(page: Page, text: string): Promise<Drawn> {
  return page.evaluate(async (t) => {
    await document.fonts.load("32px 'Zarno Glyphs'", t);
    const paint = (font: string, fill: string) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 48;
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#808080';
      g.fillRect(0, 0, 48, 48);
      g.fillStyle = fill;
      g.font = font;
      g.textBaseline = 'middle';
      g.fillText(t, 4, 24);
      return g.getImageData(0, 0, 48, 48).data;
    };
    const own = paint("32px 'Zarno Glyphs'", '#000');
    const ownInRed = paint("32px 'Zarno Glyphs'", '#f00');
    const fallback = paint('32px sans-serif', '#000');
    const differ = (x: Uint8ClampedArray, y: Uint8ClampedArray, i: number) => x[i] !== y[i] || x[i + 1] !== y[i + 1] || x[i + 2] !== y[i + 2];
    let ink = 0;
    let ownColours = true;
    let sameAsFallback = true;
    for (let i = 0; i < own.length; i += 4) {
      if (own[i] !== 128 || own[i + 1] !== 128 || own[i + 2] !== 128) ink++;
      if (differ(own, ownInRed, i)) ownColours = false;
      if (differ(own, fallback, i)) sameAsFallback = false;
    }
    return { ink, ownColours, sameAsFallback };
  }, text);
}

/** The page's sources, tests left out. */
function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.(tsx?|css)$/.test(e.name) && !e.name.endsWith('.test.ts') ? [join(dir, e.name)] : [],
  );
}

/** Every non-ASCII character but letters in the page's visible text. */
async function shownSymbols(page: Page): Promise<Set<number>> {
  const text = await page.evaluate(() => document.body.innerText);
  return new Set([...text].filter((c) => c.codePointAt(0)! > 0x7f && !/\p{L}/u.test(c)).map((c) => c.codePointAt(0)!));
}

describe('the page brings its own glyphs', () => {
  it('has a face for every symbol and emoji written in its sources (web/scripts/subset-glyphs adds new ones)', () => {
    const bundled = new Set(faces().flatMap((f) => f.points));
    const missing: string[] = [];
    for (const file of sources(SRC)) {
      for (const line of readFileSync(file, 'utf8').split('\n')) {
        if (/^\s*(\/\/|\/\*|\*)/.test(line)) continue; // comments are never drawn
        for (const c of line) {
          const p = c.codePointAt(0)!;
          if (p > 0x7f && !/\p{L}/u.test(c) && p !== 0xfe0f && !bundled.has(p)) missing.push(`${file.slice(SRC.length)}: U+${p.toString(16)} ${c}`);
        }
      }
    }
    expect(missing).toEqual([]);
  });

  it('draws every bundled symbol and emoji from its own faces, the emoji in colour', async () => {
    const { page, context } = await openPage({ replies: signedOutReplies() });
    await page.waitForSelector('.login-overlay');
    const failures: string[] = [];
    for (const { src, points } of faces()) {
      for (const p of points.filter((p) => p !== 0x200d)) { // the joiner draws nothing
        const ch = String.fromCodePoint(p);
        const drawn = await draw(page, src.startsWith('emoji') ? `${ch}\u{fe0f}` : ch);
        const name = `U+${p.toString(16).toUpperCase()} ${ch}`;
        if (drawn.ink < 20 || drawn.sameAsFallback) failures.push(`${name}: not drawn from ${src}`);
        else if (src.startsWith('emoji') !== drawn.ownColours) failures.push(`${name}: ${drawn.ownColours ? 'in' : 'not in'} colour`);
      }
    }
    expect(failures).toEqual([]);
    // The check itself sees a missing glyph: a symbol the faces leave out draws as the fallback does.
    expect((await draw(page, '\u263a')).sameAsFallback).toBe(true);
    await context.close();
  });

  it('shows no symbol its faces leave out, and draws the ones on its controls in colour', async () => {
    const bundled = new Set(faces().flatMap((f) => f.points));
    const missing = new Set<string>();
    const note = (found: Set<number>, screen: string) => {
      for (const p of found) if (!bundled.has(p) && p !== 0xfe0f) missing.add(`${screen}: U+${p.toString(16)}`);
    };

    const out = await openPage({ replies: signedOutReplies() });
    const demo = out.page.getByText('Try Demo Mode');
    await demo.waitFor();
    note(await shownSymbols(out.page), 'login');
    // A control has a face of its own in the browser: an emoji on the demo button still draws in colour.
    const warning = out.page.locator('.demo-btn .probe');
    // Its colours are read once the overlay has faded in and the page's faces have loaded.
    await out.page.evaluate(() => Promise.all([document.fonts.ready, ...document.getAnimations().map((a) => a.finished)]));
    await out.page.evaluate(() => document.querySelector('.demo-btn')!.insertAdjacentHTML('beforeend', '<span class="probe">\u26a0\ufe0f</span>'));
    const png = await warning.screenshot();
    const pixels = await out.page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      [c.width, c.height] = [img.width, img.height];
      const g = c.getContext('2d')!;
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      let n = 0; // yellow: much red and green, little blue
      for (let i = 0; i < d.length; i += 4) if (d[i] > 180 && d[i + 1] > 120 && d[i + 2] < 90) n++;
      return n;
    }, png.toString('base64'));
    expect(pixels).toBeGreaterThan(20);
    await out.context.close();

    const signedIn = await openPage({ replies: signedInReplies() });
    const { page } = signedIn;
    await page.waitForSelector('.timeline-card');
    note(await shownSymbols(page), 'day');
    for (const [view, shown] of [
      ['Week', '.heatmap-cell'],
      ['All Activity', '.activity-table-row'],
      ['View Screenshots', '.screenshot-card img'],
      ['AI Analysis', '.ai-result-card'],
    ]) {
      await page.locator('.view-toggle button', { hasText: view }).click();
      await page.waitForSelector(shown);
      note(await shownSymbols(page), view);
    }
    await page.click('.settings-btn-header');
    await page.waitForSelector('.settings-content');
    note(await shownSymbols(page), 'settings');
    expect([...missing]).toEqual([]);
    await signedIn.context.close();
  });
});
