// The loaded activities, kept so that a refresh costs what changed: new rows are merged in, and only the
// days they fall on get new arrays, so figures memoised per day array are worked out again for those days alone.
import type { Activity } from '../types';
import { addDays, parseInstant, weekStart } from './time';

export interface ActivityStore {
  /** Newest start first (as the program answers), at most the load limit. */
  list: Activity[];
  /** The highest id held; 0 when none. */
  maxId: number;
  /** The program's count of edits to stored rows at the last read; null when it answered a plain list. */
  edits: number | null;
  /** Rows by local calendar day ("YYYY-MM-DD"), each in list order; rows without a readable start are left out. */
  byDay: Map<string, Activity[]>;
  /**
   * Which days `byDay` holds whole: null when every day is (the list held all the program's rows); else the days
   * after this key (the list's oldest day lost its older rows to the limit), and those of `readDays`.
   */
  wholeAfter: string | null;
  /** Days read whole by their own range (see `withDays`). */
  readDays: Set<string>;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The local calendar day of a date as "YYYY-MM-DD". */
export function localDayKey(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function dayKeyOf(a: Activity): string | null {
  const t = parseInstant(a.timestamp);
  return Number.isNaN(t) ? null : localDayKey(new Date(t));
}

const highestId = (rows: Activity[], from = 0) => rows.reduce((m, a) => (a.id !== null && a.id > m ? a.id : m), from);

export const EMPTY_STORE: ActivityStore = { list: [], maxId: 0, edits: null, byDay: new Map(), wholeAfter: null, readDays: new Set() };

/** The store of the program's newest rows; `limit`: how many were asked for (a full list may have lost older rows). */
export function storeOf(list: Activity[], edits: number | null, limit = Infinity): ActivityStore {
  const byDay = new Map<string, Activity[]>();
  let oldest: string | null = null;
  for (const a of list) {
    const key = dayKeyOf(a);
    if (key === null) continue;
    if (oldest === null || key < oldest) oldest = key;
    const day = byDay.get(key);
    if (day) day.push(a);
    else byDay.set(key, [a]);
  }
  // A list cut at the limit may lack older rows of its oldest day (and every day before it).
  const wholeAfter = list.length >= limit ? (oldest ?? '9999-12-31') : null;
  return { list, maxId: highestId(list), edits, byDay, wholeAfter, readDays: new Set() };
}

/** Whether the store holds every row of the local day `key`. */
export function holdsDay(store: ActivityStore, key: string): boolean {
  return store.wholeAfter === null || key > store.wholeAfter || store.readDays.has(key);
}

/** The store with the days of `keys` held whole as `rows` (all the program's rows of those days, newest first). */
export function withDays(store: ActivityStore, keys: string[], rows: Activity[]): ActivityStore {
  const wanted = new Set(keys);
  const days = new Map<string, Activity[]>();
  for (const a of rows) {
    const key = dayKeyOf(a);
    if (key === null || !wanted.has(key)) continue;
    const day = days.get(key);
    if (day) day.push(a);
    else days.set(key, [a]);
  }
  const byDay = new Map(store.byDay);
  for (const key of wanted) {
    const day = days.get(key);
    if (day) byDay.set(key, day);
    else byDay.delete(key);
  }
  return { ...store, byDay, readDays: new Set([...store.readDays, ...wanted]) };
}

const startOf = (a: Activity) => {
  const t = parseInstant(a.timestamp);
  return Number.isNaN(t) ? -Infinity : t;
};

/** Two newest-first lists as one, newest first; on equal starts the first list's row goes first. */
function mergeByStart(first: Activity[], second: Activity[]): Activity[] {
  const out: Activity[] = [];
  let i = 0;
  let j = 0;
  while (i < first.length && j < second.length) {
    if (startOf(first[i]) >= startOf(second[j])) out.push(first[i++]);
    else out.push(second[j++]);
  }
  // Once one list is used up the other's rest follows as it stands, its starts unread: a refresh's few new rows on
  // top of a busy day read a few starts, not the day's.
  while (i < first.length) out.push(first[i++]);
  while (j < second.length) out.push(second[j++]);
  return out;
}

/**
 * The store with `rows` (recorded since `store.maxId`) merged in, newest first, the list cut to `limit`.
 * Days that gained rows get new arrays; every other day keeps its array. A day keeps the rows the list's limit cuts
 * off, so a day held whole stays whole; a row a day read by range already holds is not added twice.
 */
export function mergeNewRows(store: ActivityStore, rows: Activity[], limit: number): ActivityStore {
  if (rows.length === 0) return store;
  const fresh = [...rows].sort((x, y) => startOf(y) - startOf(x));
  const merged = mergeByStart(fresh, store.list);
  const list = merged.length > limit ? merged.slice(0, limit) : merged;
  const added = new Map<string, Activity[]>();
  for (const a of fresh) {
    const key = dayKeyOf(a);
    if (key === null) continue;
    const day = added.get(key);
    if (day) day.push(a);
    else added.set(key, [a]);
  }
  const byDay = new Map(store.byDay);
  for (const [key, dayAdded] of added) {
    const kept = store.byDay.get(key) ?? [];
    // A row above the day's highest id is not held; the day's ids are looked up only for the others.
    const keptMax = highestId(kept);
    let ids: Set<number | null> | null = null;
    const newOnes = dayAdded.filter(
      (a) => a.id === null || a.id > keptMax || !(ids ??= new Set(kept.map((k) => k.id))).has(a.id),
    );
    if (newOnes.length > 0) byDay.set(key, mergeByStart(newOnes, kept));
  }
  return { ...store, list, maxId: highestId(rows, store.maxId), byDay };
}

const NO_ROWS: Activity[] = [];

/** The rows of the local calendar day of `date`. */
export function rowsOfDay(store: ActivityStore, date: Date): Activity[] {
  return store.byDay.get(localDayKey(date)) ?? NO_ROWS;
}

/** The rows of the seven calendar days from the week's Sunday, in list order (Saturday's first). */
export function rowsOfWeek(store: ActivityStore, date: Date): Activity[] {
  const sunday = weekStart(date);
  const rows: Activity[] = [];
  for (let i = 6; i >= 0; i--) rows.push(...rowsOfDay(store, addDays(sunday, i)));
  return rows;
}

/** SQLite's LOWER: ASCII letters only. */
const sqlLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

/**
 * The store after the program stored `category` on every row of the app (letter case aside) and counted that as
 * one edit: those rows become new records (unsynced), the days holding them get new arrays, all else is kept.
 */
export function applyAppCategory(store: ActivityStore, appName: string, category: string): ActivityStore {
  const app = sqlLower(appName);
  const changed = new Map<Activity, Activity>();
  const swap = (a: Activity) => {
    if (sqlLower(a.app_name ?? '') !== app) return a;
    let next = changed.get(a);
    if (!next) {
      next = { ...a, category, synced_to_cloud: false };
      changed.set(a, next);
    }
    return next;
  };
  const edits = store.edits === null ? null : store.edits + 1;
  const list = store.list.map(swap);
  const byDay = new Map(store.byDay);
  for (const [key, rows] of store.byDay) {
    const next = rows.map(swap);
    if (next.some((a, i) => a !== rows[i])) byDay.set(key, next);
  }
  if (changed.size === 0) return { ...store, edits };
  return { ...store, list, edits, byDay };
}
