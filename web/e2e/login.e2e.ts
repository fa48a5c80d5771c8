import { describe, expect, it } from 'vitest';
import { usePage } from './setup';
import { callNames, calls, expectWarmups, recordWarmups, setReply, shot, waitForCall, LOGIN_WARMUP_PIECES, WARMUP_PIECES, warmups } from './harness';
import { signedInReplies, signedOutReplies } from './fixtures';

const openPage = usePage();


describe('login overlay', () => {
  it('logs in from the overlay, then starts the background work and shows the dashboard', async () => {
    const replies = signedOutReplies();
    replies.get_user_info = [[false, 'Not logged in'], [true, 'ana@example.com']];
    const { page, context, errors } = await openPage({ replies });
    await page.waitForSelector('.login-overlay');
    await shot(page, '30-login-overlay');
    const button = page.locator('.login-btn-primary');
    expect(await page.locator('#login-email').evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await button.isDisabled()).toBe(true);
    await page.fill('#login-email', 'ana@example.com');
    expect(await button.isDisabled()).toBe(true);
    await page.fill('#login-password', 'secret');
    expect(await button.isDisabled()).toBe(false);
    expect(await callNames(page)).not.toContain('start_tracking');

    await page.press('#login-password', 'Enter');
    await page.waitForSelector('.login-overlay', { state: 'detached' });
    expect((await calls(page)).find((c) => c.cmd === 'login_to_supabase')?.args).toEqual({
      email: 'ana@example.com',
      password: 'secret',
      rememberMe: true,
    });
    await waitForCall(page, 'enable_ai_processing');
    const names = await callNames(page);
    const after = names.slice(names.indexOf('login_to_supabase'));
    expect(after).toContain('fetch_cloud_settings');
    expect(after).toContain('get_recent_activities');
    expect(after).toContain('start_tracking');
    expect(after).toContain('enable_screenshots');
    expect(names).not.toContain('clear_credentials');
    expect(await page.locator('.account-email-header').innerText()).toBe('ana@example.com');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('pre-fills a stored e-mail and focuses the password', async () => {
    const replies = signedOutReplies();
    replies.get_user_info = [true, 'stored@example.com'];
    const { page, context } = await openPage({ replies });
    await page.waitForSelector('.login-overlay');
    expect(await page.inputValue('#login-email')).toBe('stored@example.com');
    expect(await page.locator('#login-password').evaluate((el) => el === document.activeElement)).toBe(true);
    await context.close();
  });

  it.each([
    ['Login failed (400): {"error_code":"invalid_credentials"} network', 'Invalid email or password. Please try again.'],
    ['error sending request: network unreachable', 'Network error. Please check your connection.'],
    ['Network Down', 'Login failed. Please check your credentials.'],
  ])('shows %j as %j and stays on the overlay', async (error, message) => {
    const replies = signedOutReplies();
    replies.login_to_supabase = [false, error];
    const { page, context } = await openPage({ replies });
    await page.waitForSelector('.login-overlay');
    await page.fill('#login-email', 'ana@example.com');
    await page.fill('#login-password', 'wrong');
    await page.click('.login-btn-primary');
    await page.waitForSelector('.login-error');
    expect(await page.locator('.login-error').innerText()).toBe(`⚠️ ${message}`);
    expect(await page.locator('.login-btn-primary').innerText()).toBe('Login');
    if (message.startsWith('Invalid')) await shot(page, '31-login-error');
    await context.close();
  });

  it('passes an unticked Remember me to the login, which keeps it off the disk; the policy unknown, nothing captures', async () => {
    const replies = signedOutReplies();
    replies.fetch_cloud_settings = [false, 'No API key available'];
    const { page, context, logs } = await openPage({ replies });
    await page.waitForSelector('.login-overlay');
    await page.fill('#login-email', 'ana@example.com');
    await page.fill('#login-password', 'secret');
    await page.uncheck('.checkbox-label input');
    await page.click('.login-btn-primary');
    await page.waitForSelector('.login-overlay', { state: 'detached' });
    await waitForCall(page, 'enable_ai_processing');
    const login = (await calls(page)).find((c) => c.cmd === 'login_to_supabase');
    expect(login?.args).toEqual({ email: 'ana@example.com', password: 'secret', rememberMe: false });
    const names = await callNames(page);
    expect(names).not.toContain('clear_credentials');
    expect(names).toContain('start_tracking');
    // No policy was ever read for this user: screenshots are not switched on by themselves.
    expect(names).not.toContain('enable_screenshots');
    expect(logs.some((l) => l.startsWith('Failed to fetch cloud settings:'))).toBe(true);
    expect(await page.locator('.account-email-header').innerText()).toBe('ana@example.com');
    await context.close();
  });
});

describe("the organisation's screenshots off", () => {
  it.each(['restore', 'login'] as const)(
    'holds at a %s: the auto-start waits for the cloud settings and leaves screenshots off',
    async (start) => {
      const replies = start === 'restore' ? signedInReplies() : signedOutReplies();
      replies.fetch_cloud_settings = [true, '{"idle_threshold_seconds":300,"screenshots_enabled":false,"user_role":"member"}'];
      // A portal slower than the auto-start's half second.
      const { page, context } = await openPage({ replies, delays: { fetch_cloud_settings: 1500 } });
      if (start === 'login') {
        await page.waitForSelector('.login-overlay');
        await page.waitForTimeout(700);
        expect(await callNames(page)).not.toContain('start_tracking');
        await page.fill('#login-email', 'ana@example.com');
        await page.fill('#login-password', 'secret');
        await page.click('.login-btn-primary');
      }
      await waitForCall(page, 'enable_ai_processing');
      const names = await callNames(page);
      expect(names).not.toContain('enable_screenshots');
      expect(names.indexOf('disable_screenshots')).toBeGreaterThan(-1);
      expect(names.indexOf('start_tracking')).toBeGreaterThan(names.indexOf('disable_screenshots'));
      await page.waitForSelector('.tracking-row .on');
      expect((await page.locator('.tracking-row').allInnerTexts()).map((t) => t.trim())).toEqual([
        'Tracking:\nOn', 'Screenshots:\nOff',
      ]);
      await context.close();
    },
  );
});

describe('demo mode', () => {
  it('sends nothing until the auto-start, which starts tracking only, and locks the cloud features', async () => {
    const { page, context, dialogs } = await openPage({ replies: signedOutReplies(), controlledClock: true });
    await page.clock.runFor(100);
    await page.waitForSelector('.demo-btn');
    const before = (await callNames(page)).length;
    await page.click('.demo-btn');
    await page.waitForSelector('.login-overlay', { state: 'detached' });
    await page.clock.runFor(400);
    expect((await callNames(page)).slice(before)).toEqual([]);
    await page.clock.runFor(200);
    await waitForCall(page, 'check_screen_recording_permission');
    const sent = (await callNames(page)).slice(before);
    expect(sent).toEqual(['start_tracking', 'check_screen_recording_permission']);

    await page.clock.runFor(50);
    const shotsButton = page.locator('.view-toggle button', { hasText: 'View Screenshots' });
    expect(await shotsButton.innerText()).toBe('View Screenshots 🔒');
    expect(await shotsButton.isDisabled()).toBe(true);
    expect(await page.locator('.view-toggle button', { hasText: 'AI Analysis' }).isDisabled()).toBe(true);
    const sidebarButton = page.locator('.tracking-btn', { hasText: 'Demo Mode' });
    expect(await sidebarButton.innerText()).toBe('🔒 Demo Mode');
    expect(await sidebarButton.isDisabled()).toBe(true);
    expect(await page.locator('.permission-hint').count()).toBe(0);
    expect(await page.locator('.tracking-row .on').innerText()).toBe('On');

    await page.click('.sync-btn-header, .login-cta-header');
    // Not logged in: the header offers the mini-login instead of a sync button.
    expect(await page.locator('.mini-login-header').count()).toBe(1);
    await shot(page, '32-demo-mode');
    expect(dialogs).toEqual([]);
    await context.close();
  });

  it('ends demo mode at a header login, which is a login like the overlay\'s', async () => {
    const { page, context } = await openPage({ replies: signedOutReplies() });
    await page.click('.demo-btn');
    await page.click('.login-cta-header');
    // The mini-login sends what the fields hold, empty or not.
    await page.click('.login-btn-header');
    await page.waitForSelector('.account-info-header');
    const login = (await calls(page)).find((c) => c.cmd === 'login_to_supabase');
    expect(login?.args).toEqual({ email: '', password: '', rememberMe: true });
    // The organisation's settings are read and the work starts under them.
    await waitForCall(page, 'enable_ai_processing');
    const names = await callNames(page);
    expect(names.indexOf('fetch_cloud_settings')).toBeGreaterThan(names.indexOf('login_to_supabase'));
    expect(names).toContain('enable_screenshots');
    expect(await page.locator('.view-toggle button', { hasText: 'AI Analysis' }).isDisabled()).toBe(false);
    await page.click('.sync-btn-header');
    await waitForCall(page, 'force_sync');
    await context.close();
  });

  it('shows a failed header login in the header and keeps the form open', async () => {
    const replies = signedOutReplies();
    replies.login_to_supabase = [false, 'Login failed (401): bad password'];
    const { page, context } = await openPage({ replies });
    await page.click('.demo-btn');
    await page.click('.login-cta-header');
    await page.fill('#mini-login-email', 'ana@example.com');
    await page.fill('#mini-login-password', 'x');
    await page.click('.login-btn-header');
    await page.waitForSelector('.status-header');
    expect(await page.locator('.status-header').innerText()).toBe('Login failed (401): bad password');
    expect(await page.locator('.mini-login-header').count()).toBe(1);
    await shot(page, '33-mini-login-failed');
    await setReply(page, 'login_to_supabase', [true, 'Logged in as ana@example.com']);
    await page.click('.login-btn-header');
    await page.waitForSelector('.account-email-header');
    expect(await page.locator('.status-header').count()).toBe(0);
    await context.close();
  });
});

describe('start-up without a session', () => {
  it('shows the login overlay when restoring the stored session fails', async () => {
    const replies = signedOutReplies();
    replies.is_logged_in = [true, true];
    replies.get_user_info = [true, 'ana@example.com'];
    replies.restore_session = [false, 'Failed to refresh token: 400'];
    const { page, context, logs } = await openPage({ replies });
    await page.waitForSelector('.login-overlay');
    expect(logs.some((l) => l.startsWith('Login check failed:'))).toBe(true);
    expect(await page.inputValue('#login-email')).toBe('ana@example.com');
    await context.close();
  });
});

describe('start-up while the login check waits', () => {
  it('lays the login overlay and the dashboard out ahead, a piece at a time, hidden, and leaves nothing of them behind; the page under the overlay is not drawn', async () => {
    const replies = signedOutReplies();
    const { page, context, errors } = await openPage({ replies, delays: { is_logged_in: 1500 } });
    // Every layout read inside the hidden host is recorded, from the page's first script on.
    await recordWarmups(page);
    await page.reload();
    await page.waitForSelector('.splash');
    const pieces = [...LOGIN_WARMUP_PIECES, ...WARMUP_PIECES];
    await expectWarmups(page, pieces);
    // The splash still stands, and nothing of the copies is in the page.
    expect(await page.locator('.splash').count()).toBe(1);
    for (const selector of ['.layout-warmup', '.login-overlay', '.demo-btn', '#login-email', '.app-header', '.sidebar', '.card'])
      expect(await page.locator(selector).count(), selector).toBe(0);
    expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);

    // The login check answers: the overlay itself is drawn as always, its e-mail field focused.
    await page.waitForSelector('.login-overlay');
    expect(await page.locator('.login-overlay').count()).toBe(1);
    expect(await page.locator('#login-email').evaluate((el) => el === document.activeElement)).toBe(true);
    expect((await warmups(page)).length).toBe(pieces.length);
    // What the overlay covers, the header too, is not painted under it, until it goes; standing still, the page lays
    // it out meanwhile, a part at a time.
    const shown = () =>
      page.evaluate(() =>
        ['.app-header', '.main-layout'].map((s) => document.querySelector(s)!.firstElementChild!.checkVisibility({ visibilityProperty: true })),
      );
    expect(await shown()).toEqual([false, false]);
    const parts = '.app-header, .sidebar > *, .period-view > *';
    await page.waitForFunction((parts) => [...document.querySelectorAll(parts)].every((el) => el.hasAttribute('data-ahead')), parts);
    expect(await page.locator('[data-ahead]').count()).toBeGreaterThan(5);
    expect(await shown()).toEqual([false, false]);
    await page.click('.demo-btn');
    await page.waitForSelector('.login-overlay', { state: 'detached' });
    expect(await shown()).toEqual([true, true]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
