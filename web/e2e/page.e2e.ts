import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { shot } from './harness';
import { signedInReplies } from './fixtures';

const openPage = usePage();

// The RGBA bytes of a screenshot, row by row, decoded in the page.
function pixels(page: Page, png: Buffer): Promise<number[]> {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d')!;
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(0, 0, img.width, img.height).data);
  }, png.toString('base64'));
}

describe('the page', () => {
  it('is dark before any script runs, with the title "Zarno"', async () => {
    const { page, context } = await openPage({ javaScript: false, realTime: true });
    expect(await page.title()).toBe('Zarno');
    await shot(page, '00-before-script');
    // Sample the rendered background at a few points: all near #08080e–#0f0f18, never white.
    const colours = [];
    for (const [x, y] of [[5, 5], [640, 380], [1270, 750]])
      colours.push((await pixels(page, await page.screenshot({ clip: { x, y, width: 1, height: 1 } }))).slice(0, 3));
    for (const rgb of colours) for (const v of rgb) expect(v).toBeLessThan(30);
    await context.close();
  });

  it('declares the theme and gives unstyled text the root colour, centred', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.app-container');
    const theme = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const names = ['--bg-base', '--bg-card', '--accent-cyan', '--accent-purple', '--text-muted', '--accent-red'];
      const probe = document.createElement('span');
      probe.textContent = 'x';
      document.querySelector('.main-content')!.appendChild(probe);
      const style = getComputedStyle(probe);
      const body = getComputedStyle(document.body);
      const app = document.querySelector('.app-container')!;
      const box = app.getBoundingClientRect();
      return {
        vars: names.map((n) => root.getPropertyValue(n).trim()),
        probe: [style.color, style.textAlign],
        body: [body.fontSize, body.overflow],
        // The start-up's gradient under the drawn page: covered, so not painted on every frame.
        underneath: [document.documentElement, document.body, document.getElementById('root')!].map(
          (el) => getComputedStyle(el).backgroundImage,
        ),
        app: [box.width, box.height],
      };
    });
    expect(theme.vars).toEqual(['#0a0a10', '#0f0f18', '#00d4d4', '#8b5cf6', '#85859b', '#ef4444']);
    expect(theme.probe).toEqual(['rgb(152, 152, 168)', 'center']);
    expect(theme.body).toEqual(['13px', 'hidden']);
    expect(theme.underneath).toEqual(['none', 'none', 'none']);
    expect(theme.app).toEqual([1280, 760]);
    await context.close();
  });

  it('draws the app background as its top-to-bottom gradient, at any height', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.sidebar');
    // A column left of the side column, each row's colour: the page's, then the gradient's drawn
    // over the whole window.
    const column = async (height: number) => {
      const png = await page.screenshot({ clip: { x: 4, y: 0, width: 1, height } });
      return pixels(page, png);
    };
    for (const height of [760, 901]) {
      await page.setViewportSize({ width: 1280, height });
      const drawn = await column(height);
      await page.evaluate(() => {
        const g = document.createElement('div');
        g.id = 'reference-gradient';
        g.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:linear-gradient(180deg, #08080e, #0a0a12)';
        document.body.append(g);
      });
      const reference = await column(height);
      await page.evaluate(() => document.getElementById('reference-gradient')!.remove());
      expect(drawn.length).toBe(height * 4);
      const worst = Math.max(...drawn.map((v, i) => Math.abs(v - reference[i])));
      expect(worst).toBeLessThanOrEqual(1);
      // Top and bottom are the gradient's ends.
      expect(drawn.slice(0, 3)).toEqual([8, 8, 14]);
      expect(drawn.slice(-4, -1)).toEqual([10, 10, 18]);
    }
    await context.close();
  });

  it('keeps the side column at 320 px on the left at any width', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.sidebar');
    for (const width of [1100, 1280, 1900]) {
      await page.setViewportSize({ width, height: 760 });
      const [side, main] = await page.evaluate(() =>
        ['.sidebar', '.main-content'].map((s) => {
          const r = document.querySelector(s)!.getBoundingClientRect();
          return { x: Math.round(r.x), w: Math.round(r.width) };
        }),
      );
      expect(side).toEqual({ x: 20, w: 320 });
      expect(main.x).toBe(356);
      expect(main.w).toBe(width - 356 - 20);
    }
    await context.close();
  });
});

it('keeps every header control inside the window from the 1100 px minimum up', async () => {
  const replies = signedInReplies();
  replies.get_user_info = [true, 'anastasia.papadopoulou@example.com'];
  replies.get_tracking_health = [
    true,
    '{"is_healthy":false,"is_tracking":true,"last_heartbeat":"2025-12-10T21:50:00Z","seconds_since_heartbeat":400,"status":"warning"}',
  ];
  const { page, context } = await openPage({ replies });
  await page.waitForSelector('text=⚠️ Tracking Issue');
  for (const width of [1100, 1280, 1600]) {
    await page.setViewportSize({ width, height: 760 });
    const right = await page.evaluate(() =>
      Math.max(...[...document.querySelectorAll('.app-header button, .app-header span')].map((e) => e.getBoundingClientRect().right)),
    );
    expect(right).toBeLessThanOrEqual(width);
  }
  await page.setViewportSize({ width: 1100, height: 650 });
  await shot(page, '02-narrow-window');
  await context.close();
});

describe('the bridge', () => {
  it('rejects every call with a clear error outside the program, and the page still offers the login', async () => {
    const { page, context, logs } = await openPage();
    await page.waitForSelector('.login-overlay');
    expect(logs.some((l) => l.includes('The Zarno program is not connected'))).toBe(true);
    await context.close();
  });
});
