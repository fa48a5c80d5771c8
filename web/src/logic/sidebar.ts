// Side column and settings figures.
import type { CategoryTotal } from './aggregates';
import type { ConfigInfo } from '../types';

export function workDayPercent(activeSeconds: number, startHour: number, endHour: number): number {
  const w = (endHour - startHour) * 3600;
  return w > 0 ? Math.round((activeSeconds / w) * 100) : 0;
}

export interface Scores {
  focus: number;
  meetings: number;
  idle: number;
}

export function scores(active: number, idle: number, meeting: number, focus: number): Scores {
  const t = active + idle;
  const pct = (v: number) => (t > 0 ? Math.round((v / t) * 100) : 0);
  return { focus: pct(focus), meetings: pct(meeting), idle: pct(idle) };
}

export function breakdownRows(breakdown: CategoryTotal[]): CategoryTotal[] {
  return breakdown.filter((e) => e.total_seconds >= 60).slice(0, 8);
}

export function versionText(config: ConfigInfo | null): string {
  return config?.app?.version || 'v0.1.0';
}

/** The whole hour before ":" of a time field's value; null when there is none. */
export function hourFromTimeInput(value: string): number | null {
  const head = value.split(':')[0];
  if (head === undefined || value.indexOf(':') < 0 || !/^\d+$/.test(head)) return null;
  const hour = Number(head);
  return hour >= 0 && hour <= 23 ? hour : null;
}

export const idleMinutes = (seconds: number) => Math.round(seconds / 60);
export const thresholdSeconds = (minutes: number) => Math.max(1, minutes) * 60;

export const twoDigitHour = (hour: number) => `${String(hour).padStart(2, '0')}:00`;
