import { describe, expect, it } from 'vitest';
import { usePage } from './setup';
import { callCount, callNames, calls, expectWarmups, recordWarmups, setReply, settledDraws, shot, waitForCall, LOGIN_WARMUP_PIECES, WARMUP_PIECES } from './harness';
import { CONFIG_INFO, HEALTHY, NOW, signedInReplies, weekActivities } from './fixtures';

const openPage = usePage();


describe('permissions wizard', () => {
  it('holds back the login check until it completes, then checks the login and loads activities', async () => {
    const replies = signedInReplies();
    replies.check_accessibility_permission = [true, false];
    const { page, context } = await openPage({ replies });
    await recordWarmups(page);
    await page.reload();
    await page.waitForSelector('.permissions-overlay');
    expect(await page.locator('.permissions-header h2').innerText()).toBe('Welcome to Zarno!');
    // While the wizard stands, what comes after it is laid out ahead, hidden.
    await expectWarmups(page, [...LOGIN_WARMUP_PIECES, ...WARMUP_PIECES]);
    expect(await page.locator('.permission-item').count()).toBe(1);
    await shot(page, '80-wizard-welcome');
    await page.waitForTimeout(700);
    const names = await callNames(page);
    expect(names).not.toContain('is_logged_in');
    expect(names).not.toContain('start_tracking');
    // Whose rows to read is known from the login check: none are read, nor cleaned up, before it.
    expect(names).not.toContain('get_recent_activities');
    expect(names).not.toContain('cleanup_old_activities');

    await page.click('text=Get Started');
    expect(await page.locator('.progress-step').count()).toBe(1);
    expect(await page.locator('.step').count()).toBe(1);
    expect(await page.locator('.step-title').innerText()).toBe('Linux does not require screen recording permission');
    await shot(page, '81-wizard-screen-recording');
    await page.click('.btn-primary:has-text("Continue")');
    await page.waitForSelector('.permissions-overlay', { state: 'detached' });
    await waitForCall(page, 'start_tracking');
    expect(await page.evaluate(() => localStorage.getItem('zarno_permissions_wizard_completed'))).toBe('true');
    const after = await callNames(page);
    expect(after).toContain('is_logged_in');
    // The start-up reads are not made in this case.
    expect(after).not.toContain('get_config_info');
    expect(after).not.toContain('is_autostart_enabled');
    await context.close();
  });
});

describe('GNOME Shell extension', () => {
  it('is offered where the desktop needs it, installed from the step, which says once that a log-in is needed', async () => {
    const replies = signedInReplies();
    replies.get_desktop_extension_status = [true, { needed: true, installed: false, running: false }];
    replies.install_desktop_extension = [true, { running: false }];
    const { page, context } = await openPage({ replies });
    await page.waitForSelector('.permissions-overlay');
    expect(await page.locator('.permissions-header h2').innerText()).toBe('Enable Screen Recording');
    await page.click('button:has-text("Install GNOME Shell Extension")');
    await page.waitForSelector('[role="status"]');
    expect(await page.locator('[role="status"]').innerText()).toContain('only at the next log-in');
    expect(await page.locator('button:has-text("Install GNOME Shell Extension")').count()).toBe(0);
    expect(await callCount(page, 'install_desktop_extension')).toBe(1);
    await context.close();
  });

  it('is offered from the badge of what is not measured, and not at all where nothing is needed', async () => {
    const replies = signedInReplies();
    replies.get_desktop_extension_status = [true, { needed: true, installed: true, running: false }];
    replies.get_tracking_health = [
      true,
      JSON.stringify({
        ...JSON.parse(HEALTHY),
        status: 'degraded',
        is_healthy: false,
        missing_sources: ['the Wayland desktop (GNOME) names no Wayland window to this program'],
        extension_offered: true,
      }),
    ];
    const { page, context } = await openPage({ replies });
    // Installed and waiting for the next log-in: no wizard of its own at start.
    await page.waitForSelector('.tracking-source-notice');
    expect(await page.locator('.permissions-overlay').count()).toBe(0);
    await page.click('.tracking-source-action');
    await page.waitForSelector('.permissions-overlay');
    expect(await page.locator('button:has-text("Enable GNOME Shell Extension")').count()).toBe(1);
    await context.close();

    const plain = await openPage({ replies: signedInReplies() });
    await plain.page.waitForSelector('.timeline-card');
    expect(await plain.page.locator('.tracking-source-action, .permissions-overlay').count()).toBe(0);
    await plain.context.close();
  });
});

describe('start-up', () => {
  it('reads and cleans up no rows before the login check answers, then reads them once', async () => {
    const { page, context } = await openPage({ replies: signedInReplies(), delays: { is_logged_in: 1500 } });
    await waitForCall(page, 'is_logged_in');
    // The window manager gives the window the focus while the login check is out.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForTimeout(700);
    const early = await callNames(page);
    expect(early).toContain('get_tracking_health');
    for (const cmd of ['get_recent_activities', 'get_db_stats', 'cleanup_old_activities']) expect(early).not.toContain(cmd);
    await page.waitForSelector('.timeline-card');
    await waitForCall(page, 'cleanup_old_activities');
    const reads = (await calls(page)).filter((c) => c.cmd === 'get_recent_activities');
    expect(reads.map((c) => c.args)).toEqual([{ limit: 10000, afterId: 0 }]);
    await context.close();
  });
});

describe('timers', () => {
  it('refreshes activities every 30 s and on focus, and checks cloud settings every 2 minutes', async () => {
    const { page, context } = await openPage({ replies: signedInReplies(), controlledClock: true });
    await page.clock.runFor(2000);
    await page.waitForSelector('.timeline-card');
    const loads = await callCount(page, 'get_recent_activities');
    const health = await callCount(page, 'get_tracking_health');
    const cloud = await callCount(page, 'fetch_cloud_settings');
    await page.clock.runFor(27_000); // 29 s after start-up
    expect(await callCount(page, 'get_recent_activities')).toBe(loads);
    await page.clock.runFor(1_500);
    await waitForCall(page, 'get_recent_activities', loads + 1);
    expect(await callCount(page, 'get_tracking_health')).toBe(health + 1);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await waitForCall(page, 'get_recent_activities', loads + 2);
    await page.clock.runFor(90_000);
    await waitForCall(page, 'fetch_cloud_settings', cloud + 1);
    await context.close();
  });

  it('reads nothing on the 30 s timer while the page is hidden, and refreshes as it is shown again', async () => {
    const { page, context } = await openPage({ replies: signedInReplies(), controlledClock: true });
    await page.clock.runFor(2000);
    await page.waitForSelector('.timeline-card');
    const shown = (state: 'hidden' | 'visible') =>
      page.evaluate((state) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
        document.dispatchEvent(new Event('visibilitychange'));
      }, state);
    await shown('hidden');
    const loads = await callCount(page, 'get_recent_activities');
    const health = await callCount(page, 'get_tracking_health');
    const cloud = await callCount(page, 'fetch_cloud_settings');
    await page.clock.runFor(125_000); // four refresh periods and the cloud settings' 2 minutes
    await waitForCall(page, 'fetch_cloud_settings', cloud + 1);
    expect(await callCount(page, 'get_recent_activities')).toBe(loads);
    expect(await callCount(page, 'get_tracking_health')).toBe(health);
    await shown('visible');
    await waitForCall(page, 'get_recent_activities', loads + 1);
    expect(await callCount(page, 'get_tracking_health')).toBe(health + 1);
    // Shown again, the timer reads as before.
    await page.clock.runFor(30_000);
    await waitForCall(page, 'get_recent_activities', loads + 2);
    await context.close();
  });

  it('draws nothing again when a refresh finds only the heartbeat moved, and draws a stalled tracker', async () => {
    const replies = signedInReplies();
    replies.get_recent_activities = [true, { edits: 0, activities: weekActivities() }];
    const { page, context, logs } = await openPage({ replies });
    await page.waitForSelector('.timeline-card');
    const renders = await settledDraws(page, logs);
    // From now on each refresh asks for the rows after the newest, and there are none.
    await setReply(page, 'get_recent_activities', [true, { edits: 0, activities: [] }]);
    const health = (healthy: boolean, seconds: number) =>
      JSON.stringify({
        is_healthy: healthy,
        is_tracking: true,
        last_heartbeat: new Date(NOW.getTime() - seconds * 1000).toISOString(),
        seconds_since_heartbeat: seconds,
        status: healthy ? 'healthy' : 'error',
      });
    const before = renders();
    for (const seconds of [2, 7, 12]) {
      const asked = await callCount(page, 'get_tracking_health');
      await setReply(page, 'get_tracking_health', [true, health(true, seconds)]);
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await waitForCall(page, 'get_tracking_health', asked + 1);
      await page.waitForTimeout(300);
    }
    expect(renders()).toBe(before);
    await setReply(page, 'get_tracking_health', [true, health(false, 600)]);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForSelector('text=⚠️ Tracking Issue');
    await context.close();
  });

  it('cleans up at most once a day', async () => {
    const day = 86_400_000;
    for (const [age, runs] of [
      [null, true],
      [23 * 3_600_000, false],
      [day + 60_000, true],
    ] as const) {
      const storage: Record<string, string> = age === null ? {} : { lastCleanup: String(NOW.getTime() - age) };
      const { page, context } = await openPage({ replies: signedInReplies(), storage });
      await page.waitForSelector('.timeline-card');
      await page.waitForTimeout(300);
      const cleanup = (await calls(page)).filter((c) => c.cmd === 'cleanup_old_activities');
      expect(cleanup.map((c) => c.args)).toEqual(runs ? [{ retentionDays: 30 }] : []);
      if (runs) {
        const stored = Number(await page.evaluate(() => localStorage.getItem('lastCleanup')));
        expect(Math.abs(stored - NOW.getTime())).toBeLessThan(60_000);
      }
      await context.close();
    }
  });
});

describe('header account and switches', () => {
  it('syncs on request and logs out, switching everything off first', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await waitForCall(page, 'enable_ai_processing');
    await page.click('.sync-btn-header');
    await page.waitForSelector('.sync-btn-header:has-text("✓ Synced")');
    await shot(page, '90-synced');
    await page.waitForSelector('.sync-btn-header svg', { timeout: 5000 });

    await setReply(page, 'force_sync', [false, 'Not logged in']);
    await page.click('.sync-btn-header');
    await page.waitForSelector('.sync-btn-header:has-text("✗ Failed")');

    const before = (await callNames(page)).length;
    await page.click('.logout-btn-header');
    await page.waitForSelector('.login-cta-header');
    const sent = (await callNames(page)).slice(before).filter((n) => !['get_recent_activities', 'get_tracking_health'].includes(n));
    expect(sent).toEqual(['stop_tracking', 'disable_screenshots', 'disable_ai_processing', 'logout_from_supabase']);
    expect(await page.locator('.login-overlay').count()).toBe(0);
    expect(await page.locator('.tracking-row').first().innerText()).toBe('Tracking:\nOff');
    await context.close();
  });

  it('switches screenshots and tracking from the side column, telling the portal', async () => {
    const { page, context, dialogs } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await waitForCall(page, 'enable_ai_processing');
    await page.waitForSelector('.tracking-btn:has-text("Disable Screenshots")');
    await page.click('.tracking-btn:has-text("Disable Screenshots")');
    await page.waitForSelector('.tracking-btn:has-text("Enable Screenshots")');
    await waitForCall(page, 'sync_setting_to_cloud');
    expect((await calls(page)).filter((c) => c.cmd === 'sync_setting_to_cloud').map((c) => c.args)).toEqual([
      { key: 'screenshots_enabled', value: 'false' },
    ]);

    await setReply(page, 'enable_screenshots', [false, 'Screen recording permission denied']);
    await page.click('.tracking-btn:has-text("Enable Screenshots")');
    await page.waitForSelector('.permission-hint');
    expect(dialogs[0]).toContain('Screen Recording permission is required to enable screenshots.');
    await waitForCall(page, 'open_system_settings');
    expect((await calls(page)).find((c) => c.cmd === 'open_system_settings')?.args).toEqual({ panel: 'screen_recording' });
    await shot(page, '91-permission-hint');

    await page.click('.tracking-btn:has-text("Disable Tracking")');
    await page.waitForSelector('.tracking-btn:has-text("Enable Tracking")');
    await setReply(page, 'start_tracking', [false, 'Accessibility permission not granted']);
    await page.click('.tracking-btn:has-text("Enable Tracking")');
    await page.waitForFunction(() => document.querySelector('.tracking-btn')?.textContent === 'Enable Tracking');
    await page.waitForTimeout(200);
    expect(dialogs[1]).toBe(
      'Accessibility permission is required for activity tracking.\n\nPlease enable it in System Settings → Privacy & Security → Accessibility',
    );
    await context.close();
  });
});

describe('failures at start-up', () => {
  it('without the configuration, locks nothing and shows the fallback version', async () => {
    const replies = signedInReplies();
    replies.get_config_info = [false, 'config unavailable'];
    const { page, context, dialogs } = await openPage({ replies });
    await page.waitForSelector('.timeline-card');
    await page.waitForTimeout(300);
    expect(await page.locator('.version-line').innerText()).toBe('v0.1.0');
    expect(await page.locator('.view-toggle button', { hasText: 'View Screenshots' }).innerText()).toBe('View Screenshots');
    expect(dialogs).toEqual([]);
    await context.close();
  });

  it('with screenshots and AI off in the configuration, locks them and explains why', async () => {
    const replies = signedInReplies();
    const config = JSON.parse(CONFIG_INFO);
    config.features.screenshots_enabled = false;
    config.features.ai_analysis_enabled = false;
    config.is_demo_mode = true;
    config.app.environment = 'demo';
    replies.get_config_info = [true, JSON.stringify(config)];
    replies.get_tracking_health = [
      true,
      '{"is_healthy":false,"is_tracking":true,"last_heartbeat":"2025-12-10T21:50:00Z","seconds_since_heartbeat":600,"status":"error"}',
    ];
    const { page, context, dialogs } = await openPage({ replies });
    await page.waitForSelector('.version-demo');
    expect(await page.locator('.version-line').innerText()).toBe('0.1.0DEMO');
    await page.waitForSelector('text=⚠️ Tracking Issue');
    expect(await page.locator('.tracking-row .demo-disabled').innerText()).toBe('DEMO');
    await page.click('.view-toggle button:has-text("View Screenshots")');
    await page.click('.view-toggle button:has-text("AI Analysis")');
    await page.click('.tracking-btn.disabled');
    expect(dialogs).toEqual([
      '📸 Screenshots are disabled in demo mode.\n\nLogin to view screenshots.',
      '🤖 AI Analysis is disabled in demo mode.\n\nLogin with your account to enable AI-powered insights.',
      '📸 Screenshots are disabled in demo mode.\n\nLogin with your account to enable screenshot capture and AI analysis.',
    ]);
    expect(await page.locator('.all-activity-view').count()).toBe(0);
    await shot(page, '92-config-locked');
    await context.close();
  });
});
