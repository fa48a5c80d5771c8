// The day dashboard: TIMELINE, TOP APPS, PEAK HOURS, the ACTIVITY feed and the work sessions.
import { memo, type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import type { Activity, Overrides } from '../types';
import type { DayAggregates } from '../logic/aggregates';
import { categorizeActivity } from '../logic/categories';
import type { Buckets } from '../logic/charts';
import type { Attempt } from '../logic/figures';
import type { FeedRows, ShownFigures } from '../hooks/useFigures';
import { formatClock, formatDuration, hourLabel, parseInstant } from '../logic/time';
import { stackMove } from '../logic/chartKeys';
import { PeakCard } from './PeakBars';
import { rovingItem, useRovingFocus } from './roving';
import { useRowWindow } from './rowWindow';
import { TopAppsCard } from './TopAppsCard';
import { categoryText } from '../logic/contrast';
import { anchorAbove, InfoGlyph, InfoIcon, tipTriggers, type TooltipApi } from './tooltip';

const HOURS = Array.from({ length: 24 }, (_, h) => h);

type HourEntries = DayAggregates['hourlyActivity'][number];

interface TimelineHourProps {
  hour: number;
  entries: HourEntries;
  /** The roving index of the hour's first segment. */
  first: number;
  current: number;
  setActive: (index: number) => void;
  api: TooltipApi;
}

/** One hour's stack of segments; an hour whose segments did not change is not drawn again (a refresh changes one). */
const TimelineHour = memo(function TimelineHour({ hour, entries, first, current, setActive, api }: TimelineHourProps) {
  return (
    <div className="timeline-hour">
      <div className="hour-bar">
        {entries.map((e, i) => (
          <div
            className="activity-segment"
            key={e.category}
            style={{ height: `${(e.duration / 3600) * 100}%`, background: e.color, color: e.color }}
            role="img"
            aria-label={`${hourLabel(hour)}, ${e.category}: ${formatDuration(e.duration)}`}
            {...rovingItem(
              first + i,
              current,
              setActive,
              (ev) =>
                api.setTooltip({
                  visible: true,
                  ...anchorAbove(ev.currentTarget),
                  type: 'timeline',
                  category: e.category,
                  color: e.color,
                  duration: formatDuration(e.duration),
                }),
              api.hideTooltip,
            )}
          />
        ))}
      </div>
    </div>
  );
});

function Timeline({ agg, api }: { agg: DayAggregates; api: TooltipApi }) {
  const heights = agg.hourlyActivity.map((entries) => entries.length);
  const roving = useRovingFocus(
    heights.reduce((sum, h) => sum + h, 0),
    (from, key) => stackMove(from, heights, key),
  );
  let first = 0;
  return (
    <div className="card timeline-card">
      <h2>
        TIMELINE
        <InfoIcon
          api={api}
          text="Visual breakdown of your day by hour. Each stack shows apps/categories used during that hour"
        />
      </h2>
      <div className="timeline">
        <div className="timeline-bars" role="group" aria-label="Timeline" onKeyDown={roving.onKeyDown}>
          {agg.hourlyActivity.map((entries, hour) => {
            const at = first;
            first += entries.length;
            return (
              <TimelineHour
                key={hour}
                hour={hour}
                entries={entries}
                first={at}
                current={roving.current}
                setActive={roving.setActive}
                api={api}
              />
            );
          })}
        </div>
        <div className="timeline-labels">
          {HOURS.map((h) => (
            <span className="hour-label" key={h}>
              {hourLabel(h)}
            </span>
          ))}
        </div>
        <div className="timeline-categories">
          {agg.categoryBreakdown.slice(0, 5).map((c) => (
            <span className="category-pill" key={c.category} style={{ color: categoryText(c.color) }}>
              <span className="category-pill-dot" style={{ background: c.color }} />
              {c.category}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}

function PeakHoursCard({ empty, buckets, api }: { empty: boolean; buckets: Attempt<Buckets> | null; api: TooltipApi }) {
  return (
    <PeakCard
      title="PEAK HOURS"
      chartLabel="Peak hours"
      info={<InfoIcon api={api} text="When you're most productive. Yellow bars show idle time, cyan shows active work" />}
      errorLog="Peak hours error:"
      empty={empty}
      api={api}
      buckets={buckets}
      bars={(list) => list.map((bucket, h) => ({ key: h, bucket, label: hourLabel(h), tooltipTitle: hourLabel(h) }))}
    />
  );
}

function FeedRow({ a, overrides }: { a: Activity; overrides: Overrides }) {
  return (
    <div className="activity-item">
      <span className="activity-time">{formatClock(new Date(parseInstant(a.timestamp)))}</span>
      <span className="activity-app" style={{ color: categoryText(categorizeActivity(a.app_name, a.window_title, overrides).color) }}>
        {a.app_name}
      </span>
      <span className="activity-title">{a.window_title ?? ''}</span>
    </div>
  );
}

/** A row already drawn is not drawn again: a refresh's new rows are the only ones it draws. */
const FeedRowMemo = memo(FeedRow);

/** Drawn while the row is on its way from the worker: a row's parts without their text, so of a row's height. */
function PendingRow() {
  return (
    <div className="activity-item" aria-hidden="true">
      <span className="activity-time">{'\u00a0'}</span>
      <span className="activity-app">{'\u00a0'}</span>
      <span className="activity-title">{'\u00a0'}</span>
    </div>
  );
}

/** Rows asked for beyond the drawn ones, above and below, so a scroll seldom waits. */
const FEED_AHEAD = 60;

/** The feed draws only the rows in view of its scrolling box, asking for those it does not hold. */
function ActivityFeed({ feed, overrides, api }: { feed: FeedRows; overrides: Overrides; api: TooltipApi }) {
  const win = useRowWindow(feed.count, 30);
  const held = (i: number) => i >= feed.start && i < feed.start + feed.rows.length;
  const asked = useRef<FeedRows | null>(null);
  useEffect(() => {
    if (win.end <= win.start || (held(win.start) && held(win.end - 1)) || asked.current === feed) return;
    asked.current = feed; // once per stretch held: the answer brings the next
    feed.want(Math.max(0, win.start - FEED_AHEAD), Math.min(feed.count, win.end + FEED_AHEAD));
  });
  const drawn = [];
  for (let i = win.start; i < win.end; i++) {
    const a = held(i) ? feed.rows[i - feed.start] : null;
    drawn.push(a ? <FeedRowMemo key={a.id ?? `i${i}`} a={a} overrides={overrides} /> : <PendingRow key={`p${i}`} />);
  }
  return (
    <div className="card">
      <h2>
        ACTIVITY
        <InfoIcon api={api} text="Real-time feed of your recent activities. Shows all tracked windows and apps" />
      </h2>
      <div className="activity-feed" tabIndex={0} role="region" aria-label="Activity feed" onScroll={win.onScroll}>
        {feed.count === 0 ? (
          <div className="empty-state">No activities yet. Start tracking!</div>
        ) : (
          <>
            <div className="row-spacer" style={{ height: win.before, flex: 'none' }} />
            <div ref={win.rowsRef} style={{ flex: 'none' }}>
              {drawn}
            </div>
            <div className="row-spacer" style={{ height: win.after, flex: 'none' }} />
          </>
        )}
      </div>
    </div>
  );
}

type WorkSession = DayAggregates['workSessions'][number];

/** The triggers of the tooltip above a session's focus score, or (no score) above the column's head: how it works. */
function focusTip(api: TooltipApi, score?: number) {
  const where = (e: { currentTarget: Element }) => anchorAbove(e.currentTarget);
  return tipTriggers(
    (e) =>
      api.setTooltip(
        score === undefined
          ? { visible: true, ...where(e), type: 'focus-info', category: '', color: '', duration: '' }
          : { visible: true, ...where(e), type: 'focus', score, category: '', color: '', duration: '' },
      ),
    api.hideTooltip,
  );
}

function SessionRow({ s, api }: { s: WorkSession; api: TooltipApi }) {
  return (
    <div className="workblock-item">
      <span className="workblock-indicator" />
      <span className="workblock-time">{s.startTime}</span>
      <span className="workblock-title">{s.title}</span>
      <span className="workblock-duration">{formatDuration(s.duration)}</span>
      <span
        className={`workblock-score ${s.score >= 80 ? 'high' : s.score >= 50 ? 'medium' : 'low'}`}
        role="meter"
        aria-label="Focus score"
        aria-valuenow={s.score}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuetext={`${s.score}%`}
        aria-describedby="page-tooltip"
        {...focusTip(api, s.score)}
      >
        {s.score}%
      </span>
    </div>
  );
}

/** A session whose figures did not change is not drawn again. */
const SessionRowMemo = memo(SessionRow);

function WorkSessions({ agg, api }: { agg: DayAggregates; api: TooltipApi }) {
  const sessions = agg.workSessions;
  const win = useRowWindow(sessions.length, 30);
  return (
    <div className="card">
      <div className="workblocks" onScroll={win.onScroll}>
        {sessions.length === 0 ? (
          <div className="empty-state">No work sessions recorded yet today</div>
        ) : (
          <>
            <div className="workblock-header">
              <span />
              <span>Time</span>
              <span>Session</span>
              <span>Duration</span>
              <span
                className="workblock-focus-head"
                role="button"
                aria-label="Focus: how the focus score works"
                aria-describedby="page-tooltip"
                {...focusTip(api)}
              >
                Focus <InfoGlyph circled />
              </span>
            </div>
            <div className="row-spacer" style={{ height: win.before, flex: 'none' }} />
            <div ref={win.rowsRef} style={{ flex: 'none' }}>
            {sessions.slice(win.start, win.end).map((s, i) => (
              <SessionRowMemo key={`${s.startTime}-${win.start + i}`} s={s} api={api} />
            ))}
            </div>
            <div className="row-spacer" style={{ height: win.after, flex: 'none' }} />
          </>
        )}
      </div>
    </div>
  );
}

export interface DayDashboardProps {
  /** The figures with the rows they were worked out from. */
  shown: ShownFigures;
  overrides: Overrides;
  api: TooltipApi;
}

/** What the dashboard's cards are drawn from. */
interface CardFigures {
  shown: ShownFigures;
  overrides: Overrides;
}

/**
 * `value` one drawn frame after it came, when it is of another day than the figures held (or the first): what the
 * cards further down show, so that a day's figures are laid out and painted a few cards a frame (the cards above
 * first) instead of the whole dashboard at once. Null until the first frame is drawn. A refresh of the day shown
 * changes a few figures: the cards take them at once, and the window is painted once, not in steps.
 */
function useNextFrame(value: CardFigures | null): CardFigures | null {
  const [held, setHeld] = useState<CardFigures | null>(null);
  // Taken while this render runs (React renders the component again at once, before anything is drawn or any
  // effect runs), not from an effect after the drawing, which would render the dashboard once more.
  if (value !== null && held !== null && held !== value && held.shown.period === value.shown.period) setHeld(value);
  useEffect(() => {
    if (held === value || value === null) return;
    let timer = 0;
    const take = () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      setHeld(value);
    };
    // After the frame that shows the cards above; a page that draws no frames (hidden) takes it a moment later.
    const frame = requestAnimationFrame(() => {
      clearTimeout(timer);
      timer = window.setTimeout(take, 0);
    });
    timer = window.setTimeout(take, 250);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [value, held]);
  return held;
}

// Each card is drawn again only when its own figures change: a refresh that brings no change to a card's figures
// hands it the objects it was drawn with.
const TimelineMemo = memo(Timeline);
const TopAppsMemo = memo(TopAppsCard);
const PeakHoursMemo = memo(PeakHoursCard);
const ActivityFeedMemo = memo(ActivityFeed);
const WorkSessionsMemo = memo(WorkSessions);

function DayDashboardView({ shown, overrides, api }: DayDashboardProps) {
  // A day's cards come in four frames: the timeline, then TOP APPS and PEAK HOURS, then the feed, then the sessions
  // (the feed and the sessions of a busy day in one frame held the page's thread 50 ms).
  const middle = useNextFrame(useMemo(() => ({ shown, overrides }), [shown, overrides]));
  const lower = useNextFrame(middle);
  const last = useNextFrame(lower);
  return (
    <>
      <TimelineMemo agg={shown.figures.dayAggregates} api={api} />
      <div className="apps-peak-container">
        {middle && (
          <>
            <TopAppsMemo ranking={middle.shown.figures.topApps} api={api} />
            <PeakHoursMemo empty={middle.shown.chartEmpty} buckets={middle.shown.figures.peakHours} api={api} />
          </>
        )}
      </div>
      <div className="content-grid">
        {lower && <ActivityFeedMemo feed={lower.shown.feed} overrides={lower.overrides} api={api} />}
        {last && <WorkSessionsMemo agg={last.shown.figures.dayAggregates} api={api} />}
      </div>
    </>
  );
}

/** Redrawn only when its figures change, not on every tooltip move. */
export const DayDashboard = memo(DayDashboardView);

/** The dashboard's cards one by one, each inside the boxes it sits in, for laying them out ahead a card at a time. */
export function dayDashboardCards({ shown, overrides, api }: DayDashboardProps): ReactNode[] {
  const { figures, chartEmpty, feed } = shown;
  const agg = figures.dayAggregates;
  return [
    <Timeline agg={agg} api={api} />,
    <div className="apps-peak-container">
      <TopAppsCard ranking={figures.topApps} api={api} />
      <PeakHoursCard empty={chartEmpty} buckets={figures.peakHours} api={api} />
    </div>,
    <div className="content-grid">
      <ActivityFeed feed={feed} overrides={overrides} api={api} />
    </div>,
    <div className="content-grid">
      <WorkSessions agg={agg} api={api} />
    </div>,
  ];
}
