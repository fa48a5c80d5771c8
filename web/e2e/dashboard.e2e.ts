import { describe, expect, it } from 'vitest';
import { usePage } from './setup';
import { callCount, callNames, calls, setEdits, setReply, settledDraws, shot, waitForCall } from './harness';
import { activity, HEALTHY, ny, signedInReplies, weekActivities } from './fixtures';

const openPage = usePage();

const text = async (page: import('playwright-core').Page, selector: string) =>
  (await page.locator(selector).allInnerTexts()).map((t) => t.trim());

describe('a restored session', () => {
  it('starts tracking, screenshots and AI half a second after start-up and draws the day', async () => {
    const { page, context, errors } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    expect(await page.locator('.current-date').innerText()).toBe('Wed, Dec 10, 2025');
    expect(await page.locator('.account-email-header').innerText()).toBe('ana@example.com');
    await waitForCall(page, 'enable_ai_processing');
    const names = await callNames(page);
    const order = ['is_logged_in', 'get_user_info', 'restore_session', 'fetch_cloud_settings', 'get_config_info'];
    expect(order.map((n) => names.indexOf(n))).toEqual([...order.map((n) => names.indexOf(n))].sort((a, b) => a - b));
    for (const n of ['start_tracking', 'check_screen_recording_permission', 'enable_ai_processing']) {
      expect(names.filter((x) => x === n)).toHaveLength(1);
    }
    // The cloud settings say screenshots on while the program still reports them off, so the
    // settings sync may ask for them too; the program answers a second request as already running.
    expect(names).toContain('enable_screenshots');
    expect((await calls(page)).find((c) => c.cmd === 'get_recent_activities')?.args).toEqual({ limit: 10000, afterId: 0 });
    expect(names).toContain('cleanup_old_activities');

    // Side column, worked out by hand from the fixture's Wednesday: 15378 s active (the inactive
    // meeting included), 3300 s idle (lock screen and an idle Code window), 12180 s of focus.
    await page.waitForSelector('.tracking-row .on');
    expect(await text(page, '.tracking-row')).toEqual(['Tracking:\nOn', 'Screenshots:\nOn']);
    expect(await page.locator('.big-number').innerText()).toBe('4h 16m');
    expect(await page.locator('.percentage').innerText()).toBe('53%');
    expect(await page.locator('.of-total').innerText()).toBe('of 8h 0m');
    expect(await text(page, '.score-ring')).toEqual(['65%', '6%', '18%']);
    expect(await text(page, '.breakdown-name')).toEqual([
      'Code', 'Documentation', 'Design', 'Meetings', 'Email', 'Research', 'Communication', 'Entertainment',
    ]);
    expect(await text(page, '.breakdown-time')).toEqual(['2h 33m', '27m', '22m', '20m', '13m', '9m', '6m', '4m']);

    // Work sessions: newest first, meeting titled by its window.
    const sessions = await text(page, '.workblock-item .workblock-title');
    expect(sessions[0]).toBe('Code');
    expect(sessions).toContain('Standup');
    expect(await text(page, '.workblock-item .workblock-time')).toContain('10:30 AM');

    // The ACTIVITY feed hides the lock screen.
    const feedApps = await text(page, '.activity-item .activity-app');
    expect(feedApps).not.toContain('loginwindow');
    expect(feedApps[0]).toBe('Code.exe');

    // TOP APPS ranks whole durations of active rows, six at most; a lock screen marked active counts.
    expect(await text(page, '.top-app-name')).toEqual(['Code.exe', 'loginwindow', 'notion.exe', 'Figma.exe', 'firefox', 'Thunderbird']);
    expect(await text(page, '.top-app-time')).toEqual(['2h 55m', '45m', '30m', '25m', '15m', '15m']);
    expect(await page.locator('.timeline-hour').count()).toBe(24);
    expect(await page.locator('.peak-hour-bar').count()).toBe(24);
    await shot(page, '10-day-dashboard');

    // Hovering a work-session score explains the focus score.
    await page.locator('.workblock-score').first().hover();
    await page.waitForSelector('.custom-tooltip.focus-tooltip');
    expect(await page.locator('.custom-tooltip').innerText()).toContain('% of time with active keyboard/mouse input');
    await shot(page, '11-focus-tooltip');
    await page.locator('.top-app-item').first().hover();
    await page.waitForSelector('.custom-tooltip >> text=Recent windows:');
    await shot(page, '12-top-app-tooltip');
    await page.locator('.timeline-card .info-icon').hover();
    expect(await page.locator('.tooltip-info').innerText()).toContain('Visual breakdown of your day by hour');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves by days in day view and by weeks in week view, and "Today" comes back', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await page.click('text=Week');
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Dec 7 – Dec 13, 2025');
    await page.waitForSelector('.week-day');
    expect(await text(page, '.week-day .day-label')).toEqual(['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT']);
    expect(await page.locator('.week-day.today .day-date').innerText()).toBe('10');
    // Tiles count active time only: the inactive meeting, the lock screen and idle time drop out.
    expect(await text(page, '.week-day .day-total')).toEqual(['54m', '3h 56m', '3h 56m', '3h 56m', '0m', '0m', '0m']);
    await page.waitForSelector('.recharts-line-curve');
    expect(await page.locator('.heatmap-cell').count()).toBe(7 * 24);
    await page.waitForTimeout(1600); // the chart draws its line in
    await shot(page, '20-week-view');
    await page.locator('.week-day').nth(1).hover();
    await page.waitForSelector('.custom-tooltip >> text=Meetings:');
    await shot(page, '21-week-day-tooltip');

    await page.click('.nav-btn[aria-label="Previous"]');
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Nov 30 – Dec 6, 2025');
    // PEAK DAYS and friends fall back to every loaded activity; the week's own tiles stay empty.
    await expect.poll(() => text(page, '.week-day .day-total')).toEqual(['0m', '0m', '0m', '0m', '0m', '0m', '0m']);
    await page.click('.nav-btn[aria-label="Next"]');
    await page.locator('.week-day').nth(1).click();
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Mon, Dec 8, 2025');
    await expect.poll(() => page.locator('.view-toggle button.active').innerText()).toBe('Day');
    await page.click('.nav-btn[aria-label="Previous"]');
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Sun, Dec 7, 2025');
    const before = await callCount(page, 'get_recent_activities');
    await page.click('text=Today');
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Wed, Dec 10, 2025');
    await expect.poll(() => page.locator('.view-toggle button.active').innerText()).toBe('Today');
    expect(await callCount(page, 'get_recent_activities')).toBe(before + 1);
    await context.close();
  });

  it('shows a day without activities as empty, while PEAK HOURS draws everything loaded', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.timeline-card');
    await page.click('.nav-btn[aria-label="Next"]');
    await expect.poll(() => page.locator('.timeline-hour').count()).toBe(0);
    // Each row of cards (and the sessions after the feed) takes the new day a frame after the one above.
    await expect.poll(() => page.locator('.top-app-item').count()).toBe(0);
    expect(await page.locator('.peak-hour-bar').count()).toBe(24);
    await expect.poll(() => page.locator('text=No activities yet. Start tracking!').count()).toBe(1);
    await expect.poll(() => page.locator('text=No work sessions recorded yet today').count()).toBe(1);
    expect(await page.locator('.big-number').innerText()).toBe('0m');
    await shot(page, '13-empty-day');
    await context.close();
  });
});

describe('screenshots the desktop refuses', () => {
  it('are said in the side column like a missing source once the health answer names them, until it grants again', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.tracking-row:nth-child(2) .on');
    const refusal = 'the desktop refuses screenshots to this program: KWin: The process is not authorized to take a screenshot';
    const refused = JSON.stringify({
      ...JSON.parse(HEALTHY),
      is_healthy: false,
      status: 'degraded',
      missing_sources: [refusal],
      screenshots_missing: refusal,
    });
    await setReply(page, 'get_tracking_health', [true, refused]);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForSelector('.screenshots-missing');
    expect(await text(page, '.tracking-row')).toEqual(['Tracking:\nOn', 'Screenshots:\n⚠️ Not measured']);
    expect(await page.locator('.screenshots-missing').getAttribute('title')).toBe(refusal);
    expect(await text(page, '.tracking-source-notice')).toEqual([`⚠️ Not measured: ${refusal}`]);
    // The switch stays the user's: it still turns screenshots off.
    expect(await page.locator('.tracking-btn.stop:has-text("Disable Screenshots")').count()).toBe(1);

    await setReply(page, 'get_tracking_health', [true, HEALTHY]);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForSelector('.screenshots-missing', { state: 'detached' });
    expect(await text(page, '.tracking-row')).toEqual(['Tracking:\nOn', 'Screenshots:\nOn']);
    expect(await page.locator('.tracking-source-notice').count()).toBe(0);
    await context.close();
  });
});

describe('the activity refresh', () => {
  it('asks only for the rows after the last id, and reads everything again once the program counts an edit', async () => {
    const replies = signedInReplies();
    const week = weekActivities();
    const lastId = Math.max(...week.map((a) => a.id));
    replies.get_recent_activities = [true, { edits: 4, activities: week }];
    const { page, context } = await openPage({ replies, controlledClock: true });
    // The answers go through the page's worker, which may reply after the clock has stopped: the clock
    // moves on while a figure is awaited.
    const bigNumberBecomes = (figure: string) =>
      expect
        .poll(
          async () => {
            await page.clock.runFor(250);
            return page.locator('.big-number').innerText();
          },
          { timeout: 30_000 },
        )
        .toBe(figure);
    await page.clock.runFor(2000);
    await page.waitForSelector('.big-number');
    await bigNumberBecomes('4h 16m');
    const reads = async () =>
      (await calls(page)).filter((c) => c.cmd === 'get_recent_activities').map((c) => c.args.afterId);
    expect(new Set(await reads())).toEqual(new Set([0]));

    // Ten more minutes of Code this afternoon, recorded since the last read.
    const added = activity({ at: ny(10, 16, 30), app: 'Code.exe', title: 'refresh.ts - zarno', seconds: 600, focus: 540 });
    await setReply(page, 'get_recent_activities', [true, { edits: 4, activities: [added] }]);
    const before = (await reads()).length;
    await page.clock.runFor(30_000);
    await waitForCall(page, 'get_recent_activities', before + 1);
    expect((await reads()).slice(before)).toEqual([lastId]);
    await bigNumberBecomes('4h 25m');

    // A category change or a clean-up moved the count: the next refresh reads the whole list.
    await setReply(page, 'get_recent_activities', [
      [true, { edits: 5, activities: [] }],
      [true, { edits: 5, activities: week }],
    ]);
    await page.clock.runFor(30_000);
    await waitForCall(page, 'get_recent_activities', before + 3);
    expect((await reads()).slice(before + 1)).toEqual([added.id, 0]);
    await bigNumberBecomes('4h 16m');
    await context.close();
  });
});

describe('a refresh with new rows', () => {
  it('draws the new figures of every card in one frame, and animates none of them', async () => {
    const replies = signedInReplies();
    replies.get_recent_activities = [true, { edits: 4, activities: weekActivities() }];
    const { page, context } = await openPage({ replies });
    await expect.poll(() => page.locator('.big-number').innerText(), { timeout: 30_000 }).toBe('4h 16m');
    // The day's cards come a frame after one another when it is first drawn (a loaded machine spreads those frames
    // out): every card is there before the refresh is watched.
    const cards = ['.timeline-card', '.top-apps-card', '.activity-feed', '.workblocks', '.work-stats'];
    for (const selector of cards) await page.waitForSelector(selector);
    // Each card's first change after the refresh, by the number of the frame it fell in.
    await page.evaluate((cards) => {
      const w = window as unknown as { frame: number; changed: Record<string, number> };
      w.frame = 0;
      w.changed = {};
      const tick = () => {
        w.frame++;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      for (const selector of cards) {
        new MutationObserver(() => {
          w.changed[selector] ??= w.frame;
        }).observe(document.querySelector(selector)!, { subtree: true, childList: true, characterData: true, attributes: true });
      }
    }, cards);
    const added = activity({ at: ny(10, 16, 30), app: 'Code.exe', title: 'refresh.ts - zarno', seconds: 600, focus: 540 });
    await setReply(page, 'get_recent_activities', [true, { edits: 4, activities: [added] }]);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => page.locator('.big-number').innerText(), { timeout: 30_000 }).toBe('4h 25m');
    // Figures that change from a refresh are drawn as they are: no bar grows or shrinks in steps.
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
    await page.waitForTimeout(500);
    const changed = await page.evaluate(() => (window as unknown as { changed: Record<string, number> }).changed);
    expect(Object.keys(changed).sort()).toEqual([...cards].sort());
    expect(new Set(Object.values(changed)).size).toBe(1);
    await context.close();
  });
});

describe('a dense day', () => {
  // 10,000 rows of 2 s each from 9:00, newest first: every ten rows, eight of Code, one of Slack and one of an
  // inactive lock screen.
  const denseDay = () => {
    const rows: ReturnType<typeof activity>[] = [];
    for (let i = 0; i < 10000; i++) {
      const at = ny(10, 9, 0, i * 2);
      const kind = i % 10;
      if (kind < 8) rows.push(activity({ at, app: 'Code.exe', title: `file${i % 37}.cpp`, seconds: 2, focus: 2 }));
      else if (kind === 8) rows.push(activity({ at, app: 'Slack.exe', title: 'general', seconds: 2, focus: 2 }));
      else rows.push(activity({ at, app: 'loginwindow', title: null, seconds: 2, focus: null, active: false }));
    }
    return rows.reverse();
  };

  it('is read and worked out off the page thread, draws only the feed rows in view and keeps its own category edit', async () => {
    const replies = signedInReplies();
    const rows = denseDay();
    replies.set_app_category = [true, "Updated 1000 activities for 'Slack.exe' to 'Design'"];
    // The rows come as a large answer does: by an address, which the worker fetches.
    const { page, context, logs } = await openPage({
      replies,
      file: { edits: 1, rows },
      byUrl: ['get_recent_activities', 'get_activities_between'],
    });
    await page.waitForFunction(() => document.querySelector('.big-number')?.textContent === '5h 0m', null, { timeout: 30_000 });
    expect(logs.filter((l) => l.includes('working in line'))).toEqual([]); // the worker loaded and answered
    expect(await page.evaluate(() => (window as unknown as { __pageFetches: number }).__pageFetches)).toBe(0);
    // By hand: 8,000 rows of Code and 1,000 of Slack active, 1,000 of lock screen idle.
    expect(await text(page, '.breakdown-name')).toEqual(['Code', 'Communication']);
    expect(await text(page, '.breakdown-time')).toEqual(['4h 26m', '33m']);

    // 9,000 rows in the feed, a screenful or so drawn (a frame after the cards above); the oldest is reached by
    // scrolling.
    await expect.poll(() => page.locator('.activity-item').count()).toBeGreaterThan(5);
    const drawn = await page.locator('.activity-item').count();
    expect(drawn).toBeLessThan(200);
    await page.locator('.activity-feed').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.waitForFunction(() => {
      const times = [...document.querySelectorAll('.activity-item .activity-time')].map((e) => e.textContent);
      return times[times.length - 1] === '9:00 AM';
    });
    expect(await page.locator('.activity-item').count()).toBeLessThan(200);

    // The category edit applies to the rows held: the refresh after it asks only for new rows.
    await page.click('text=All Activity');
    // All Activity lists the newest rows and says so.
    await expect.poll(() => page.locator('.pagination-info').innerText()).toContain('(the newest 10,000 only)');
    const slack = page.locator('.activity-table-row', { hasText: 'Slack.exe' }).first();
    await slack.locator('.category-dropdown').selectOption('Design');
    await waitForCall(page, 'set_app_category');
    await setEdits(page, 2);
    const before = (await calls(page)).filter((c) => c.cmd === 'get_recent_activities').length;
    await page.click('text=All Activity');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await waitForCall(page, 'get_recent_activities', before + 1);
    await page.waitForFunction(() => [...document.querySelectorAll('.breakdown-name')].some((e) => e.textContent === 'Design'));
    await page.waitForTimeout(500);
    const after = (await calls(page)).filter((c) => c.cmd === 'get_recent_activities').slice(before);
    expect(after.every((c) => c.args.afterId === rows[0].id)).toBe(true);
    await shot(page, '15-dense-day');
    await context.close();
  });
  it('draws the page once for a refresh with new rows, in the day and the week view, and not for one with none', async () => {
    const replies = signedInReplies();
    const { page, context, logs } = await openPage({ replies, file: { edits: 1, rows: denseDay() }, byUrl: ['get_recent_activities', 'get_activities_between'] });
    await page.waitForFunction(() => document.querySelector('.big-number')?.textContent === '5h 0m', null, { timeout: 30_000 });
    const draws = await settledDraws(page, logs);
    // The book's new version and its figures come in one draw of the page's root, the header and the side column
    // given the same handlers as before.
    const refresh = async (activities: unknown[]) => {
      const asked = await callCount(page, 'get_recent_activities');
      await setReply(page, 'get_recent_activities', [true, { edits: 1, activities }]);
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await waitForCall(page, 'get_recent_activities', asked + 1);
    };
    const code = (m: number) => activity({ at: ny(10, 15, m), app: 'Code.exe', title: 'refresh.ts', seconds: 600, focus: 600 });
    let before = draws();
    await refresh([code(10), code(0)]);
    await expect.poll(() => page.locator('.big-number').innerText(), { timeout: 30_000 }).toBe('5h 20m');
    expect((await settledDraws(page, logs))() - before).toBe(1);

    await page.click('text=Week');
    await page.waitForSelector('.week-day');
    const weekTotal = () => page.locator('.week-day .day-total').nth(3).innerText();
    await expect.poll(weekTotal, { timeout: 30_000 }).toBe('5h 20m');
    before = (await settledDraws(page, logs))();
    await refresh([code(30), code(20)]);
    await expect.poll(weekTotal, { timeout: 30_000 }).toBe('5h 40m');
    expect((await settledDraws(page, logs))() - before).toBe(1);

    before = draws();
    await refresh([]);
    await page.waitForTimeout(700);
    expect(draws()).toBe(before);
    await context.close();
  });
});

describe('a history longer than one read', () => {
  // Tuesday holds 10,400 rows of 2 s (from midnight) beside a normal day's; the newest 10,000 rows of the file end
  // early on Tuesday, and Monday and Sunday lie beyond them.
  const file = () => {
    const dense = Array.from({ length: 10400 }, (_, i) =>
      activity({ at: ny(9, 0, 0, i * 2), app: 'Code.exe', title: `file${i % 37}.cpp`, seconds: 2, focus: 2 }),
    );
    return [...weekActivities(), ...dense];
  };

  it('reads a past day and the whole week from all their rows', async () => {
    const { page, context } = await openPage({
      replies: signedInReplies(),
      file: { edits: 0, rows: file() },
      byUrl: ['get_recent_activities', 'get_activities_between'],
    });
    await page.waitForSelector('.timeline-card');
    // Monday and Wednesday are the same working day; Wednesday's rows are all among the newest.
    await expect.poll(() => page.locator('.big-number').innerText(), { timeout: 30_000 }).not.toBe('0m');
    const mondayAlone = await page.locator('.big-number').innerText();
    await page.click('text=Week');
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Dec 7 – Dec 13, 2025');
    // Sunday and Monday as in the file, Tuesday with all 10,400 rows (3h 56m + 5h 46m 40s).
    await expect
      .poll(() => text(page, '.week-day .day-total'), { timeout: 30_000 })
      .toEqual(['54m', '3h 56m', '9h 42m', '3h 56m', '0m', '0m', '0m']);
    const ranges = (await calls(page)).filter((c) => c.cmd === 'get_activities_between');
    expect(ranges.map((c) => [c.args.from, c.args.to])).toEqual([[new Date(ny(7, 0)).toISOString(), new Date(ny(10, 0)).toISOString()]]);

    // The day of Tuesday: every row of it, though most lie beyond the newest ones read at first: Monday's work and
    // the 10,400 rows' 5h 46m 40s.
    const minutes = (text: string) => {
      const [, h, m] = /^(?:(\d+)h )?(\d+)m$/.exec(text) ?? [];
      return Number(h ?? 0) * 60 + Number(m);
    };
    await page.locator('.week-day').nth(2).click();
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Tue, Dec 9, 2025');
    const more = async () => minutes(await page.locator('.big-number').innerText()) - minutes(mondayAlone);
    await expect.poll(async () => [346, 347].includes(await more()), { timeout: 30_000 }).toBe(true);
    await page.click('.nav-btn[aria-label="Previous"]');
    await expect.poll(() => page.locator('.current-date').innerText()).toBe('Mon, Dec 8, 2025');
    await expect.poll(() => page.locator('.big-number').innerText(), { timeout: 30_000 }).toBe(mondayAlone);
    // The days were read once: moving among them asks for nothing again.
    expect((await calls(page)).filter((c) => c.cmd === 'get_activities_between').length).toBe(1);
    await context.close();
  });
});
