// The page's single floating tooltip and the helpers that open it.
import { useLayoutEffect, useRef, useState } from 'react';
import type { TooltipState } from '../types';
import { categoryText } from '../logic/contrast';
import { formatDuration } from '../logic/time';

export const HIDDEN_TOOLTIP: TooltipState = { visible: false, x: 0, y: 0, category: '', color: '', duration: '' };

export type SetTooltip = (t: TooltipState) => void;

/** A pointer or focus event: the element it is about. */
export interface Anchored {
  currentTarget: Element;
}

export interface TooltipApi {
  setTooltip: SetTooltip;
  showInfoTooltip: (e: Anchored, text: string) => void;
  hideTooltip: () => void;
}

/**
 * The handlers that open a tooltip while the pointer is over an element or while it has the
 * keyboard focus, and close it when either leaves; the element joins the tab order.
 */
export function tipTriggers(show: (e: Anchored) => void, hide: () => void) {
  return { tabIndex: 0, onMouseEnter: show, onMouseLeave: hide, onFocus: show, onBlur: hide };
}

/** The horizontal centre of an element and a point `gap` px above its top edge. */
export function anchorAbove(el: Element, gap = 8): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top - gap };
}

interface WeekDayPayload {
  total: number;
  focus: number;
  meetings: number;
  categories: { category: string; color: string; seconds: number }[];
}

function WeekDayContent({ tooltip }: { tooltip: TooltipState }) {
  let data: WeekDayPayload | null = null;
  try {
    const parsed = JSON.parse(tooltip.duration) as WeekDayPayload;
    if (parsed && typeof parsed === 'object') data = parsed;
  } catch {
    data = null;
  }
  if (!data) {
    return (
      <>
        <span className="tooltip-category">{tooltip.category}</span>
        <span className="tooltip-duration">{tooltip.duration}</span>
      </>
    );
  }
  const row = (label: string, seconds: number) => (
    <div className="tooltip-row">
      <span className="tooltip-row-label">{label}</span>
      <span className="tooltip-row-value">{formatDuration(seconds)}</span>
    </div>
  );
  return (
    <div className="tooltip-stack">
      <div className="tooltip-title">{tooltip.category}</div>
      {row('Total:', data.total)}
      {row('Focus:', data.focus)}
      {row('Meetings:', data.meetings)}
      {Array.isArray(data.categories) && data.categories.length > 0 && (
        <>
          <div className="tooltip-divider" />
          {data.categories.map((c) => (
            <div className="tooltip-row" key={c.category}>
              <span className="tooltip-row-label">
                <span className="tooltip-small-dot" style={{ background: c.color }} />
                {c.category}:
              </span>
              <span className="tooltip-row-value">{formatDuration(c.seconds)}</span>
            </div>
          ))}
        </>
      )}
    </div>
  );
}

function Content({ tooltip }: { tooltip: TooltipState }) {
  switch (tooltip.type) {
    case 'focus':
      return (
        <>
          <div className="tooltip-focus-header">
            <span className="tooltip-focus-score">{tooltip.score}%</span>
            <span className="tooltip-focus-label">Focus Score</span>
          </div>
          <div className="tooltip-focus-desc">% of time with active keyboard/mouse input</div>
          <div className="tooltip-focus-scale">
            <span className="high">80%+ High</span>
            <span className="medium">50-79% Medium</span>
            <span className="low">&lt;50% Low</span>
          </div>
        </>
      );
    case 'focus-info':
      return (
        <>
          <div className="tooltip-focus-header">
            <span className="tooltip-focus-label">How Focus Score Works</span>
          </div>
          <div className="tooltip-focus-formula">
            <code>(Active Time ÷ Total Time) × 100</code>
          </div>
          <div className="tooltip-focus-desc">
            <strong>Active Time:</strong> Seconds with keyboard/mouse input
            <br />
            <strong>Total Time:</strong> Total seconds window was open
            <br />
            <br />
            Idle threshold: 5 minutes (configurable)
          </div>
          <div className="tooltip-focus-scale">
            <span className="high">80%+ Highly focused</span>
            <span className="medium">50-79% Moderate</span>
            <span className="low">&lt;50% Low</span>
          </div>
        </>
      );
    case 'peak-hours': {
      const bar = tooltip.duration.indexOf('|');
      const active = (bar < 0 ? tooltip.duration : tooltip.duration.slice(0, bar)).trim();
      const idle = (bar < 0 ? '' : tooltip.duration.slice(bar + 1)).trim();
      return (
        <div className="tooltip-stack">
          <div className="tooltip-title">{tooltip.category}</div>
          <div className="tooltip-row-start">
            <span className="tooltip-small-dot" style={{ background: '#06b6d4' }} />
            <span>Active: {active}</span>
          </div>
          <div className="tooltip-row-start">
            <span className="tooltip-small-dot" style={{ background: '#fcd34d' }} />
            <span>Idle: {idle}</span>
          </div>
        </div>
      );
    }
    case 'week-day':
      return <WeekDayContent tooltip={tooltip} />;
    case 'top-app':
      return (
        <div className="tooltip-stack">
          <div className="tooltip-title" style={{ color: categoryText(tooltip.color) }}>
            {tooltip.category}
          </div>
          <div className="tooltip-duration">{tooltip.duration}</div>
          {tooltip.titles && tooltip.titles.length > 0 && (
            <>
              <div className="tooltip-divider" />
              <div className="tooltip-subtitle">Recent windows:</div>
              {tooltip.titles.map((t, i) => (
                <div className="tooltip-window" key={`${i}-${t}`}>
                  • {t}
                </div>
              ))}
            </>
          )}
        </div>
      );
    case 'info':
      return <div className="tooltip-info">{tooltip.infoText}</div>;
    default:
      return (
        <>
          <span className="tooltip-dot" style={{ background: tooltip.color, color: tooltip.color }} />
          <span className="tooltip-category">{tooltip.category}</span>
          <span className="tooltip-duration">{tooltip.duration}</span>
        </>
      );
  }
}

/** Space kept between the tooltip and the window's edges. */
const EDGE_MARGIN = 8;

/**
 * The shift that keeps a box of `size` drawn with its bottom centre at `anchor` inside the window:
 * moved sideways off an edge, and below the anchor when there is no room above it.
 */
export function tooltipShift(
  anchor: { x: number; y: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): { dx: number; dy: number } {
  const left = anchor.x - size.width / 2;
  const right = left + size.width;
  let dx = 0;
  if (right > view.width - EDGE_MARGIN) dx = view.width - EDGE_MARGIN - right;
  if (left + dx < EDGE_MARGIN) dx = EDGE_MARGIN - left;
  const top = anchor.y - size.height;
  let dy = 0;
  if (top < EDGE_MARGIN) dy = Math.min(EDGE_MARGIN - top, view.height - EDGE_MARGIN - anchor.y);
  return { dx, dy: Math.max(dy, 0) };
}

export function Tooltip({ tooltip }: { tooltip: TooltipState }) {
  const focusKind = tooltip.type === 'focus' || tooltip.type === 'focus-info';
  const box = useRef<HTMLDivElement>(null);
  const [shift, setShift] = useState({ dx: 0, dy: 0 });
  // Measured before the browser paints, so an edge-crossing tooltip is never shown.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const next = tooltipShift(
      { x: tooltip.x, y: tooltip.y },
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setShift((s) => (s.dx === next.dx && s.dy === next.dy ? s : next));
  }, [tooltip]);
  return (
    <div
      ref={box}
      className={focusKind ? 'custom-tooltip focus-tooltip' : 'custom-tooltip'}
      style={{ left: tooltip.x, top: tooltip.y, marginLeft: shift.dx, marginTop: shift.dy }}
      role="tooltip"
      id="page-tooltip"
    >
      <Content tooltip={tooltip} />
    </div>
  );
}

/** The letter "i" of the info marks, drawn by the page so that it needs no system font. */
export function InfoGlyph({ circled = false }: { circled?: boolean }) {
  return (
    <svg className={circled ? 'info-glyph circled' : 'info-glyph'} viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      {circled && <circle cx="8" cy="8" r="7" fill="none" stroke="currentColor" strokeWidth="1.4" />}
      <circle cx="8" cy="4.6" r="1.15" fill="currentColor" />
      <rect x="7" y="6.7" width="2" height="5.6" rx="0.8" fill="currentColor" />
    </svg>
  );
}

export function InfoIcon({ text, api }: { text: string; api: TooltipApi }) {
  return (
    <button
      type="button"
      className="info-icon"
      aria-label={text}
      {...tipTriggers((e) => api.showInfoTooltip(e, text), api.hideTooltip)}
    >
      <InfoGlyph />
    </button>
  );
}
