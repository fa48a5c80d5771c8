// Runs the built page in Debian's Chromium with a stand-in for the program's side of the bridge.
import { createServer, type Server } from 'node:http';
import { mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { expect } from 'vitest';
import { NOW, TIME_ZONE, type Replies } from './fixtures';

const ROOT = fileURLToPath(new URL('..', import.meta.url)).replace(/\/$/, '');
const DIST = join(ROOT, 'dist');
export const SHOTS = resolve(ROOT, '..', 'build', 'web-screenshots');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

export function serveDist(): Promise<{ server: Server; url: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(DIST + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      done({ server, url: `http://127.0.0.1:${port}/` });
    });
  });
}

/** Debian's Chromium; Playwright gives every launch a fresh temporary profile (--user-data-dir) of its own. */
export async function launch(env?: Record<string, string>): Promise<Browser> {
  mkdirSync(SHOTS, { recursive: true });
  return chromium.launch({
    executablePath: process.env.ZARNO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    ...(env ? { env: { ...process.env, ...env } as Record<string, string> } : {}),
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

/**
 * The program's side of the bridge, answering from a table; sequences answer in turn, the last one repeats. The
 * answers of the commands in `byUrl` come by an address to fetch, as the program sends large ones; the page's own
 * fetches are counted in `__pageFetches`.
 */
function standInBridge({
  replies,
  delays,
  byUrl,
  file,
}: {
  replies: Replies;
  delays: Record<string, number>;
  byUrl: string[];
  file: StoredFile | null;
}) {
  const w = window as unknown as Record<string, unknown>;
  const calls: { cmd: string; args: unknown }[] = [];
  const table = replies as Record<string, unknown>;
  w.__zarnoCalls = calls;
  w.__zarnoSetReply = (cmd: string, reply: unknown) => {
    table[cmd] = reply;
  };
  w.__zarnoSetEdits = (edits: number) => {
    if (file) file.edits = edits;
  };
  // The activity reads answered from the rows of a file, as the program reads them.
  if (file) {
    type Row = { id: number; timestamp: string };
    const rows = (file.rows as Row[]).slice().sort((a, b) => Date.parse(b.timestamp) - Date.parse(a.timestamp));
    const answer = (cmd: string, args: Record<string, unknown>): unknown => {
      if (cmd === 'get_activities_between') {
        const from = Date.parse(args.from as string);
        const to = Date.parse(args.to as string);
        return { edits: file.edits, activities: rows.filter((r) => Date.parse(r.timestamp) >= from && Date.parse(r.timestamp) < to) };
      }
      const limit = args.limit as number;
      const after = args.afterId as number | undefined;
      const list = after ? rows.filter((r) => r.id > after) : rows;
      const newest = limit < 0 ? list : list.slice(0, limit);
      return after === undefined ? newest : { edits: file.edits, activities: newest };
    };
    for (const cmd of ['get_recent_activities', 'get_activities_between']) table[cmd] = { answer };
  }
  w.__pageFetches = 0;
  const pageFetch = window.fetch.bind(window);
  window.fetch = (...args: Parameters<typeof fetch>) => {
    (w.__pageFetches as number)++;
    return pageFetch(...args);
  };
  w.webkit = {
    messageHandlers: {
      zarno: {
        postMessage(text: string) {
          const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: unknown };
          calls.push({ cmd, args });
          let reply = table[cmd] as unknown[] | undefined;
          const fromFile = reply as unknown as { answer?: (c: string, a: unknown) => unknown } | undefined;
          if (fromFile?.answer) reply = [true, fromFile.answer(cmd, args)];
          if (Array.isArray(reply) && Array.isArray(reply[0])) {
            const list = reply as unknown[][];
            reply = list.length > 1 ? list.shift() : list[0];
          }
          const [ok, value] = reply ?? [false, `Command ${cmd} not found`];
          const bridge = w.__zarnoBridge as { settle(id: number, ok: unknown, v: unknown): void; fetch(id: number, url: string): void };
          setTimeout(() => {
            if (ok && byUrl.includes(cmd)) bridge.fetch(id, URL.createObjectURL(new Blob([JSON.stringify(value)])));
            else bridge.settle(id, ok, value);
          }, delays[cmd] ?? 5);
        },
      },
    },
  };
}

/** Stored activities for the stand-in to read from: `edits` is the program's count of edits to stored rows. */
export interface StoredFile {
  edits: number;
  rows: unknown[];
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  errors: string[];
  logs: string[];
  dialogs: string[];
}

export interface OpenOptions {
  /** Answer with these replies; without them the page runs with no program behind it. */
  replies?: Replies;
  /** Milliseconds before the stand-in answers these commands (5 ms otherwise). */
  delays?: Record<string, number>;
  /** Commands whose answers come by an address to fetch, as large ones do. */
  byUrl?: string[];
  /** Answer the activity reads (newest rows, rows after an id, a range) from these rows. */
  file?: StoredFile;
  storage?: Record<string, string>;
  /** Leave the clock alone instead of starting it at NOW. */
  realTime?: boolean;
  /** Install a controllable clock at NOW (timers advance only when told). */
  controlledClock?: boolean;
  javaScript?: boolean;
  dismissDialogs?: boolean;
  /** The page zoomed: a viewport of `viewport` CSS px drawn with this many device px each (1 otherwise). */
  zoom?: { viewport: { width: number; height: number }; factor: number };
}

export async function open(browser: Browser, url: string, options: OpenOptions = {}): Promise<Opened> {
  const context = await browser.newContext({
    viewport: options.zoom?.viewport ?? { width: 1280, height: 760 },
    deviceScaleFactor: options.zoom?.factor ?? 1,
    timezoneId: TIME_ZONE,
    locale: 'en-US',
    javaScriptEnabled: options.javaScript ?? true,
  });
  const page = await context.newPage();
  const errors: string[] = [];
  const logs: string[] = [];
  const dialogs: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => logs.push(m.text()));
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void (options.dismissDialogs ? d.dismiss() : d.accept());
  });
  if (options.controlledClock) {
    // Installed a minute early: its time flows until the pause, and a busy machine may take a while to get there.
    await page.clock.install({ time: NOW.getTime() - 60_000 });
    await page.clock.pauseAt(NOW);
  } else if (!options.realTime) {
    // Time starts at NOW and flows, so timers and animations run as usual.
    await page.clock.install({ time: NOW });
  }
  if (options.storage) {
    await page.addInitScript((entries: Record<string, string>) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, options.storage);
  }
  if (options.replies) {
    await page.addInitScript(standInBridge, {
      replies: options.replies,
      delays: options.delays ?? {},
      byUrl: options.byUrl ?? [],
      file: options.file ?? null,
    });
  }
  await page.goto(url);
  // The page starts in a few tasks of its own (main.tsx), done once it has drawn: a test that moves a stopped clock
  // moves it for what the page started.
  if (options.controlledClock) await page.waitForSelector('#root > *', { state: 'attached' });
  return { context, page, errors, logs, dialogs };
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export async function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => (window as unknown as { __zarnoCalls: Call[] }).__zarnoCalls.slice());
}

export async function callNames(page: Page): Promise<string[]> {
  return (await calls(page)).map((c) => c.cmd);
}

/** The stand-in's file now counts `edits` edits to stored rows. */
export async function setEdits(page: Page, edits: number) {
  await page.evaluate((e) => (window as unknown as { __zarnoSetEdits(e: number): void }).__zarnoSetEdits(e), edits);
}

export async function setReply(page: Page, cmd: string, reply: unknown) {
  await page.evaluate(([c, r]) => (window as unknown as { __zarnoSetReply(c: unknown, r: unknown): void }).__zarnoSetReply(c, r), [cmd, reply]);
}

export async function shot(page: Page, name: string) {
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

/**
 * Counts the page's draws of its root (the App logs "Render state:" in each), once the draws that
 * follow start-up (its reads, the auto-start) have stopped: none for 700 ms. Returns the counter.
 */
export async function settledDraws(page: Page, logs: string[]): Promise<() => number> {
  const draws = () => logs.filter((l) => l.startsWith('Render state:')).length;
  for (let seen = -1; seen !== draws(); ) {
    seen = draws();
    await page.waitForTimeout(700);
  }
  return draws;
}

/** How many times the page has sent `cmd`. */
export async function callCount(page: Page, cmd: string): Promise<number> {
  return (await callNames(page)).filter((n) => n === cmd).length;
}

/** Waits until the page has sent `cmd` at least `times` times. */
export async function waitForCall(page: Page, cmd: string, times = 1) {
  await page.waitForFunction(
    ([c, n]) =>
      (window as unknown as { __zarnoCalls: { cmd: string }[] }).__zarnoCalls.filter((x) => x.cmd === c).length >= Number(n),
    [cmd, times] as const,
  );
}

/** A layout read inside the page's hidden warm-up host: what the copy was of, and the page's state then. */
export interface Warmup {
  piece: string;
  visibility: string;
  focusMoved: boolean;
  /** Whether something on the page was animated (the overlay's fade-in) as the copy was read. */
  animating: boolean;
  /** Reads in one task share a number. */
  task: number;
}

/** The copies the layout warm-up reads, in the prefix of every document the page loads from now on. */
export async function recordWarmups(page: Page) {
  await page.addInitScript(() => {
    const seen: Warmup[] = [];
    (window as unknown as { __warmups: Warmup[] }).__warmups = seen;
    // The number moves on once the task's script has run.
    let task = 0;
    let open = false;
    const taskNumber = () => {
      if (!open) {
        open = true;
        task += 1;
        queueMicrotask(() => (open = false));
      }
      return task;
    };
    const read = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      const host = this.closest('.layout-warmup');
      if (host) {
        // The overlay, a card of the dashboard, of the side column, or the header.
        const piece = host.querySelector('.login-overlay, .main-content > *, .sidebar, .app-header');
        // The login card is laid out a part at a time: the part left in.
        const part = [...host.querySelectorAll<HTMLElement>('.login-container > *')].filter((el) => el.style.display !== 'none');
        seen.push({
          piece: (piece ? piece.className : '?') + part.map((el) => ` / ${el.className}`).join(''),
          visibility: getComputedStyle(this).visibility,
          focusMoved: document.activeElement !== document.body,
          animating: document.getAnimations().some((a) => a.playState === 'running'),
          task: taskNumber(),
        });
      }
      return read.call(this);
    };
  });
}

export async function warmups(page: Page): Promise<Warmup[]> {
  return page.evaluate(() => (window as unknown as { __warmups: Warmup[] }).__warmups);
}

/** What the warm-up lays out while the page waits, in order: the login overlay (when it may come next), then the
 * day dashboard's cards, the side column's and the header. */
/** The login card's warm-up pieces, a part of the card each. */
export const LOGIN_WARMUP_PIECES = ['login-header / login-form / login-divider', 'demo-btn / login-footer'].map(
  (part) => `login-overlay / ${part}`,
);
export const WARMUP_PIECES = ['card timeline-card', 'apps-peak-container', 'content-grid', 'content-grid', 'sidebar', 'sidebar', 'sidebar', 'app-header'];

/** Waits for `pieces` to be laid out, and checks each was laid out once, hidden, without the focus, in a task of its own
 * and while nothing on the page moved. */
export async function expectWarmups(page: Page, pieces: string[]) {
  await page.waitForFunction((n) => (window as unknown as { __warmups: unknown[] }).__warmups.length >= n, pieces.length);
  const seen = await warmups(page);
  expect(seen.map(({ task: _, ...read }) => read)).toEqual(pieces.map((piece) => ({ piece, visibility: 'hidden', focusMoved: false, animating: false })));
  expect(new Set(seen.map((w) => w.task)).size).toBe(pieces.length);
}
