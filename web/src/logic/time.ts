// Dates and durations as the page shows them. All calendar work is in the local time zone.

export const DAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;
export const MONTH_NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const;

const SQL_TIMESTAMP = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

/**
 * Milliseconds since the epoch of a stored time, or NaN when it does not parse.
 * Stored times are RFC 3339; the database's own "YYYY-MM-DD HH:MM:SS" stamps are UTC.
 */
export function parseInstant(text: string | null | undefined): number {
  if (typeof text !== 'string' || text === '') return NaN;
  const sql = SQL_TIMESTAMP.exec(text);
  if (sql) {
    const [, y, mo, d, h, mi, s] = sql.map(Number);
    return Date.UTC(y, mo - 1, d, h, mi, s);
  }
  return Date.parse(text);
}

/** "{h}h {m}m" with whole hours and minutes, or "{m}m" under an hour. */
export function formatDuration(seconds: number): string {
  const total = Number.isFinite(seconds) ? seconds : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

/** Local Sunday 00:00:00.000 of the week that holds the date. */
export function weekStart(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - date.getDay());
}

/** The week that holds the date as instants: local Sunday 00:00 up to, not including, the next Sunday 00:00.
 *  Seven calendar days, so 167 or 169 hours in a week with a daylight-saving change. */
export function weekRange(date: Date): { from: number; to: number } {
  const start = weekStart(date);
  return { from: start.getTime(), to: addDays(start, 7).getTime() };
}

/** Local midnight `days` calendar days after the local date of `date`. */
export function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

/** Moves a date-time by whole calendar days, keeping its local time of day. */
export function shiftDays(date: Date, days: number): Date {
  const d = new Date(date.getTime());
  d.setDate(d.getDate() + days);
  return d;
}

export function sameLocalDate(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** Calendar days from the local date of `from` to the local date of `to` (DST-safe). */
export function calendarDaysBetween(from: Date, to: Date): number {
  const a = Date.UTC(from.getFullYear(), from.getMonth(), from.getDate());
  const b = Date.UTC(to.getFullYear(), to.getMonth(), to.getDate());
  return Math.round((b - a) / 86_400_000);
}

/** "Sat, Dec 13, 2025" in day view; "Dec 7 – Dec 13, 2025" in week view. */
export function formatHeaderDate(date: Date, viewMode: 'day' | 'week'): string {
  if (viewMode === 'week') {
    const start = weekStart(date);
    const end = addDays(start, 6);
    return `${MONTH_NAMES[start.getMonth()]} ${start.getDate()} – ${MONTH_NAMES[end.getMonth()]} ${end.getDate()}, ${end.getFullYear()}`;
  }
  return `${DAY_NAMES[date.getDay()]}, ${MONTH_NAMES[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}

/** "9:05 AM": hour without leading zero, two-digit minutes. */
export function formatClock(date: Date): string {
  const h = date.getHours();
  const m = String(date.getMinutes()).padStart(2, '0');
  return `${h % 12 === 0 ? 12 : h % 12}:${m} ${h < 12 ? 'AM' : 'PM'}`;
}

/** "12a", "1a" … "11a", "12p", "1p" … "11p". */
export function hourLabel(hour: number): string {
  if (hour === 0) return '12a';
  if (hour < 12) return `${hour}a`;
  if (hour === 12) return '12p';
  return `${hour - 12}p`;
}

/** "Dec 7". */
export function shortMonthDay(date: Date): string {
  return `${MONTH_NAMES[date.getMonth()]} ${date.getDate()}`;
}

// The engine builds a new formatter (the locale's patterns looked up again) on every toLocaleString() or
// toLocaleTimeString(); these keep one each, made on first use, with the options those calls default to.
let dateTimeFormat: Intl.DateTimeFormat | undefined;
let timeFormat: Intl.DateTimeFormat | undefined;

/** `date.toLocaleString()`: the local date and time in the page's locale. */
export function localDateTimeText(date: Date): string {
  if (Number.isNaN(date.getTime())) return 'Invalid Date';
  dateTimeFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  return dateTimeFormat.format(date);
}

/** `date.toLocaleTimeString()`: the local time of day in the page's locale. */
export function localTimeText(date: Date): string {
  if (Number.isNaN(date.getTime())) return 'Invalid Date';
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: 'numeric', second: 'numeric' });
  return timeFormat.format(date);
}
