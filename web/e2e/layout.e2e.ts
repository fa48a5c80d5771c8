// Nothing of a view is cut off at the window's default and minimum sizes: what does not fit can be
// scrolled to, hover effects add no stray scrollbars and the tooltip stays inside the window.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { shot } from './harness';
import { signedInReplies, signedOutReplies } from './fixtures';

const openPage = usePage();

const SIZES = [
  { width: 1280, height: 760 },
  { width: 1100, height: 650 },
];

/** The page's own cut-off probe, shared with the program's window test. */
const PROBE = readFileSync(new URL('./cut-off.js', import.meta.url), 'utf8');

async function probe(page: Page): Promise<{ cut: string[]; sideways: string[] }> {
  return page.evaluate(`(${PROBE})()`);
}

async function sidewaysScrollers(page: Page): Promise<string[]> {
  return (await probe(page)).sideways;
}

async function clickButton(page: Page, label: string) {
  await page.locator('.view-toggle button', { hasText: label }).first().click();
}

async function expectWhole(page: Page, what: string) {
  expect(await probe(page), what).toEqual({ cut: [], sideways: [] });
}

describe('at the default and the minimum window size', () => {
  it('every view shows all of itself or scrolls to it', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    for (const size of SIZES) {
      const tag = `${size.width}x${size.height}`;
      await page.setViewportSize(size);
      await clickButton(page, 'Today');
      await page.waitForSelector('.workblock-item');
      await expectWhole(page, `day ${tag}`);
      await clickButton(page, 'Week');
      await page.waitForSelector('.heatmap-row');
      expect(await page.locator('.heatmap-row').count()).toBe(7);
      await expectWhole(page, `week ${tag}`);
      await shot(page, `60-week-${tag}`);
      // The main area scrolls to the last heatmap row and the productivity chart.
      await page.locator('.heatmap-row').last().scrollIntoViewIfNeeded();
      const last = await page.locator('.heatmap-row').last().boundingBox();
      expect(last!.y + last!.height).toBeLessThanOrEqual(size.height);

      for (const [open, ready] of [
        ['All Activity', '.activity-table-row'],
        ['View Screenshots', '.screenshots-grid'],
        ['AI Analysis', '.ai-result-card'],
      ] as const) {
        await clickButton(page, open);
        await page.waitForSelector(ready);
        await expectWhole(page, `${open} ${tag}`);
        await clickButton(page, open);
      }
      await page.locator('.settings-btn-header').click();
      await page.waitForSelector('.setting-row');
      await expectWhole(page, `settings ${tag}`);
      await shot(page, `61-settings-${tag}`);
      await page.locator('.settings-btn-header').click();
    }
    await context.close();
  });

  it('the login overlay fits', async () => {
    const { page, context } = await openPage({ replies: signedOutReplies() });
    await page.waitForSelector('.login-container');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await expectWhole(page, `login ${size.width}x${size.height}`);
    }
    await context.close();
  });

  it('hovering rows and controls that grow or move adds no sideways scrollbar', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.workblock-item');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await clickButton(page, 'Today');
      for (const hovered of ['.workblock-item', '.activity-item', '.top-app-item', '.workblock-score']) {
        await page.locator(hovered).first().hover();
        await page.waitForTimeout(250); // the hover transitions run their 0.15 s
        expect(await sidewaysScrollers(page), `${hovered} ${size.width}`).toEqual([]);
      }
      await clickButton(page, 'All Activity');
      await page.locator('.category-dropdown').first().hover();
      await page.waitForTimeout(250);
      expect(await sidewaysScrollers(page), `category drop-down ${size.width}`).toEqual([]);
      await clickButton(page, 'All Activity');
    }
    await context.close();
  });

  it('the tooltip stays inside the window near its edges', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    const inside = async (target: string, what: string, size: { width: number; height: number }) => {
      await page.mouse.move(0, 0);
      await page.locator(target).hover();
      const tip = page.locator('.custom-tooltip');
      await tip.waitFor();
      await page.waitForTimeout(150); // the fade-in's slide
      const r = (await tip.boundingBox())!;
      expect(r.x, `${what} left`).toBeGreaterThanOrEqual(0);
      expect(r.y, `${what} top`).toBeGreaterThanOrEqual(0);
      expect(r.x + r.width, `${what} right`).toBeLessThanOrEqual(size.width);
      expect(r.y + r.height, `${what} bottom`).toBeLessThanOrEqual(size.height);
    };
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const tag = `${size.width}x${size.height}`;
      await clickButton(page, 'Today');
      await page.waitForSelector('.workblock-item');
      await inside('.peak-hour-bar >> nth=-1', `last peak hour ${tag}`, size);
      await inside('.workblock-focus-head', `focus info ${tag}`, size);
      await inside('.workblock-score >> nth=0', `focus score ${tag}`, size);
      await inside('.peak-hours-card .info-icon', `peak hours info ${tag}`, size);
      await inside('.sidebar .info-icon >> nth=0', `work hours info ${tag}`, size);
      await clickButton(page, 'Week');
      await page.waitForSelector('.heatmap-cell');
      await inside('.week-day >> nth=-1', `Saturday tile ${tag}`, size);
      await inside('.peak-hour-bar >> nth=-1', `last peak day ${tag}`, size);
      await page.locator('.heatmap-row').last().scrollIntoViewIfNeeded();
      await inside('.heatmap-cell >> nth=-1', `last heatmap cell ${tag}`, size);
      await inside('.heatmap-row >> nth=0 >> .heatmap-cell >> nth=0', `first heatmap cell ${tag}`, size);
    }
    await context.close();
  });
});
