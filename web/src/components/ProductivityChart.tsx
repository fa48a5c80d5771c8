// The PRODUCTIVITY chart of the week view, in a module of its own: the chart library is read only
// when a week is first shown.
import { useRef, type FocusEvent } from 'react';
import { Area, CartesianGrid, ComposedChart, Line, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { averageLabelPosition, averageLineY, type ProductivityDay } from '../logic/charts';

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

export default function ProductivityChart({ days, average }: { days: ProductivityDay[]; average: number }) {
  const axisTick = { fill: '#94a3b8', fontSize: 10 };
  const reopenOnFocus = useReopenOnFocus();
  return (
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
  );
}
