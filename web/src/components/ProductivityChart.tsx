// The PRODUCTIVITY chart of the week view, in a module of its own: the chart library is read only
// when a week is first shown.
import { startTransition, useEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type SyntheticEvent } from 'react';
import { Area, CartesianGrid, ComposedChart, Line, ReferenceLine, Text, Tooltip, XAxis, YAxis, type TextProps } from 'recharts';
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
 * The chart is one stop of the Tab order (the library's keyboard layer): on each focus its hover
 * box opens on the day it showed last, Left and Right move it between the days, Enter shows or
 * hides it, Escape hides it, and it closes when the focus leaves. The library itself hides the box
 * on an Escape pressed anywhere in the page, until the box moves to another day: the box is made
 * afresh each time it opens (a focus, a key or the mouse after it was hidden), so an Escape pressed
 * elsewhere does not keep it hidden.
 */
function useKeyboardBox() {
  const [hidden, setHidden] = useState(false);
  // Bumped for a fresh box, free of the library's own hiding.
  const [fresh, setFresh] = useState(0);
  const open = () => {
    setHidden(false);
    setFresh((n) => n + 1);
  };
  const onSurface = (e: SyntheticEvent) => e.target instanceof Element && e.target.matches('.recharts-surface');
  return {
    handlers: {
      onFocus: (e: FocusEvent<HTMLElement>) => onSurface(e) && open(),
      onBlur: (e: FocusEvent<HTMLElement>) => onSurface(e) && setHidden(true),
      onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
        if (!onSurface(e)) return;
        if (e.key === 'Escape' || (e.key === 'Enter' && !hidden)) setHidden(true);
        else if (hidden && (e.key === 'Enter' || e.key === 'ArrowLeft' || e.key === 'ArrowRight')) open();
      },
      // The mouse opens the box where it points, as it does before any key.
      onMouseMove: () => hidden && open(),
    },
    tooltip: { key: fresh, active: hidden ? false : undefined },
  };
}

interface AxisTickProps extends TextProps {
  payload: { value: string | number };
  index: number;
  tickFormatter?: (value: string | number, index: number) => string;
}

/**
 * An axis label as the library draws it, in the labels' colour and size, but without the axis's
 * width: given a width, the library measures each word of each label in the page (a layout each)
 * to wrap it, and these labels never wrap.
 */
function AxisTick({ payload, index, tickFormatter, width: _width, ...text }: AxisTickProps) {
  return (
    <Text {...text} fill="#94a3b8" fontSize={10} className="recharts-cartesian-axis-tick-value">
      {tickFormatter ? tickFormatter(payload.value, index) : payload.value}
    </Text>
  );
}

/**
 * The width of the chart's area, read by a resize observer after the page's own layout (nothing is
 * measured on demand), and handed to the chart in a transition: the chart's parts are then drawn in
 * slices between the page's other tasks, when first shown as after a resize. -1 until known.
 */
function useChartWidth() {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(-1);
  useEffect(() => {
    const observer = new ResizeObserver(([entry]) => {
      const shown = Math.round(entry.contentRect.width);
      startTransition(() => setWidth(shown));
    });
    observer.observe(ref.current!);
    return () => observer.disconnect();
  }, []);
  return { ref, width };
}

const HEIGHT = 200;

export default function ProductivityChart({ days, average }: { days: ProductivityDay[]; average: number }) {
  const hoverBox = useKeyboardBox();
  const { ref, width } = useChartWidth();
  return (
    <div className="productivity-chart-container" {...hoverBox.handlers}>
      <div ref={ref} className="recharts-responsive-container" style={{ width: '100%', height: HEIGHT }}>
        {width > 0 && (
          <ComposedChart
            accessibilityLayer
            aria-label={`Productivity by day, average ${average}%; the arrow keys step through the days`}
            width={width}
            height={HEIGHT}
            style={{ width: '100%', height: '100%', maxWidth: width, maxHeight: HEIGHT }}
            data={days}
            margin={{ top: 10, right: 10, left: 5, bottom: 35 }}
          >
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
              tick={AxisTick}
              axisLine={{ stroke: '#64748b' }}
              tickLine={{ stroke: '#64748b' }}
            />
            <YAxis
              domain={[0, 100]}
              allowDataOverflow
              tickFormatter={(v: number) => `${v}%`}
              // Its five labels always fit: shown as they are, not measured to thin them out.
              interval={0}
              width={40}
              tick={AxisTick}
              axisLine={{ stroke: '#64748b' }}
              tickLine={{ stroke: '#64748b' }}
            />
            <Tooltip key={hoverBox.tooltip.key} active={hoverBox.tooltip.active} content={<ProductivityHoverBox />} />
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
        )}
      </div>
    </div>
  );
}
