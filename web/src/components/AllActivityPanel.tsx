// All Activity: every loaded activity, searchable and paged, with the category editor. Of a page, only the rows in
// view of the table (and a margin) are drawn.
import { memo, useRef, useState } from 'react';
import type { Activity, Overrides } from '../types';
import { activityCategory, CATEGORY_CHOICES } from '../logic/categories';
import type { ShownPage } from '../hooks/useActivityPage';
import { ACTIVITY_LIMIT } from '../logic/activityBook';
import { activitySeconds } from '../logic/aggregates';
import { formatDuration, parseInstant } from '../logic/time';
import { ChevronGlyph, DoubleChevronGlyph } from './glyphs';
import { useRowWindow } from './rowWindow';

export interface AllActivityPanelProps {
  /** The rows of the page in view, with its counts. */
  shown: ShownPage;
  overrides: Overrides;
  search: string;
  page: number;
  setSearch: (text: string) => void;
  setPage: (page: number) => void;
  setCategoryOverride: (appName: string, category: string) => void;
}

/** One formatter for every row: making one per row costs more than the row itself. */
const TIME_FORMAT = new Intl.DateTimeFormat([], { hour: '2-digit', minute: '2-digit' });

function localTime(timestamp: string): string {
  const t = parseInstant(timestamp);
  return Number.isNaN(t) ? '' : TIME_FORMAT.format(new Date(t));
}

interface MenuProps {
  appName: string;
  category: string;
  color: string;
  onChoose: (appName: string, category: string) => void;
}

/** Keys that step a closed menu's value in place (the arrows, paging, and typing a name's first letters). */
function stepsInPlace(e: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  if (e.altKey || e.ctrlKey || e.metaKey) return false;
  return /^(Arrow(Up|Down|Left|Right)|Home|End|Page(Up|Down))$/.test(e.key) || (e.key.length === 1 && e.key !== ' ');
}

/**
 * A row's category menu. It saves once, when the user has chosen: a pick from its open list (by pointer or keys),
 * Enter, or leaving the menu. Keys that step its value while it is closed (the arrows, typing) only show the next
 * choice, which Escape drops again; otherwise each step would be saved as an edit of its own.
 */
function CategoryMenu({ appName, category, color, onChoose }: MenuProps) {
  const [held, setHeld] = useState<string | null>(null);
  const stepping = useRef(false);
  const save = (choice: string) => {
    setHeld(null);
    if (choice !== category) onChoose(appName, choice);
  };
  const options = CATEGORY_CHOICES.includes(category) ? CATEGORY_CHOICES : [category, ...CATEGORY_CHOICES];
  return (
    <select
      className="category-dropdown"
      aria-label={`Category of ${appName}`}
      style={{ borderColor: color }}
      value={held ?? category}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && held !== null) save(held);
        else if (e.key === 'Escape') setHeld(null);
        stepping.current = stepsInPlace(e);
      }}
      onMouseDown={() => (stepping.current = false)}
      onChange={(e) => {
        if (stepping.current) setHeld(e.target.value);
        else save(e.target.value);
        stepping.current = false;
      }}
      onBlur={() => held !== null && save(held)}
    >
      {options.map((name) => (
        <option key={name} value={name}>
          {name}
        </option>
      ))}
    </select>
  );
}

interface RowProps {
  a: Activity;
  category: string;
  color: string;
  setCategoryOverride: (appName: string, category: string) => void;
}

/** Redrawn only when its activity or its category changes. */
const ActivityRow = memo(function ActivityRow({ a, category, color, setCategoryOverride }: RowProps) {
  return (
    <div className="activity-table-row">
      <span className="col-time">{localTime(a.timestamp)}</span>
      <span className="col-app">
        <span className="app-with-indicator">
          <span className="activity-indicator" style={{ background: color }} />
          <span className="app-name-text">{a.app_name}</span>
        </span>
      </span>
      <span className="col-window" title={a.window_title ?? ''}>
        {a.window_title ? a.window_title : '—'}
      </span>
      <span className="col-duration">{formatDuration(activitySeconds(a))}</span>
      <span className="col-category">
        <CategoryMenu appName={a.app_name} category={category} color={color} onChoose={setCategoryOverride} />
      </span>
    </div>
  );
});

export function AllActivityPanel(props: AllActivityPanelProps) {
  const { shown, overrides, search, page } = props;
  const { info, rows } = shown;
  const win = useRowWindow(rows.length, 45);
  const footer = useRef<HTMLDivElement>(null);

  return (
    <div className="card all-activity-view">
      <div className="all-activity-header">
        <h2>ALL ACTIVITY</h2>
        <input
          className="all-activity-search"
          type="text"
          placeholder="Search activities..."
          aria-label="Search activities"
          value={search}
          onChange={(e) => {
            props.setSearch(e.target.value);
            props.setPage(0);
          }}
        />
        {/* The rows hold a menu each: a keyboard user gets past them to the page buttons in one key. */}
        <button type="button" className="skip-link" onClick={() => footer.current?.focus()}>
          Skip to page buttons
        </button>
      </div>
      <div className="all-activity-table">
        <div className="activity-table-header">
          <span className="col-time">Time</span>
          <span className="col-app">App</span>
          <span className="col-window">Window Title</span>
          <span className="col-duration">Duration</span>
          <span className="col-category">Category</span>
        </div>
        <div className="activity-table-body" onScroll={win.onScroll}>
          <div className="row-spacer" style={{ height: win.before }} />
          <div ref={win.rowsRef}>
            {rows.slice(win.start, win.end).map((a, i) => {
              const category = activityCategory(a, overrides);
              return (
                <ActivityRow
                  key={a.id ?? `row${page}-${win.start + i}`}
                  a={a}
                  category={category.name}
                  color={category.color}
                  setCategoryOverride={props.setCategoryOverride}
                />
              );
            })}
          </div>
          <div className="row-spacer" style={{ height: win.after }} />
        </div>
        <div className="activity-table-footer" ref={footer} tabIndex={-1} role="group" aria-labelledby="activity-pages-info">
          <span className="pagination-info" id="activity-pages-info">
            Showing {info.first}-{info.last} of {info.count} activities
            {shown.newestOnly ? ` (the newest ${ACTIVITY_LIMIT.toLocaleString('en-US')} only)` : ''}
          </span>
          <div className="pagination-controls">
            <button className="pagination-btn" aria-label="First page" disabled={!info.canBack} onClick={() => props.setPage(0)}>
              <DoubleChevronGlyph back />
            </button>
            <button className="pagination-btn" aria-label="Previous page" disabled={!info.canBack} onClick={() => props.setPage(Math.max(0, page - 1))}>
              <ChevronGlyph back />
            </button>
            <span className="pagination-current">
              Page {info.current} of {info.pagesShown}
            </span>
            <button
              className="pagination-btn"
              aria-label="Next page"
              disabled={!info.canForward}
              onClick={() => props.setPage(Math.min(info.lastPage, page + 1))}
            >
              <ChevronGlyph />
            </button>
            <button className="pagination-btn" aria-label="Last page" disabled={!info.canForward} onClick={() => props.setPage(info.lastPage)}>
              <DoubleChevronGlyph />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
