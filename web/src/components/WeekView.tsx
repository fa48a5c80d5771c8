// The week view: WEEKLY OVERVIEW, TOP APPS, PEAK DAYS, HEATMAP and PRODUCTIVITY.
import { lazy, memo, startTransition, Suspense, useEffect, useState } from 'react';
import type { WeekDay } from '../logic/aggregates';
import { heatmapColor, type Buckets, type Heatmap, type Productivity } from '../logic/charts';
import type { Attempt } from '../logic/figures';
import type { ShownFigures } from '../hooks/useFigures';
import { addDays, DAY_NAMES, formatDuration, hourLabel, sameLocalDate } from '../logic/time';
import { gridMove } from '../logic/chartKeys';
import { PeakCard } from './PeakBars';
import { useRovingFocus } from './roving';
import { TopAppsCard } from './TopAppsCard';
import { anchorAbove, InfoIcon, tipTriggers, type TooltipApi } from './tooltip';
import { nextTask } from '../logic/nextTask';

function WeekOverview({ weekDays, onSelectDay, api }: { weekDays: WeekDay[]; onSelectDay: (d: Date) => void; api: TooltipApi }) {
  const max = Math.max(1, ...weekDays.map((d) => d.totalSeconds));
  const today = new Date();
  return (
    <div className="card week-overview-card">
      <h2>
        WEEKLY OVERVIEW
        <InfoIcon api={api} text="Your productivity at a glance for each day. Click a day to view details" />
      </h2>
      <div className="week-grid">
        {weekDays.map((day) => (
          <div
            className={sameLocalDate(day.date, today) ? 'week-day today' : 'week-day'}
            key={day.date.getTime()}
            role="button"
            aria-describedby="page-tooltip"
            onClick={() => onSelectDay(day.date)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                onSelectDay(day.date);
              }
            }}
            {...tipTriggers((e) => {
              const r = e.currentTarget.getBoundingClientRect();
              api.setTooltip({
                visible: true,
                x: r.left + r.width / 2,
                y: r.bottom + 12,
                type: 'week-day',
                category: `${day.dayName} ${day.date.getDate()}`,
                color: '#06b6d4',
                duration: JSON.stringify({
                  total: day.totalSeconds,
                  focus: day.focusSeconds,
                  meetings: day.meetingSeconds,
                  categories: day.categories.slice(0, 5),
                }),
              });
            }, api.hideTooltip)}
          >
            <div className="day-bar-container">
              <div className="day-bar" style={{ height: `${(day.totalSeconds / max) * 100}%` }}>
                {day.categories.slice(0, 4).map((c) => (
                  <div className="day-bar-segment" key={c.category} style={{ flexGrow: c.seconds, backgroundColor: c.color }} />
                ))}
              </div>
            </div>
            <div className="day-label">{day.dayName}</div>
            <div className="day-date">{day.date.getDate()}</div>
            <div className="day-total">{formatDuration(day.totalSeconds)}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

function PeakDaysCard({ empty, buckets, sunday, api }: { empty: boolean; buckets: Attempt<Buckets> | null; sunday: Date; api: TooltipApi }) {
  return (
    <PeakCard
      title="PEAK DAYS"
      chartLabel="Peak days"
      errorLog="Peak days error:"
      empty={empty}
      api={api}
      buckets={buckets}
      bars={(list) =>
        list.map((bucket, i) => {
          const date = addDays(sunday, i);
          const name = DAY_NAMES[date.getDay()];
          return {
            key: i,
            bucket,
            tooltipTitle: `${name} ${date.getDate()}`,
            label: (
              <>
                <span>{name}</span>
                <span className="peak-day-date">{date.getDate()}</span>
              </>
            ),
          };
        })
      }
    />
  );
}

const HEATMAP_LABEL_HOURS = [0, 6, 12, 18, 23];

const NO_HEATMAP: Heatmap = { cells: [], max: 0 };

function HeatmapCard({ empty, figure, api }: { empty: boolean; figure: Attempt<Heatmap> | null; api: TooltipApi }) {
  const { cells, max } = figure?.ok ? figure.value : NO_HEATMAP;
  const hours = cells[0]?.length ?? 0;
  const roving = useRovingFocus(cells.length * hours, (from, key) => gridMove(from, hours, cells.length, key));
  return (
    <div className="card peak-hours-card">
      <h2>
        HEATMAP
        <InfoIcon api={api} text="Shows your activity intensity throughout the week. Darker colors = more activity" />
      </h2>
      {empty || max === 0 ? (
        <div className="empty-state">No activity data</div>
      ) : (
        <div className="heatmap-chart">
          <div className="heatmap-hour-labels">
            <div className="heatmap-hour-row">
              {HEATMAP_LABEL_HOURS.map((h) => (
                <span className="heatmap-hour-label" key={h} style={{ left: `${(h / 23) * 100}%` }}>
                  {hourLabel(h)}
                </span>
              ))}
            </div>
          </div>
          <div className="heatmap-grid" role="group" aria-label="Heatmap" onKeyDown={roving.onKeyDown}>
            {cells.map((row, d) => (
              <div className="heatmap-row" key={d}>
                <span className="heatmap-day-label">{DAY_NAMES[d].slice(0, 2)}</span>
                <div className="heatmap-hours">
                  {row.map((v, h) => {
                    const category = `${DAY_NAMES[d]} ${hourLabel(h)}`;
                    const duration = `${Math.round(v / 60)}m active`;
                    return (
                      <div
                        className="heatmap-cell"
                        key={h}
                        style={{ background: heatmapColor(v, max) }}
                        role="img"
                        aria-label={`${category}, ${duration}`}
                        {...roving.item(
                          d * hours + h,
                          (e) =>
                            api.setTooltip({
                              visible: true,
                              ...anchorAbove(e.currentTarget),
                              category,
                              color: '#06b6d4',
                              duration,
                            }),
                          api.hideTooltip,
                        )}
                      />
                    );
                  })}
                </div>
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

// The chart library is most of the page's script: it is not read at start-up, but once the page has settled (or
// when a week is shown first, if that comes sooner). It is read and run a part per task, the libraries it is built on
// first: read at once, its 400 KB were parsed and run in one task of 45-60 ms.
const CHART_PARTS = [() => import('./chartLibrary/scales'), () => import('./chartLibrary/helpers'), () => import('./chartLibrary/motion')];
let chartScript: Promise<typeof import('./ProductivityChart')> | null = null;
const readChartScript = () =>
  (chartScript ??= (async () => {
    for (const part of CHART_PARTS) {
      await part();
      await nextTask();
    }
    return import('./ProductivityChart');
  })());
const ProductivityChart = lazy(readChartScript);

/** How long after the dashboard is shown the chart's script is read, when the page is not busy. */
export const CHART_SCRIPT_DELAY_MS = 4000;

/**
 * Reads the chart's script a while after `shown` becomes true, in an idle moment where the page has them, so the
 * first week shown is not held up by it.
 */
export function useChartScriptAhead(shown: boolean) {
  useEffect(() => {
    if (!shown || chartScript) return;
    const idle = (window as { requestIdleCallback?: (f: () => void, o?: { timeout: number }) => number }).requestIdleCallback;
    const timer = setTimeout(() => {
      if (idle) idle(() => void readChartScript(), { timeout: 2000 });
      else void readChartScript();
    }, CHART_SCRIPT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [shown]);
}

const NO_PRODUCTIVITY: Productivity = { days: [], average: 0 };

/** Redrawn only when its figure changes: the chart is the most costly part of the page to draw. */
const ProductivityCard = memo(function ProductivityCard({
  empty,
  figure,
  api,
}: {
  empty: boolean;
  /** Null until the week's figures are worked out: the chart is drawn once, with them. */
  figure: Attempt<Productivity> | null;
  api: TooltipApi;
}) {
  const { days, average } = figure?.ok ? figure.value : NO_PRODUCTIVITY;
  // The chart is drawn after the rest of the week, as a transition: its parts are drawn in slices.
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (figure === null || drawn) return;
    const timer = setTimeout(() => startTransition(() => setDrawn(true)), 0);
    return () => clearTimeout(timer);
  }, [figure, drawn]);
  return (
    <div className="card peak-hours-card">
      <h2>
        PRODUCTIVITY
        <InfoIcon api={api} text="Your productivity percentage over the week. Shows focus time vs total tracked time" />
      </h2>
      {empty ? (
        <div className="empty-state">No activity data</div>
      ) : figure === null || !drawn ? (
        <div className="productivity-chart">
          <div className="productivity-chart-container" style={{ height: 200 }} />
        </div>
      ) : (
        <div className="productivity-chart">
          <Suspense fallback={<div className="productivity-chart-container" style={{ height: 200 }} />}>
            <ProductivityChart days={days} average={average} />
          </Suspense>
        </div>
      )}
    </div>
  );
});

export interface WeekViewProps {
  /** The figures with the rows and the Sunday they were worked out from. */
  shown: ShownFigures;
  onSelectDay: (date: Date) => void;
  api: TooltipApi;
}

function WeekViewCards({ shown, onSelectDay, api }: WeekViewProps) {
  const { figures, sunday, chartEmpty } = shown;
  return (
    <>
      <WeekOverview weekDays={figures.weekDays} onSelectDay={onSelectDay} api={api} />
      <div className="apps-peak-container">
        <TopAppsCard ranking={figures.topApps} api={api} />
        <PeakDaysCard empty={chartEmpty} buckets={figures.peakDays} sunday={sunday} api={api} />
      </div>
      <div className="content-grid week-charts">
        <HeatmapCard empty={chartEmpty} figure={figures.heatmap} api={api} />
        <ProductivityCard empty={chartEmpty} figure={figures.productivity} api={api} />
      </div>
    </>
  );
}

/** Redrawn only when its figures change, not on every tooltip move. */
export const WeekView = memo(WeekViewCards);
