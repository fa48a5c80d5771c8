// Stacked active and idle bars, shared by PEAK HOURS and PEAK DAYS.
import { memo, type ReactNode } from 'react';
import type { ActiveIdle, Buckets } from '../logic/charts';
import type { Attempt } from '../logic/figures';
import { formatDuration } from '../logic/time';
import { rowMove } from '../logic/chartKeys';
import { rovingItem, useRovingFocus } from './roving';
import { anchorAbove, type TooltipApi } from './tooltip';

const segmentHeight = (value: number, max: number) => {
  const pct = Math.min(100, Math.max(0, (value / max) * 100));
  return `max(${pct}%, 2px)`;
};

export interface PeakBar {
  key: string | number;
  bucket: ActiveIdle;
  label: ReactNode;
  tooltipTitle: string;
}

interface PeakBarProps {
  index: number;
  bucket: ActiveIdle;
  max: number;
  label: ReactNode;
  tooltipTitle: string;
  current: number;
  setActive: (index: number) => void;
  api: TooltipApi;
}

/** One bar; a bar whose figures did not change is not drawn again (a refresh changes the hour it falls in). */
const PeakBarItem = memo(function PeakBarItem({ index, bucket, max, label, tooltipTitle, current, setActive, api }: PeakBarProps) {
  const active = formatDuration(bucket.active);
  const idle = formatDuration(bucket.idle);
  return (
    <div
      className="peak-hour-bar"
      role="img"
      aria-label={`${tooltipTitle}, Active: ${active}, Idle: ${idle}`}
      {...rovingItem(
        index,
        current,
        setActive,
        (e) =>
          api.setTooltip({
            visible: true,
            ...anchorAbove(e.currentTarget),
            type: 'peak-hours',
            category: tooltipTitle,
            color: '#06b6d4',
            duration: `${active} | ${idle}`,
          }),
        api.hideTooltip,
      )}
    >
      <div className="peak-hour-stack">
        {bucket.active + bucket.idle > 0 && (
          <>
            {bucket.idle > 0 && <div className="peak-hour-segment idle" style={{ height: segmentHeight(bucket.idle, max) }} />}
            {bucket.active > 0 && <div className="peak-hour-segment active" style={{ height: segmentHeight(bucket.active, max) }} />}
          </>
        )}
      </div>
      <div className="peak-hour-label">{label}</div>
    </div>
  );
});

export function PeakBars({ bars, max, api, name }: { bars: PeakBar[]; max: number; api: TooltipApi; name: string }) {
  const roving = useRovingFocus(bars.length, (from, key) => rowMove(from, bars.length, key));
  return (
    <div className="peak-hours-chart" role="group" aria-label={name} onKeyDown={roving.onKeyDown}>
      {bars.map(({ key, bucket, label, tooltipTitle }, i) => (
        <PeakBarItem
          key={key}
          index={i}
          bucket={bucket}
          max={max}
          label={label}
          tooltipTitle={tooltipTitle}
          current={roving.current}
          setActive={roving.setActive}
          api={api}
        />
      ))}
    </div>
  );
}

/** A card of peak bars; an error while computing them replaces only this card's content. */
export function PeakCard(props: {
  title: string;
  /** What a screen reader calls the row of bars. */
  chartLabel: string;
  info?: ReactNode;
  errorLog: string;
  empty: boolean;
  buckets: Attempt<Buckets> | null;
  bars: (buckets: ActiveIdle[]) => PeakBar[];
  api: TooltipApi;
}) {
  let body;
  try {
    if (!props.buckets?.ok) throw new Error('the figures could not be worked out');
    const { buckets, max } = props.buckets.value;
    body =
      props.empty || max === 0 ? (
        <div className="empty-state">No activity data</div>
      ) : (
        <PeakBars api={props.api} max={max} bars={props.bars(buckets)} name={props.chartLabel} />
      );
  } catch (e) {
    console.error(props.errorLog, e);
    body = <div className="empty-state">Error loading chart</div>;
  }
  return (
    <div className="card peak-hours-card">
      <h2>
        {props.title}
        {props.info}
      </h2>
      {body}
    </div>
  );
}
