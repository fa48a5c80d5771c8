// The page zoomed to 200 % in the window's minimum size, and with its text doubled on a 1366x768
// screen (the viewports the program's window then has): the views flow in one column that scrolls,
// the header's controls wrap into sight, the login card scrolls, the timeline's hour labels thin
// out, and no two texts are drawn over one another. At normal size nothing of this applies (the
// layout tests hold there).
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { shot } from './harness';
import { signedInReplies, signedOutReplies } from './fixtures';

const openPage = usePage();

const ZOOMED = [
  { tag: 'minimum-200', viewport: { width: 550, height: 325 } },
  { tag: 'large-text-1366', viewport: { width: 640, height: 371 } },
];

/** The probes the program's window test evaluates too. */
const CUT_OFF = readFileSync(new URL('./cut-off.js', import.meta.url), 'utf8');
const OVERLAP = readFileSync(new URL('./overlap.js', import.meta.url), 'utf8');

async function expectWholeAndApart(page: Page, what: string) {
  expect(await page.evaluate(`(${CUT_OFF})()`), `${what}: cut off`).toEqual({ cut: [], sideways: [] });
  expect(await page.evaluate(`(${OVERLAP})()`), `${what}: texts over texts`).toEqual([]);
}

/** The focused element's name and whether all of it lies inside the window. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement;
    const r = el.getBoundingClientRect();
    const name = el.getAttribute('aria-label') || el.textContent?.trim() || el.getAttribute('placeholder') || el.tagName;
    const inside = r.width > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    return { name, inside, inHeader: !!el.closest('.app-header') };
  });

/** Tabs from the header's first control until the focus leaves the header; each stop's name, checked in sight. */
async function tabThroughHeader(page: Page): Promise<string[]> {
  await page.locator('.nav-btn').first().focus();
  const names: string[] = [];
  for (let i = 0; i < 30; i++) {
    const f = await focused(page);
    if (!f.inHeader) return names;
    expect(f.inside, `${f.name} in focus lies outside the window`).toBe(true);
    names.push(f.name);
    await page.keyboard.press('Tab');
  }
  throw new Error('the focus never left the header');
}

describe.each(ZOOMED)('at $tag', ({ tag, viewport }) => {
  const zoom = { viewport, factor: 2 };

  it('every view is whole or scrolls to all of itself, with no text over another', async () => {
    const { page, context } = await openPage({ replies: signedInReplies(), zoom });
    await page.waitForSelector('.workblock-item');
    await expectWholeAndApart(page, 'day');
    await shot(page, `90-day-${tag}`);
    const toggle = (label: string) => page.locator('.view-toggle button', { hasText: label }).first().click();
    await toggle('Week');
    await page.waitForSelector('.productivity-chart .recharts-line');
    await expectWholeAndApart(page, 'week');
    for (const [label, ready] of [
      ['All Activity', '.activity-table-row'],
      ['View Screenshots', '.screenshot-card img'],
      ['AI Analysis', '.ai-result-card'],
    ] as const) {
      await toggle(label);
      await page.waitForSelector(ready);
      await expectWholeAndApart(page, label);
      await shot(page, `91-${label.replace(/ /g, '-').toLowerCase()}-${tag}`);
      await toggle(label);
    }
    await page.locator('.settings-btn-header').click();
    await page.waitForSelector('.work-hours-inputs');
    await expectWholeAndApart(page, 'settings');
    // The work-hours fields stay inside their card.
    const [card, fields] = await Promise.all(
      ['.settings-content', '.work-hours-inputs'].map((s) => page.locator(s).evaluate((e) => e.getBoundingClientRect().toJSON())),
    );
    expect(fields.right).toBeLessThanOrEqual(card.right);
    await context.close();
  });

  it('each header control lies inside the window when it has the focus', async () => {
    const signedIn = await openPage({ replies: signedInReplies(), zoom });
    await signedIn.page.waitForSelector('.timeline-card');
    expect(await tabThroughHeader(signedIn.page)).toEqual([
      'Previous', 'Next', 'All Activity', 'View Screenshots', 'AI Analysis', 'Today', 'Day', 'Week', 'Sync', 'Logout', 'Settings',
    ]);
    await signedIn.context.close();

    // Signed out, after leaving the login overlay for the dashboard: the Login button and the compact login it opens.
    const signedOut = await openPage({ replies: signedOutReplies(), zoom });
    const { page } = signedOut;
    await page.locator('.demo-btn').click();
    await page.waitForSelector('.timeline-card');
    const names = await tabThroughHeader(page);
    expect(names.slice(-2)).toEqual(['Login', 'Settings']);
    await page.locator('.login-cta-header').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.mini-login-header');
    expect(await tabThroughHeader(page)).toEqual(expect.arrayContaining(['Email', 'Password', 'Login', 'Cancel', 'Settings']));
    await expectWholeAndApart(page, 'compact login');
    await signedOut.context.close();
  });

  it('the login overlay shows its heading and scrolls to its last control', async () => {
    const { page, context } = await openPage({ replies: signedOutReplies(), zoom });
    await page.waitForSelector('.login-container .demo-btn');
    await page.waitForTimeout(400); // the overlay's fade-in
    const heading = () => page.locator('.login-logo').evaluate((e) => e.getBoundingClientRect().toJSON());
    expect((await heading()).top).toBeGreaterThanOrEqual(0);
    await expectWholeAndApart(page, 'login overlay');
    // From the e-mail field (focused at start) to the overlay's last control, each in sight.
    const controls = await page.$$eval('.login-container :is(input, button, a[href]):not(:disabled)', (els) => els.length);
    let last = '';
    for (let i = 0; i < controls - 1; i++) {
      await page.keyboard.press('Tab');
      const f = await focused(page);
      expect(f.inside, `${f.name} in focus lies outside the window`).toBe(true);
      last = f.name;
    }
    expect(await page.evaluate(() => document.activeElement === [...document.querySelectorAll('.login-container :is(input, button, a[href]):not(:disabled)')].pop())).toBe(true);
    await shot(page, `92-login-last-control-${tag}`);
    expect(last.length).toBeGreaterThan(0);
    // And back up to the heading.
    await page.locator('.login-overlay').evaluate((e) => e.scrollTo(0, 0));
    expect((await heading()).top).toBeGreaterThanOrEqual(0);
    await context.close();
  });
});

describe('the timeline hour labels', () => {
  /** The hour labels drawn, left to right, with their text boxes. */
  const labels = (page: Page) =>
    page.$$eval('.hour-label', (els) =>
      els
        .filter((e) => getComputedStyle(e).visibility === 'visible')
        .map((e) => {
          const range = document.createRange();
          range.selectNodeContents(e);
          const r = range.getBoundingClientRect();
          return { text: e.textContent, left: r.left, right: r.right };
        }),
    );

  // All 24 at normal size; in the smallest zoomed window they cannot all fit.
  it.each([
    { tag: 'normal size', zoom: undefined, all: true },
    { ...ZOOMED[0], zoom: { viewport: ZOOMED[0].viewport, factor: 2 }, all: false },
    { ...ZOOMED[1], zoom: { viewport: ZOOMED[1].viewport, factor: 2 }, all: undefined },
  ])('thin out evenly and keep apart at $tag', async ({ zoom, all }) => {
    const { page, context } = await openPage({ replies: signedInReplies(), zoom: zoom ?? { viewport: { width: 1100, height: 650 }, factor: 1 } });
    await page.waitForSelector('.timeline-card');
    const shown = await labels(page);
    if (all === true) expect(shown).toHaveLength(24);
    if (all === false) expect(shown.length).toBeLessThan(24);
    expect(shown[0].text).toBe('12a');
    expect(24 % shown.length).toBe(0);
    const bars = await page.locator('.timeline-card').evaluate((e) => e.getBoundingClientRect().toJSON());
    for (let i = 0; i < shown.length; i++) {
      expect(shown[i].left).toBeGreaterThanOrEqual(bars.left);
      expect(shown[i].right).toBeLessThanOrEqual(bars.right);
      if (i > 0) expect(shown[i].left - shown[i - 1].right, `${shown[i - 1].text} and ${shown[i].text}`).toBeGreaterThanOrEqual(2);
    }
    await context.close();
  });
});
