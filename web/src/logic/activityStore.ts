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

export const EMPTY_STORE: ActivityStore = { list: [], maxId: 0, edits: null, byDay: new Map() };

export function storeOf(list: Activity[], edits: number | null): ActivityStore {
  const byDay = new Map<string, Activity[]>();
  for (const a of list) {
    const key = dayKeyOf(a);
    if (key === null) continue;
    const day = byDay.get(key);
    if (day) day.push(a);
    else byDay.set(key, [a]);
  }
  return { list, maxId: highestId(list), edits, byDay };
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
  while (i < first.length || j < second.length) {
    if (j >= second.length || (i < first.length && startOf(first[i]) >= startOf(second[j]))) out.push(first[i++]);
    else out.push(second[j++]);
  }
  return out;
}

/**
 * The store with `rows` (recorded since `store.maxId`) merged in, newest first, cut to `limit`.
 * Days that gained or lost rows get new arrays; every other day keeps its array.
 */
export function mergeNewRows(store: ActivityStore, rows: Activity[], limit: number): ActivityStore {
  if (rows.length === 0) return store;
  const fresh = [...rows].sort((x, y) => startOf(y) - startOf(x));
  const merged = mergeByStart(fresh, store.list);
  const list = merged.length > limit ? merged.slice(0, limit) : merged;
  const cut = new Set(merged.slice(list.length));
  // Per touched day: its old rows without those cut off the end, merged with its new rows, newest first.
  const added = new Map<string, Activity[]>();
  for (const a of fresh) {
    if (cut.has(a)) continue; // a new row past the limit
    const key = dayKeyOf(a);
    if (key === null) continue;
    const day = added.get(key);
    if (day) day.push(a);
    else added.set(key, [a]);
  }
  const dropped = new Set(store.list.filter((a) => cut.has(a)));
  const touched = new Set(added.keys());
  for (const a of dropped) {
    const key = dayKeyOf(a);
    if (key !== null) touched.add(key);
  }
  const byDay = new Map(store.byDay);
  for (const key of touched) {
    const kept = (store.byDay.get(key) ?? []).filter((a) => !dropped.has(a));
    const day = mergeByStart(added.get(key) ?? [], kept);
    if (day.length > 0) byDay.set(key, day);
    else byDay.delete(key);
  }
  return { list, maxId: highestId(rows, store.maxId), edits: store.edits, byDay };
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
  for (const a of store.list) {
    if (sqlLower(a.app_name ?? '') === app) changed.set(a, { ...a, category, synced_to_cloud: false });
  }
  const edits = store.edits === null ? null : store.edits + 1;
  if (changed.size === 0) return { ...store, edits };
  const swap = (a: Activity) => changed.get(a) ?? a;
  const byDay = new Map(store.byDay);
  for (const [key, rows] of store.byDay) {
    if (rows.some((a) => changed.has(a))) byDay.set(key, rows.map(swap));
  }
  return { list: store.list.map(swap), maxId: store.maxId, edits, byDay };
}
