// Figures of the selected day or week, derived from the loaded activities.
import type { Activity, Overrides } from '../types';
import { activityCategory, isLockScreenApp } from './categories';
import { addDays, formatClock, parseInstant, DAY_NAMES } from './time';

export const FOCUS_CATEGORIES: readonly string[] = ['Code', 'Documentation', 'Design'];

export interface CategoryTotal {
  category: string;
  color: string;
  total_seconds: number;
  percentage: number;
}

export interface HourEntry {
  category: string;
  color: string;
  duration: number;
}

export interface WorkSession {
  startTime: string;
  title: string;
  duration: number;
  score: number;
}

export interface DayAggregates {
  activeSeconds: number;
  idleSeconds: number;
  meetingSeconds: number;
  focusSeconds: number;
  categoryBreakdown: CategoryTotal[];
  hourlyActivity: HourEntry[][];
  workSessions: WorkSession[];
}

/** Seconds with input when recorded, else the whole duration. */
export function activitySeconds(a: Pick<Activity, 'focus_duration_seconds' | 'duration_seconds'>): number {
  const focus = a.focus_duration_seconds;
  if (focus !== null && focus !== undefined && focus !== 0) return focus;
  return a.duration_seconds ?? 0;
}

/** Idle for the day figures: not a meeting, and inactive or on the lock screen. */
export function isIdleActivity(a: Activity): boolean {
  return !a.is_meeting && (!a.is_active || isLockScreenApp(a.app_name));
}

export const emptyDayAggregates = (): DayAggregates => ({
  activeSeconds: 0,
  idleSeconds: 0,
  meetingSeconds: 0,
  focusSeconds: 0,
  categoryBreakdown: [],
  hourlyActivity: [],
  workSessions: [],
});

function addTo<T extends { category: string }>(list: T[], category: string, make: () => T, add: (e: T) => void) {
  let entry = list.find((e) => e.category === category);
  if (!entry) {
    entry = make();
    list.push(entry);
  }
  add(entry);
}

interface Run {
  category: string;
  startTime: string;
  title: string;
  active: number;
  total: number;
}

const sessionOf = (run: Run | null): WorkSession | null => {
  if (!run || !run.category || run.active <= 60) return null;
  const score = run.total === 0 ? 100 : Math.min(100, Math.round((run.active / run.total) * 100));
  return { startTime: run.startTime, title: run.title, duration: run.active, score };
};

/**
 * A day's figures kept as running totals: rows are added in start order (`last` is the start of the newest added),
 * and `result` reads them at any point, so a refresh that brings newer rows adds only those.
 */
export class DayTally {
  /** Start (ms) of the last row added; -Infinity before the first. */
  last = -Infinity;
  private count = 0;
  private activeSeconds = 0;
  private idleSeconds = 0;
  private meetingSeconds = 0;
  private focusSeconds = 0;
  private readonly categories: CategoryTotal[] = [];
  private readonly hours: HourEntry[][] = Array.from({ length: 24 }, () => []);
  private readonly sessions: WorkSession[] = [];
  private run: Run | null = null;

  constructor(
    private readonly overrides: Overrides,
    private readonly log: (...args: unknown[]) => void = () => {},
  ) {}

  add(a: Activity) {
    const s = activitySeconds(a);
    const { name, color } = activityCategory(a, this.overrides);
    const startMs = parseInstant(a.timestamp);
    const start = new Date(startMs);
    this.last = startMs;

    if (isIdleActivity(a)) {
      this.idleSeconds += s;
    } else {
      this.activeSeconds += s;
      if (a.is_meeting) this.meetingSeconds += s;
      else if (FOCUS_CATEGORIES.includes(name)) this.focusSeconds += s;
      addTo(this.categories, name, () => ({ category: name, color, total_seconds: 0, percentage: 0 }), (e) => (e.total_seconds += s));
    }

    const hour = start.getHours();
    if (hour >= 0 && hour < 24) {
      addTo(this.hours[hour], name, () => ({ category: name, color, duration: 0 }), (e) => (e.duration += s));
    }

    if (this.count++ === 0) {
      this.log('🕐 First activity timestamp debug:', {
        raw: a.timestamp,
        local: start.toString(),
        localHour: start.getHours(),
        utcHour: start.getUTCHours(),
        timezoneOffset: start.getTimezoneOffset(),
      });
    }

    const total = a.duration_seconds ?? 0;
    const current = this.run;
    if (!current || current.category !== name) {
      const done = sessionOf(current);
      if (done) this.sessions.push(done);
      const title = name === 'Meetings' ? a.window_title || 'Meeting' : name;
      this.run = { category: name, startTime: formatClock(start), title, active: s, total };
    } else {
      current.active += s;
      current.total += total;
    }
  }

  /** The figures of the rows added so far (copies: adding more later leaves them as they are). */
  result(): DayAggregates {
    if (this.count === 0) return emptyDayAggregates();
    const active = this.activeSeconds;
    const open = sessionOf(this.run);
    return {
      activeSeconds: active,
      idleSeconds: this.idleSeconds,
      meetingSeconds: this.meetingSeconds,
      focusSeconds: this.focusSeconds,
      categoryBreakdown: this.categories
        .map((e) => ({ ...e, percentage: active > 0 ? (e.total_seconds / active) * 100 : 0 }))
        .sort((x, y) => y.total_seconds - x.total_seconds),
      hourlyActivity: this.hours.map((entries) => entries.map((e) => ({ ...e }))),
      workSessions: (open ? [...this.sessions, open] : [...this.sessions]).reverse(),
    };
  }
}

export function computeDayAggregates(
  viewActivities: Activity[],
  overrides: Overrides,
  log: (...args: unknown[]) => void = () => {},
): DayAggregates {
  if (viewActivities.length === 0) return emptyDayAggregates();
  const sorted = [...viewActivities].sort((a, b) => parseInstant(a.timestamp) - parseInstant(b.timestamp));
  const tally = new DayTally(overrides, log);
  for (const a of sorted) tally.add(a);
  return tally.result();
}

export interface WeekDayCategory {
  category: string;
  color: string;
  seconds: number;
}

export interface WeekDay {
  date: Date;
  dayName: string;
  totalSeconds: number;
  focusSeconds: number;
  meetingSeconds: number;
  categories: WeekDayCategory[];
}

/** One day of the week view from rows that include that day's: active time off the lock screen. */
export function computeWeekDay(date: Date, rows: Activity[], overrides: Overrides): WeekDay {
  const from = date.getTime();
  const to = addDays(date, 1).getTime() - 1;
  const day: WeekDay = {
    date,
    dayName: DAY_NAMES[date.getDay()],
    totalSeconds: 0,
    focusSeconds: 0,
    meetingSeconds: 0,
    categories: [],
  };
  for (const a of rows) {
    const t = parseInstant(a.timestamp);
    if (!(t >= from && t <= to) || !a.is_active || isLockScreenApp(a.app_name)) continue;
    const s = activitySeconds(a);
    const { name, color } = activityCategory(a, overrides);
    day.totalSeconds += s;
    if (a.is_meeting) day.meetingSeconds += s;
    else if (FOCUS_CATEGORIES.includes(name)) day.focusSeconds += s;
    addTo(day.categories, name, () => ({ category: name, color, seconds: 0 }), (e) => (e.seconds += s));
  }
  day.categories.sort((x, y) => y.seconds - x.seconds);
  return day;
}

/** Seven days from the week's Sunday, counting only active time off the lock screen. */
export function computeWeekDays(allActivities: Activity[], weekSunday: Date, overrides: Overrides): WeekDay[] {
  return Array.from({ length: 7 }, (_, i) => computeWeekDay(addDays(weekSunday, i), allActivities, overrides));
}
