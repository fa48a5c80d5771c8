// The week view: WEEKLY OVERVIEW, TOP APPS, PEAK DAYS, HEATMAP and PRODUCTIVITY.
import { memo, useEffect, useRef, useState, type FocusEvent } from 'react';
import { Area, CartesianGrid, ComposedChart, Line, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import type { WeekDay } from '../logic/aggregates';
import { averageLabelPosition, averageLineY, heatmapColor, type Buckets, type Heatmap, type Productivity, type ProductivityDay } from '../logic/charts';
import type { Attempt } from '../logic/figures';
import type { ShownFigures } from '../hooks/useFigures';
import { addDays, DAY_NAMES, formatDuration, hourLabel, sameLocalDate } from '../logic/time';
import { gridMove } from '../logic/chartKeys';
import { PeakCard } from './PeakBars';
import { useRovingFocus } from './roving';
import { TopAppsCard } from './TopAppsCard';
import { anchorAbove, InfoIcon, tipTriggers, type TooltipApi } from './tooltip';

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

interface HoverBoxProps {
  active?: boolean;
  payload?: readonly { payload: ProductivityDay }[];
  label?: string | number;
}

function ProductivityHoverBox({ active, payload, label }: HoverBoxProps) {
  if (!active || !payload || payload.length === 0) return null;
  const day = payload[0].payload;
  if (day.productivity === null) return null;
  return (
    <div
      style={{
        background: 'rgb(15, 23, 42)',
        border: '1px solid rgb(51, 65, 85)',
        borderRadius: 8,
        boxShadow: '0 4px 12px rgba(0, 0, 0, 0.3)',
        padding: '8px 12px',
        textAlign: 'left',
      }}
    >
      <div style={{ color: '#e2e8f0', fontWeight: 'bold' }}>{label}</div>
      <div style={{ color: '#22d3ee' }}>{day.productivity}% productive</div>
      <div style={{ color: '#94a3b8', fontSize: 11 }}>
        {day.activeHours}h active / {day.totalHours}h total
      </div>
    </div>
  );
}

/**
 * The chart library makes the chart one stop of the Tab order: Left and Right move its hover box
 * between the days, Enter shows or hides it and Escape hides it. Left to itself it opens the box
 * on the first focus only; here it opens on every focus.
 */
function useReopenOnFocus() {
  const focusedBefore = useRef(false);
  return (e: FocusEvent<HTMLElement>) => {
    const surface = e.target;
    if (!surface.matches('.recharts-surface')) return;
    if (!focusedBefore.current) {
      focusedBefore.current = true;
      return;
    }
    const chart = e.currentTarget;
    requestAnimationFrame(() => {
      const box = chart.querySelector<HTMLElement>('.recharts-tooltip-wrapper');
      if (document.activeElement === surface && box?.style.visibility !== 'visible') {
        surface.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      }
    });
  };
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
  // The chart is drawn in a task of its own, after the rest of the week: each alone stays short.
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (figure === null || drawn) return;
    const timer = setTimeout(() => setDrawn(true), 0);
    return () => clearTimeout(timer);
  }, [figure, drawn]);
  const axisTick = { fill: '#94a3b8', fontSize: 10 };
  const reopenOnFocus = useReopenOnFocus();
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
          <div className="productivity-chart-container" onFocus={reopenOnFocus}>
            <ResponsiveContainer width="100%" height={200}>
              <ComposedChart data={days} margin={{ top: 10, right: 10, left: 5, bottom: 35 }}>
                <defs>
                  <linearGradient id="productivityFill" x1="0" y1="0" x2="0" y2="1">
                    <stop offset="5%" stopColor="#22d3ee" stopOpacity={0.3} />
                    <stop offset="95%" stopColor="#22d3ee" stopOpacity={0} />
                  </linearGradient>
                </defs>
                <CartesianGrid strokeDasharray="3 3" stroke="#334155" strokeOpacity={0.3} />
                <XAxis
                  dataKey="date"
                  interval={0}
                  angle={-45}
                  textAnchor="end"
                  height={35}
                  tick={axisTick}
                  axisLine={{ stroke: '#64748b' }}
                  tickLine={{ stroke: '#64748b' }}
                />
                <YAxis
                  domain={[0, 100]}
                  allowDataOverflow
                  tickFormatter={(v: number) => `${v}%`}
                  width={40}
                  tick={axisTick}
                  axisLine={{ stroke: '#64748b' }}
                  tickLine={{ stroke: '#64748b' }}
                />
                <Tooltip content={<ProductivityHoverBox />} />
                <Area type="monotone" dataKey="productivity" stroke="none" fill="url(#productivityFill)" isAnimationActive={false} />
                <Line
                  type="monotone"
                  dataKey="productivity"
                  stroke="#22d3ee"
                  strokeWidth={2}
                  dot={{ r: 3, fill: '#22d3ee', stroke: '#22d3ee' }}
                  activeDot={{ r: 5, fill: '#22d3ee', stroke: '#0f172a', strokeWidth: 2 }}
                  isAnimationActive={false}
                />
                <ReferenceLine
                  y={averageLineY(average)}
                  stroke="#a78bfa"
                  strokeDasharray="5 5"
                  strokeOpacity={0.7}
                  label={{ value: `Avg: ${average}%`, position: averageLabelPosition(average), fill: '#a78bfa', fontSize: 10 }}
                />
              </ComposedChart>
            </ResponsiveContainer>
          </div>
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
