import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { callCount, callNames, calls, setReply, settledDraws, shot, waitForCall } from './harness';
import { manyActivities, signedInReplies, weekActivities } from './fixtures';

const openPage = usePage();

const texts = async (page: Page, selector: string) => (await page.locator(selector).allInnerTexts()).map((t) => t.trim());
const toggle = (page: Page, label: string) => page.locator('.view-toggle button', { hasText: label });

describe('All Activity', () => {
  it('pages 250 rows by 100, searches back to page 1, and stores a category override', async () => {
    const replies = signedInReplies();
    replies.get_recent_activities = [true, manyActivities(250)];
    const { page, context } = await openPage({ replies });
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'All Activity').click();
    await page.waitForSelector('.activity-table-row');
    // A page holds 100 rows; those in view of the table are drawn, the page's last one reached by scrolling.
    const titles = () => texts(page, '.activity-table-row .col-window');
    const scrollToEnd = () => page.locator('.activity-table-body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    expect((await titles())[0]).toBe('window 250');
    expect(await page.locator('.activity-table-row').count()).toBeLessThanOrEqual(100);
    await scrollToEnd();
    await expect.poll(async () => (await titles()).at(-1)).toBe('window 151');
    expect(await page.locator('.pagination-info').innerText()).toBe('Showing 1-100 of 250 activities');
    expect(await page.locator('.pagination-current').innerText()).toBe('Page 1 of 3');
    const buttons = page.locator('.pagination-btn');
    expect(await Promise.all([0, 1, 2, 3].map((i) => buttons.nth(i).isDisabled()))).toEqual([true, true, false, false]);
    await buttons.nth(3).click();
    expect(await page.locator('.pagination-info').innerText()).toBe('Showing 201-250 of 250 activities');
    await scrollToEnd();
    await expect.poll(async () => (await titles()).at(-1)).toBe('window 1');
    expect(await Promise.all([0, 1, 2, 3].map((i) => buttons.nth(i).isDisabled()))).toEqual([false, false, true, true]);

    await page.fill('.all-activity-search', 'SLACK');
    expect(await page.locator('.pagination-info').innerText()).toBe('Showing 1-100 of 125 activities');
    await page.fill('.all-activity-search', 'no such window');
    expect(await page.locator('.pagination-info').innerText()).toBe('Showing 1-0 of 0 activities');
    expect(await page.locator('.pagination-current').innerText()).toBe('Page 1 of 1');
    expect(await Promise.all([0, 1, 2, 3].map((i) => buttons.nth(i).isDisabled()))).toEqual([true, true, true, true]);
    await page.fill('.all-activity-search', '');
    await page.locator('.activity-table-body').evaluate((el) => el.scrollTo(0, 0));
    await expect.poll(async () => (await titles())[0]).toBe('window 250');

    const first = page.locator('.activity-table-row').first();
    expect(await first.locator('.category-dropdown').inputValue()).toBe('Code');
    await first.locator('.category-dropdown').selectOption('Design');
    expect(await first.locator('.category-dropdown').inputValue()).toBe('Design');
    await expect.poll(() => first.locator('.category-dropdown').evaluate((el) => getComputedStyle(el).borderTopColor)).toBe(
      'rgb(217, 70, 239)',
    );
    const set = (await calls(page)).find((c) => c.cmd === 'set_app_category');
    expect(set?.args).toEqual({ appName: 'Code.exe', category: 'Design' });
    expect(await page.evaluate(() => localStorage.getItem('categoryOverrides'))).toBe('{"code.exe":"Design"}');
    await shot(page, '40-all-activity');

    // The panel keeps its search and page when it closes and opens again, and the override survives a reload.
    await toggle(page, 'All Activity').click();
    await expect.poll(() => page.locator('.all-activity-view').count()).toBe(0);
    await page.reload();
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'All Activity').click();
    expect(await page.locator('.activity-table-row').first().locator('.category-dropdown').inputValue()).toBe('Design');
    await context.close();
  });
});

describe('Screenshots', () => {
  it('reloads the open panel every 30 s, and the same list again draws nothing', async () => {
    const replies = signedInReplies();
    replies.get_recent_activities = [true, { edits: 0, activities: weekActivities() }];
    const { page, context, logs } = await openPage({ replies });
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'View Screenshots').click();
    await page.waitForSelector('.screenshot-card img');
    const renders = await settledDraws(page, logs);
    // The activity refresh of the same 30 s finds no new rows.
    await setReply(page, 'get_recent_activities', [true, { edits: 0, activities: [] }]);
    const before = renders();
    const asked = await callCount(page, 'get_recent_screenshots');
    await page.clock.runFor(30_000);
    await waitForCall(page, 'get_recent_screenshots', asked + 1);
    await page.waitForTimeout(300);
    expect(renders()).toBe(before);
    expect(await page.locator('.screenshot-card').count()).toBe(3);
    await context.close();
  });

  it("shows the day's screenshots with counts, deletes one after confirming and opens the full-size view", async () => {
    const { page, context, dialogs } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'View Screenshots').click();
    await page.waitForSelector('.screenshot-card img');
    expect(await page.locator('.screenshot-card').count()).toBe(3);
    expect(await texts(page, '.screenshot-count')).toEqual([
      '📊 Total: 3', '✅ Analyzed: 1', '⏳ Pending: 1', '🔄 Duplicates: 1', '🗑️ Deleted: 1',
    ]);
    const imageCalls = (await calls(page)).filter((c) => c.cmd === 'get_screenshot_image').map((c) => c.args.screenshotId);
    expect([...new Set(imageCalls)].sort()).toEqual([39, 40, 41]);
    expect(await page.locator('.screenshot-card img').first().getAttribute('alt')).toBe('Screenshot 41');
    await shot(page, '50-screenshots');

    const card = page.locator('.screenshot-card[data-screenshot-id="40"]');
    await card.hover();
    await card.locator('button[aria-label="Delete screenshot"]').click();
    expect(await card.innerText()).toContain('Delete this screenshot?');
    await shot(page, '51-screenshot-delete-confirm');
    await card.locator('button', { hasText: 'Delete' }).click();
    await page.waitForSelector('.screenshot-card[data-screenshot-id="40"]', { state: 'detached' });
    expect((await calls(page)).find((c) => c.cmd === 'delete_screenshot')?.args).toEqual({ screenshotId: 40 });
    expect(await texts(page, '.screenshot-count')).toEqual([
      '📊 Total: 2', '✅ Analyzed: 1', '⏳ Pending: 1', '🔄 Duplicates: 0', '🗑️ Deleted: 2',
    ]);

    await page.locator('.screenshot-card').first().click();
    await page.waitForSelector('.fullsize-view');
    expect(await page.locator('.fullsize-view').innerText()).toContain('Click anywhere to close');
    await shot(page, '52-screenshot-full-size');
    await page.locator('.fullsize-view img').click();
    expect(await page.locator('.fullsize-view').count()).toBe(1);
    await page.mouse.click(20, 20);
    expect(await page.locator('.fullsize-view').count()).toBe(0);

    // The program's own text already says what failed: it is shown once, as it stands.
    await setReply(page, 'delete_screenshot', [false, 'Failed to delete: no screenshot 41']);
    const other = page.locator('.screenshot-card').first();
    await other.hover();
    await other.locator('button[aria-label="Delete screenshot"]').click();
    await other.locator('button', { hasText: 'Delete' }).click();
    await page.waitForFunction(() => !document.body.innerText.includes('Delete this screenshot?'));
    expect(dialogs).toEqual(['Failed to delete: no screenshot 41']);
    expect(await page.locator('.screenshot-card').count()).toBe(2);
    await context.close();
  });

  it('analyses on request and shows the outcome in the message box', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'View Screenshots').click();
    await page.click('text=🤖 Analyze Now');
    await page.waitForSelector('.ai-test-message >> text=✅ Analyzed 2 screenshots');
    await expect.poll(() => page.locator('.ai-test-message').evaluate((el) => getComputedStyle(el).borderTopColor)).toBe('rgb(34, 197, 94)');
    await shot(page, '53-analyze-now');
    await setReply(page, 'test_ai_analysis', [false, 'Not logged in. Cannot analyze screenshots without portal API access.']);
    await page.click('text=🤖 Analyze Now');
    await page.waitForSelector('.ai-test-message >> text=❌ Not logged in.');
    await expect.poll(() => page.locator('.ai-test-message').evaluate((el) => getComputedStyle(el).borderTopColor)).toBe('rgb(239, 68, 68)');
    await context.close();
  });
});

describe('AI results', () => {
  it('lists the results of the selected day and of its week', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'AI Analysis').click();
    await page.waitForSelector('.ai-result-card');
    expect(await page.locator('.ai-results-summary').innerText()).toBe(
      '2 analysis results for Wed, Dec 10, 2025 (3 total across all dates)',
    );
    expect(await texts(page, '.ai-result-title')).toEqual(['Styling the dashboard cards', 'Listening to music while coding']);
    const first = await page.locator('.ai-result-card').first().innerText();
    expect(first).toContain('3:30 PM');
    expect(first).toContain('Confidence: 85%');
    expect(first).toContain('✅ Synced');
    expect(first).toContain('Extracted Text (OCR from screenshots):');
    expect(first).toContain('Screenshot IDs: [41]');
    expect(await page.locator('.ai-result-card').nth(1).innerText()).toContain('⏳ Pending Sync');
    await shot(page, '60-ai-results');

    await toggle(page, 'Week').click();
    await page.waitForFunction(() => document.querySelector('.ai-results-summary')?.textContent?.startsWith('3 analysis'));
    expect(await page.locator('.ai-results-summary').innerText()).toBe('3 analysis results for Dec 7 – Dec 13, 2025');
    expect(await callNames(page).then((n) => n.filter((x) => x === 'get_ai_contexts').length)).toBeGreaterThanOrEqual(2);
    await context.close();
  });
});

describe('Settings', () => {
  it('opens from the tray event over any panel and locks managed settings', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await toggle(page, 'AI Analysis').click();
    await page.waitForSelector('.ai-result-card');
    await page.evaluate(() =>
      (window as unknown as { __zarnoBridge: { emit(n: string, p: unknown): void } }).__zarnoBridge.emit('show-settings', null),
    );
    await page.waitForSelector('.settings-content');
    expect(await page.locator('.ai-result-card').count()).toBe(0);
    expect(await page.locator('.managed-notice').innerText()).toContain('Managed by your organization');
    expect(await page.locator('input[aria-label="Idle threshold"]').isDisabled()).toBe(true);
    expect(await page.locator('input[aria-label="Auto start on login"]').isDisabled()).toBe(true);
    expect(await page.locator('input[aria-label="Start of work"]').isDisabled()).toBe(true);
    expect(await page.locator('input[aria-label="Automatic AI Analysis"]').isDisabled()).toBe(false);
    // The grey thumb of the locked slider shows in the screenshot; the slider itself is dimmed.
    await expect.poll(() => page.locator('input[aria-label="Idle threshold"]').evaluate((el) => getComputedStyle(el).opacity)).toBe('0.4');
    await shot(page, '70-settings-managed');
    await page.click('.settings-btn-header');
    await expect.poll(() => page.locator('.settings-content').count()).toBe(0);
    await context.close();
  });

  it('sets the idle threshold once a drag of its slider is let go, not at each step of the drag', async () => {
    const replies = signedInReplies();
    replies.fetch_cloud_settings = [true, '{"idle_threshold_seconds":180,"screenshots_enabled":true,"user_role":"admin"}'];
    replies.get_idle_threshold = [true, 180];
    replies.set_idle_threshold = [true, 'Idle threshold set to 1200 seconds'];
    const { page, context } = await openPage({ replies });
    await page.waitForSelector('.timeline-card');
    await page.click('.settings-btn-header');
    await page.waitForSelector('.admin-note');
    const slider = page.locator('input[aria-label="Idle threshold"]');
    const label = page.locator('.setting-row-column label');
    await expect.poll(() => label.innerText()).toBe('Idle threshold: 3 min');
    const box = (await slider.boundingBox())!;
    const at = (minutes: number) => box.x + 7 + ((box.width - 14) * (minutes - 1)) / 29;
    await page.mouse.move(at(3), box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(at(20), box.y + box.height / 2, { steps: 12 });
    // The label follows the drag; nothing is set yet.
    await expect.poll(() => label.innerText()).toMatch(/Idle threshold: (19|20|21) min/);
    expect(await callCount(page, 'set_idle_threshold')).toBe(0);
    await page.mouse.up();
    await waitForCall(page, 'set_idle_threshold');
    await page.waitForTimeout(300);
    const sets = (await calls(page)).filter((c) => c.cmd === 'set_idle_threshold' || (c.cmd === 'sync_setting_to_cloud' && c.args.key === 'idle_threshold_seconds'));
    const seconds = Number((await slider.inputValue())) * 60;
    expect(sets).toEqual([
      { cmd: 'set_idle_threshold', args: { seconds } },
      { cmd: 'sync_setting_to_cloud', args: { key: 'idle_threshold_seconds', value: String(seconds) } },
    ]);
    await context.close();
  });

  it('lets an admin change the idle threshold, work hours, start at login and AI analysis', async () => {
    const replies = signedInReplies();
    replies.fetch_cloud_settings = [true, '{"idle_threshold_seconds":150,"screenshots_enabled":true,"user_role":"admin"}'];
    replies.get_idle_threshold = [true, 150];
    const { page, context, dialogs } = await openPage({ replies });
    await page.waitForSelector('.timeline-card');
    await page.click('.settings-btn-header');
    await page.waitForSelector('.admin-note');
    expect(await page.locator('.managed-notice').count()).toBe(0);
    expect(await page.locator('.setting-row-column label').innerText()).toBe('Idle threshold: 3 min');
    expect(await page.inputValue('input[aria-label="Idle threshold"]')).toBe('3');

    await page.locator('input[aria-label="Idle threshold"]').fill('7');
    await page.waitForFunction(() => document.body.innerText.includes('Idle threshold: 7 min'));
    const all = await calls(page);
    expect(all.find((c) => c.cmd === 'set_idle_threshold')?.args).toEqual({ seconds: 420 });
    expect(all.find((c) => c.cmd === 'sync_setting_to_cloud' && c.args.key === 'idle_threshold_seconds')?.args).toEqual({
      key: 'idle_threshold_seconds',
      value: '420',
    });

    // A refused threshold leaves the slider where it was.
    await setReply(page, 'set_idle_threshold', [false, 'Database error: disk I/O error']);
    await page.locator('input[aria-label="Idle threshold"]').fill('12');
    await page.waitForTimeout(200);
    expect(await page.locator('.setting-row-column label').innerText()).toBe('Idle threshold: 7 min');

    await page.locator('input[aria-label="Start of work"]').fill('08:30');
    expect(await page.inputValue('input[aria-label="Start of work"]')).toBe('08:00');
    await page.click('text=Settings');
    expect(await page.locator('.of-total').innerText()).toBe('of 9h 0m');

    await page.locator('.toggle-switch', { has: page.locator('input[aria-label="Auto start on login"]') }).click();
    await page.waitForFunction(() => (document.querySelector('input[aria-label="Auto start on login"]') as HTMLInputElement).checked);
    expect(await callNames(page)).toContain('enable_autostart');

    const aiSwitch = page.locator('.toggle-switch', { has: page.locator('input[aria-label="Automatic AI Analysis"]') });
    await page.waitForFunction(() => (document.querySelector('input[aria-label="Automatic AI Analysis"]') as HTMLInputElement).checked);
    await setReply(page, 'disable_ai_processing', [false, 'runtime gone']);
    await aiSwitch.click();
    await page.waitForFunction(() => document.querySelector('input') !== null);
    await page.waitForTimeout(200);
    expect(dialogs).toEqual(['Failed to toggle AI processing: runtime gone']);
    expect(await page.locator('input[aria-label="Automatic AI Analysis"]').isChecked()).toBe(true);
    await shot(page, '71-settings-admin');
    await context.close();
  });
});
