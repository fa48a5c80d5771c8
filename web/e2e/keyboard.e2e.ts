// All Activity from the keyboard: a category menu saves once, when the user has chosen, not on each
// key that steps its value; Escape closes the panel from anywhere in it; a skip link leads past the
// rows' hundred menus to the page buttons.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { calls, type Call } from './harness';
import { manyActivities, signedInReplies } from './fixtures';

const openPage = usePage();

async function openAllActivity(rows = manyActivities(250)) {
  const replies = signedInReplies();
  replies.get_recent_activities = [true, rows];
  const opened = await openPage({ replies });
  await opened.page.waitForSelector('.timeline-card');
  await opened.page.locator('.view-toggle button', { hasText: 'All Activity' }).focus();
  await opened.page.keyboard.press('Enter');
  await opened.page.waitForSelector('.activity-table-row');
  return opened;
}

const edits = async (page: Page): Promise<Call['args'][]> =>
  (await calls(page)).filter((c) => c.cmd === 'set_app_category').map((c) => c.args);

const focusedIs = (page: Page, selector: string) => page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector);

describe('All Activity from the keyboard', () => {
  it('a category menu saves once, when the user has chosen', async () => {
    const { page, context } = await openAllActivity();
    const row = (n: number) => page.locator('.activity-table-row').nth(n);
    const menu = (n: number) => row(n).locator('.category-dropdown');
    const app = (n: number) => row(n).locator('.app-name-text').innerText();
    const settle = () => page.waitForTimeout(300);

    // Each arrow key steps the closed menu's value in place and saves nothing; leaving the menu saves what it
    // shows, once.
    await menu(1).focus();
    expect(await menu(1).inputValue()).toBe('Communication');
    await page.keyboard.press('ArrowDown');
    await settle();
    expect(await menu(1).inputValue()).not.toBe('Communication');
    await page.keyboard.press('ArrowDown');
    await settle();
    expect(await edits(page)).toEqual([]);
    const left = await menu(1).inputValue();
    await page.keyboard.press('Tab');
    await settle();
    expect(await edits(page)).toEqual([{ appName: await app(1), category: left }]);

    // A menu left unchanged saves nothing; a pick from a menu's list saves at once.
    await menu(2).focus();
    await page.keyboard.press('Tab');
    await menu(4).selectOption('Research');
    await settle();
    expect((await edits(page)).slice(1)).toEqual([{ appName: await app(4), category: 'Research' }]);

    // Enter saves the choice the arrows led to, once.
    await menu(0).focus();
    await page.keyboard.press('ArrowUp');
    await settle();
    expect(await edits(page)).toHaveLength(2);
    const chosen = await menu(0).inputValue();
    await page.keyboard.press('Enter');
    await settle();
    expect((await edits(page)).slice(2)).toEqual([{ appName: await app(0), category: chosen }]);
    await context.close();
  });

  it('Escape drops a choice not yet saved and closes the panel, from the search field and from a menu', async () => {
    const { page, context } = await openAllActivity();
    const button = '.view-toggle button[data-panel="allActivity"]';
    for (const where of ['.all-activity-search', '.activity-table-row >> nth=3 >> .category-dropdown']) {
      await page.locator(where).focus();
      if (where.includes('dropdown')) await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.all-activity-view').count(), where).toBe(0);
      await expect.poll(() => focusedIs(page, button)).toBe(true);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.activity-table-row');
    }
    expect(await edits(page)).toEqual([]);
    expect(await page.locator('.activity-table-row >> nth=3 >> .category-dropdown').inputValue()).toBe('Communication');
    await context.close();
  });

  it('a skip link takes the keyboard past the rows to the page buttons', async () => {
    const { page, context } = await openAllActivity();
    await page.locator('.all-activity-search').focus();
    await page.keyboard.press('Tab');
    expect(await focusedIs(page, '.skip-link')).toBe(true);
    // Out of sight until it has the focus, then in sight.
    const box = await page.locator('.skip-link').boundingBox();
    expect(box!.width).toBeGreaterThan(40);
    expect(box!.y).toBeGreaterThanOrEqual(0);
    await page.keyboard.press('Enter');
    expect(await focusedIs(page, '.activity-table-footer')).toBe(true);
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Next page');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.pagination-current').innerText()).toBe('Page 2 of 3');
    // Without the focus it takes no room.
    await page.locator('.all-activity-search').focus();
    expect((await page.locator('.skip-link').boundingBox())!.width).toBeLessThanOrEqual(1);
    await context.close();
  });
});
