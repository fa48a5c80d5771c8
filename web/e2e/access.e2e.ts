// The page for everyone: axe-core finds nothing serious on any screen, in any state it can see;
// controls it cannot judge (disabled ones) are measured here; and the whole page works from the
// keyboard, with the focus always in sight.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { usePage } from './setup';
import { callNames, shot } from './harness';
import { activity, ny, signedInReplies, signedOutReplies, weekActivities } from './fixtures';

const openPage = usePage();
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Finding {
  screen: string;
  id: string;
  impact: string;
  nodes: string[];
}

/** axe-core's serious and critical findings on the page as it is now. */
async function audit(page: Page, screen: string): Promise<Finding[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: AXE });
  const found = await page.evaluate(async () => {
    type Result = { violations: { id: string; impact: string; nodes: { target: string[]; failureSummary?: string }[] }[] };
    const axe = (window as unknown as { axe: { run(o: unknown): Promise<Result> } }).axe;
    const r = await axe.run({ resultTypes: ['violations'] });
    return r.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${(n.failureSummary ?? '').split('\n').slice(1).join(' ')}`),
    }));
  });
  return found.filter((f) => f.impact === 'serious' || f.impact === 'critical').map((f) => ({ screen, ...f }));
}

/**
 * Contrast of a disabled control's text, which axe leaves out: the text and its face as drawn,
 * the control's opacity included, over what lies under it.
 */
async function disabledContrast(page: Page, selector: string): Promise<number[]> {
  return page.$$eval(selector, (els) => {
    const rgba = (t: string) => (t.match(/[\d.]+/g) ?? []).map(Number);
    const lin = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    const lum = (c: number[]) => 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
    const mix = (a: number[], t: number, b: number[]) => [0, 1, 2].map((i) => a[i] * t + b[i] * (1 - t));
    const opaqueFrom = (start: Element | null) => {
      for (let e = start; e; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c.length === 3 || (c.length === 4 && c[3] === 1)) return { el: e, color: c.slice(0, 3) };
      }
      return { el: document.documentElement, color: [10, 10, 16] };
    };
    return els.map((el) => {
      const face = opaqueFrom(el);
      let alpha = 1;
      for (let e: Element | null = el; e && e !== face.el.parentElement; e = e.parentElement) alpha *= Number(getComputedStyle(e).opacity);
      const faceAlpha = Number(getComputedStyle(face.el).opacity);
      const under = opaqueFrom(face.el.parentElement).color;
      const fg = rgba(getComputedStyle(el).color).slice(0, 3);
      const faceDrawn = faceAlpha < 1 ? mix(face.color, faceAlpha, under) : face.color;
      const textDrawn = faceAlpha < 1 ? mix(fg, alpha, under) : mix(fg, alpha, face.color);
      const [hi, lo] = [lum(textDrawn), lum(faceDrawn)].sort((a, b) => b - a);
      return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
    });
  });
}

const toggle = (page: Page, label: string) => page.locator('.view-toggle button', { hasText: label });

/** The focusable nodes of the browser's accessibility tree that have no name (role and the element's start). */
async function unnamedFocusable(page: Page): Promise<string[]> {
  type AXValue = { value?: unknown };
  type AXNode = { ignored: boolean; role?: AXValue; name?: AXValue; properties?: { name: string; value: AXValue }[]; backendDOMNodeId?: number };
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as { nodes: AXNode[] };
  const unnamed: string[] = [];
  for (const n of nodes) {
    const focusable = n.properties?.some((p) => p.name === 'focusable' && p.value.value === true);
    if (n.ignored || !focusable || String(n.name?.value ?? '').trim() !== '') continue;
    // The document itself takes the focus too; it is named by the page's title.
    if (n.role?.value === 'RootWebArea') continue;
    const { object } = (await cdp.send('DOM.resolveNode', { backendNodeId: n.backendDOMNodeId })) as { object: { objectId: string } };
    const { result } = (await cdp.send('Runtime.callFunctionOn', {
      objectId: object.objectId,
      functionDeclaration: 'function () { return this.outerHTML.slice(0, 100); }',
      returnByValue: true,
    })) as { result: { value: string } };
    unnamed.push(`${String(n.role?.value)}: ${result.value}`);
  }
  await cdp.detach();
  return unnamed;
}

describe('accessibility', () => {
  it('leaves axe-core nothing serious on every screen, hovered and disabled states included', async () => {
    const findings: Finding[] = [];
    const login = await openPage({ replies: signedOutReplies() });
    await login.page.waitForSelector('.login-overlay');
    await login.page.waitForTimeout(350); // the overlay's fade-in
    findings.push(...(await audit(login.page, 'login overlay')));
    await login.page.hover('.demo-btn');
    findings.push(...(await audit(login.page, 'login overlay, demo button hovered')));
    // The login button is disabled until both fields are filled.
    expect(await disabledContrast(login.page, '.login-btn-primary:disabled')).toEqual([expect.any(Number)]);
    for (const r of await disabledContrast(login.page, '.login-btn-primary:disabled')) expect(r).toBeGreaterThanOrEqual(4.5);
    await login.page.click('.demo-btn');
    await login.page.waitForSelector('.timeline-card');
    // Demo mode: the locked header buttons and the disabled screenshot switch.
    for (const r of await disabledContrast(login.page, '.view-toggle button:disabled, .tracking-btn:disabled')) {
      expect(r).toBeGreaterThanOrEqual(4.5);
    }
    await login.context.close();

    const { page, context } = await openPage({ replies: signedInReplies() });
    // Each screen is read as it stands: a tooltip read in its 0.1 s fade-in has half its contrast.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.waitForSelector('.timeline-card');
    await page.waitForSelector('.tracking-row .on');
    findings.push(...(await audit(page, 'day dashboard')));
    await page.locator('.activity-segment[tabindex="0"]').focus();
    await page.waitForSelector('.custom-tooltip');
    findings.push(...(await audit(page, 'day dashboard, timeline segment focused')));
    await toggle(page, 'Week').hover();
    findings.push(...(await audit(page, 'day dashboard, inactive button hovered')));
    await toggle(page, 'Week').click();
    await page.waitForSelector('.heatmap-cell');
    await page.waitForSelector('.productivity-chart .recharts-line');
    findings.push(...(await audit(page, 'week')));
    // The average's label (103 % here) lies whole inside the plot, not on its top edge.
    const [avg, plot] = await Promise.all(
      [page.locator('.productivity-chart .recharts-label', { hasText: 'Avg' }), page.locator('.productivity-chart .recharts-cartesian-grid')].map(
        (l) =>
          l.evaluate((el) => {
            const r = el.getBoundingClientRect();
            return { top: r.top, bottom: r.bottom, text: el.textContent };
          }),
      ),
    );
    expect(avg.text).toBe('Avg: 103%');
    expect(avg.top).toBeGreaterThanOrEqual(plot.top);
    expect(avg.bottom).toBeLessThanOrEqual(plot.bottom);
    await page.locator('.heatmap-cell[tabindex="0"]').focus();
    await page.waitForSelector('.custom-tooltip');
    findings.push(...(await audit(page, 'week, heatmap cell focused')));
    await toggle(page, 'All Activity').click();
    await page.waitForSelector('.activity-table-row');
    findings.push(...(await audit(page, 'All Activity')));
    for (const r of await disabledContrast(page, '.pagination-btn:disabled')) expect(r).toBeGreaterThanOrEqual(4.5);
    await toggle(page, 'View Screenshots').click();
    await page.waitForSelector('.screenshot-card img');
    await page.hover('.screenshot-card');
    findings.push(...(await audit(page, 'Screenshots')));
    await toggle(page, 'AI Analysis').click();
    await page.waitForSelector('.ai-result-card');
    findings.push(...(await audit(page, 'AI results')));
    await page.click('.settings-btn-header');
    await page.waitForSelector('.settings-content');
    findings.push(...(await audit(page, 'Settings')));
    expect(findings).toEqual([]);
    await context.close();
  });

  it('is used with the keyboard alone: log in, every view, a setting, Escape, tooltips by focus', async () => {
    const replies = signedOutReplies();
    replies.get_user_info = [[false, 'Not logged in'], [true, 'ana@example.com']];
    const title = 'Quarterly planning: goals, owners, milestones and the risks we carry into next year - Docs';
    replies.get_recent_activities = [true, [activity({ at: ny(10, 16, 30), app: 'firefox', title, seconds: 300 }), ...weekActivities()]];
    const { page, context, errors } = await openPage({ replies });
    await page.waitForSelector('.login-overlay');

    // The focused element shows a ring (or, for a switch, its track does) and lies in the window.
    const focusShown = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return 'nothing focused';
        const drawn = el.matches('.toggle-switch input') ? (el.nextElementSibling as HTMLElement) : el;
        const s = getComputedStyle(drawn);
        const ring = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0;
        const r = drawn.getBoundingClientRect();
        const seen = r.width > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
        return el.matches(':focus-visible') && (ring || s.boxShadow !== 'none') && seen ? 'shown' : `hidden: ${el.outerHTML.slice(0, 80)}`;
      });
    const press = async (key: string) => {
      await page.keyboard.press(key);
      expect(await focusShown()).toBe('shown');
    };
    /** Tabs forward until the focus is on `selector` (or on a control whose text starts with `text`), checking the ring at every stop. */
    const tabTo = async (selector: string, text = '') => {
      for (let i = 0; i < 80; i++) {
        const there = await page.evaluate(
          ([s, t]) => (document.activeElement?.matches(s) ?? false) && (document.activeElement?.textContent ?? '').trim().startsWith(t),
          [selector, text] as const,
        );
        if (there) return;
        await press('Tab');
      }
      throw new Error(`Tab never reached ${selector} ${text}`);
    };

    await page.keyboard.type('ana@example.com');
    await press('Tab');
    await page.keyboard.type('secret');
    await tabTo('.login-btn-primary');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.timeline-card');
    await page.waitForSelector('.login-overlay', { state: 'detached' });

    // An info mark shows its tooltip while it has the focus; Escape puts it away.
    await tabTo('.timeline-card .info-icon');
    expect(await page.locator('.custom-tooltip').innerText()).toContain('Visual breakdown of your day by hour');
    await shot(page, '80-tooltip-by-keyboard');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.custom-tooltip').count()).toBe(0);

    // A chart is one tab stop; the arrows move between its segments, bars or cells, and the one
    // in focus shows its detail in the tooltip, which also tells a screen reader (its label).
    const detail = async () => {
      const [label, tip] = await Promise.all([
        page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? ''),
        page.locator('.custom-tooltip').innerText(),
      ]);
      for (const line of tip.split('\n').filter(Boolean)) expect(label).toContain(line.replace(/^(Active|Idle): /, ''));
      return tip;
    };
    const chartKeys = async (item: string, key: string, shotName: string) => {
      await tabTo(item);
      expect(await page.locator(`${item}[tabindex="0"]`).count()).toBe(1);
      const first = await detail();
      await shot(page, shotName);
      await press(key);
      expect(await page.evaluate((s) => document.activeElement?.matches(s), item)).toBe(true);
      expect(await detail()).not.toBe(first);
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.custom-tooltip').count()).toBe(0);
      expect(await focusShown()).toBe('shown');
      await press(key === 'ArrowRight' ? 'ArrowLeft' : 'ArrowUp');
      expect(await detail()).toBe(first);
      // Tab leaves the chart at once (the next stop may show a tooltip of its own).
      await press('Tab');
      expect(await page.evaluate((s) => document.activeElement?.matches(s), item)).toBe(false);
      expect(await page.locator('.custom-tooltip', { hasText: first }).count()).toBe(0);
    };
    await chartKeys('.activity-segment', 'ArrowRight', '82-timeline-segment-by-keyboard');
    await chartKeys('.peak-hour-bar', 'ArrowRight', '83-peak-hour-by-keyboard');

    await page.locator('.nav-btn').first().focus();
    await tabTo('.view-toggle button', 'Week');
    await press('Enter');
    await page.waitForSelector('.productivity-chart .recharts-line');
    await chartKeys('.heatmap-cell', 'ArrowDown', '84-heatmap-cell-by-keyboard');
    // The productivity line is drawn by the chart library, whose own box follows the keys; it
    // comes back each time the chart gets the focus.
    const box = page.locator('.productivity-chart .recharts-tooltip-wrapper');
    const boxShown = () => box.evaluate((el) => (el as HTMLElement).style.visibility === 'visible');
    await tabTo('.recharts-surface');
    await expect.poll(boxShown).toBe(true);
    await shot(page, '85-productivity-by-keyboard');
    const sunday = await box.innerText();
    await press('ArrowRight');
    await expect.poll(() => box.innerText()).not.toBe(sunday);
    const monday = await box.innerText();
    // Enter hides the box and shows it again on the same day; after an Escape, Enter or an arrow
    // opens it again.
    for (const [key, shown, day] of [
      ['Enter', false],
      ['Enter', true, monday],
      ['Escape', false],
      ['Enter', true, monday],
      ['Escape', false],
      ['ArrowLeft', true, sunday],
      ['Escape', false],
    ] as const) {
      if (key === 'Escape') await page.keyboard.press(key);
      else await press(key);
      await expect.poll(boxShown).toBe(shown);
      if (day) expect(await box.innerText()).toBe(day);
    }
    // The mouse still opens it on the day it points at (the third of seven).
    const plot = await page.locator('.productivity-chart .recharts-cartesian-grid').boundingBox();
    await page.mouse.move(plot!.x + (plot!.width * 2.5) / 7, plot!.y + plot!.height / 2, { steps: 5 });
    await expect.poll(boxShown).toBe(true);
    await expect.poll(() => box.innerText()).toContain('Dec 9');
    await page.mouse.move(0, 0);
    await expect.poll(boxShown).toBe(false);
    // An Escape pressed elsewhere (here for the info mark's tooltip) does not keep it hidden.
    await press('Shift+Tab');
    await page.keyboard.press('Escape');
    await press('Tab');
    await expect.poll(boxShown).toBe(true);
    await press('Tab');
    await expect.poll(boxShown).toBe(false);

    // Every view and panel from the header, by Enter or Space.
    for (const [label, key, shown] of [
      ['Week', 'Enter', '.heatmap-cell'],
      ['Today', 'Space', '.timeline-card'],
      ['All Activity', 'Enter', '.activity-table-row'],
      ['View Screenshots', 'Enter', '.screenshot-card'],
      ['AI Analysis', 'Space', '.ai-results-list'],
    ] as const) {
      await page.locator('.nav-btn').first().focus();
      await tabTo('.view-toggle button', label);
      await press(key);
      await page.waitForSelector(shown);
      if (label === 'All Activity') {
        // A window title cut short in its row is shown whole while the row's menu has the focus.
        const rows = page.locator('.activity-table-row');
        const clipped = await page.$$eval('.activity-table-row', (rows) =>
          rows.findIndex((r) => {
            const c = r.querySelector<HTMLElement>('.col-window')!;
            return c.scrollWidth > c.clientWidth;
          }),
        );
        expect(clipped).toBeGreaterThanOrEqual(0);
        await rows.nth(clipped).locator('.category-dropdown').focus();
        expect(
          await rows.nth(clipped).locator('.col-window').evaluate((c) => c.scrollWidth <= c.clientWidth && c.textContent === c.title),
        ).toBe(true);
      }
    }

    // Settings: reach a switch, flip it with Space, then Escape closes the panel and
    // the focus returns to the settings button.
    await tabTo('.settings-btn-header');
    await press('Enter');
    await page.waitForSelector('.settings-content');
    // The organisation manages this user's settings, so the reachable switch is the AI one.
    const aiSwitch = page.locator('.toggle-switch input:not(:disabled)');
    const before = await aiSwitch.isChecked();
    const calls = (await callNames(page)).length;
    await tabTo('.toggle-switch input');
    await press('Space');
    await expect.poll(() => aiSwitch.isChecked()).toBe(!before);
    expect((await callNames(page)).slice(calls)).toContain(before ? 'disable_ai_processing' : 'enable_ai_processing');
    await shot(page, '81-focused-toggle');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.settings-content').count()).toBe(0);
    await page.waitForFunction(() => document.activeElement?.matches('.settings-btn-header'));
    expect(await focusShown()).toBe('shown');

    // A tooltip opened by the pointer goes with its view when the keyboard changes the view.
    await page.locator('.nav-btn').first().focus();
    await tabTo('.view-toggle button', 'Week');
    await press('Enter');
    await page.waitForSelector('.heatmap-cell');
    await page.hover('.heatmap-cell >> nth=40');
    await expect.poll(() => page.locator('.custom-tooltip').count()).toBe(1);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Today');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.timeline-card');
    await expect.poll(() => page.locator('.custom-tooltip').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reaches only the panel over the day, which stays laid out under it and comes back as it was', async () => {
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.setViewportSize({ width: 1280, height: 600 });
    await page.waitForSelector('.workblock-item');
    // The day's heading in the browser's accessibility tree (not ignored).
    const headingRead = async () => {
      const cdp = await page.context().newCDPSession(page);
      const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as { nodes: { ignored: boolean; name?: { value?: unknown } }[] };
      await cdp.detach();
      return nodes.some((n) => !n.ignored && String(n.name?.value ?? '').trim() === 'TIMELINE');
    };
    const day = () =>
      page.evaluate(() => {
        const view = document.querySelector('.period-view')!.parentElement!;
        const card = document.querySelector('.timeline-card')!;
        const r = card.getBoundingClientRect();
        return { scrolled: view.scrollTop, box: [r.x, r.y, r.width, r.height], drawn: card.checkVisibility({ visibilityProperty: true }) };
      });
    await page.locator('.period-view').evaluate((el) => el.parentElement!.scrollTo(0, 150));
    const shown = await day();
    expect(shown.scrolled).toBe(150);
    expect(shown.drawn).toBe(true);
    expect(await headingRead()).toBe(true);
    for (const [open, ready] of [
      [() => toggle(page, 'All Activity').click(), '.activity-table-row'],
      [() => page.locator('.settings-btn-header').click(), '.setting-row'],
    ] as const) {
      await open();
      await page.waitForSelector(ready);
      // Laid out where it was, undrawn.
      expect(await day()).toEqual({ ...shown, drawn: false });
      expect(await headingRead()).toBe(false);
      // Neither the pointer nor the keyboard reaches it: the panel's own parts are under the pointer, and a round of
      // Tab stops never enters the day.
      const [x, y] = [shown.box[0] + 40, shown.box[1] + 40];
      expect(await page.evaluate(([px, py]) => !!document.elementFromPoint(px, py)?.closest('.period-view'), [x, y])).toBe(false);
      const stops: boolean[] = [];
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('Tab');
        stops.push(await page.evaluate(() => !!document.activeElement?.closest('.period-view')));
      }
      expect(stops.filter(Boolean).length).toBe(0);
      await page.keyboard.press('Escape');
      await page.waitForSelector(ready, { state: 'detached' });
      expect(await day()).toEqual(shown);
      expect(await headingRead()).toBe(true);
    }
    await context.close();
  });

  it('names every control that takes the focus, the charts included, in the browser\'s accessibility tree', async () => {
    const login = await openPage({ replies: signedOutReplies() });
    await login.page.waitForSelector('.login-container .demo-btn');
    const unnamed = (await unnamedFocusable(login.page)).map((n) => `login overlay: ${n}`);
    await login.context.close();
    const { page, context } = await openPage({ replies: signedInReplies() });
    await page.waitForSelector('.workblock-item');
    unnamed.push(...(await unnamedFocusable(page)).map((n) => `day: ${n}`));
    for (const [label, ready] of [
      ['Week', '.productivity-chart .recharts-surface'],
      ['All Activity', '.activity-table-row'],
      ['View Screenshots', '.screenshot-card img'],
      ['AI Analysis', '.ai-result-card'],
    ] as const) {
      await toggle(page, label).click();
      await page.waitForSelector(ready);
      unnamed.push(...(await unnamedFocusable(page)).map((n) => `${label}: ${n}`));
      if (label !== 'Week') await toggle(page, label).click();
    }
    await page.locator('.settings-btn-header').click();
    await page.waitForSelector('.setting-row');
    unnamed.push(...(await unnamedFocusable(page)).map((n) => `settings: ${n}`));
    expect(unnamed).toEqual([]);
    await context.close();
  });
});
