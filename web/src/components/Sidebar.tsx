// The side column: work hours and switches, scores, time breakdown and the version line.
import { type CSSProperties, memo, type ReactNode } from 'react';
import { invoke } from '../bridge';
import type { ConfigInfo } from '../types';
import type { DayAggregates } from '../logic/aggregates';
import { breakdownRows, scores, versionText, workDayPercent } from '../logic/sidebar';
import { formatDuration } from '../logic/time';
import { InfoIcon, type TooltipApi } from './tooltip';

export interface SidebarProps {
  agg: DayAggregates;
  workStartHour: number;
  workEndHour: number;
  isTracking: boolean;
  screenshotsEnabled: boolean;
  /** What keeps screenshots from being taken although they are switched on, as the health answer says it. */
  screenshotsMissing?: string;
  screenRecordingPermission: boolean | null;
  isDemoMode: boolean;
  configInfo: ConfigInfo | null;
  startTracking: () => void;
  stopTracking: () => void;
  toggleScreenshots: () => void;
  api: TooltipApi;
}

function ScoreItem({ kind, name, pct, seconds }: { kind: string; name: string; pct: number; seconds: number }) {
  return (
    <div className="score-item">
      <div className={`score-ring ${kind}`} style={{ '--pct': pct } as CSSProperties}>
        {pct}%
      </div>
      <div className="score-label">
        <strong>{name}</strong>
        <span>{formatDuration(seconds)}</span>
      </div>
    </div>
  );
}

function WorkHoursCard(props: SidebarProps) {
  const { agg, configInfo, isDemoMode, screenshotsEnabled, api } = props;
  const configOff = configInfo?.features?.screenshots_enabled === false;
  const locked = configOff || isDemoMode;
  const hours = props.workEndHour - props.workStartHour;

  const onScreenshotClick = () => {
    if (locked) {
      alert(
        '📸 Screenshots are disabled in demo mode.\n\nLogin with your account to enable screenshot capture and AI analysis.',
      );
      return;
    }
    props.toggleScreenshots();
  };

  const openScreenRecordingSettings = () => {
    invoke('open_system_settings', { panel: 'screen_recording' }).catch((e) => console.error('Failed to open settings:', e));
  };

  return (
    <div className="card sidebar-card">
      <h2>
        WORK HOURS
        <InfoIcon api={api} text="Your typical working schedule. Used for productivity calculations" />
      </h2>
      <div className="work-hours">
        <div className="work-stats">
          <div>
            <span className="label">Total Work</span>
            <div className="big-number">{formatDuration(agg.activeSeconds)}</div>
          </div>
          <div className="work-stats-right">
            <span className="label">Percent of work day</span>
            <div className="percentage">{workDayPercent(agg.activeSeconds, props.workStartHour, props.workEndHour)}%</div>
            <span className="of-total">of {hours}h 0m</span>
          </div>
        </div>
        <div className="tracking-info">
          <div className="tracking-row">
            <span>Tracking:</span>
            <span className={props.isTracking ? 'on' : undefined}>{props.isTracking ? 'On' : 'Off'}</span>
          </div>
          <div className="tracking-row">
            <span>Screenshots:</span>
            {configOff ? (
              <span className="demo-disabled">Demo</span>
            ) : screenshotsEnabled && props.screenshotsMissing ? (
              <span className="screenshots-missing" title={props.screenshotsMissing}>
                ⚠️ Not measured
              </span>
            ) : (
              <span className={screenshotsEnabled ? 'on' : undefined}>{screenshotsEnabled ? 'On' : 'Off'}</span>
            )}
          </div>
        </div>
        <div>
          {props.isTracking ? (
            <button className="tracking-btn stop" onClick={props.stopTracking}>
              Disable Tracking
            </button>
          ) : (
            <button className="tracking-btn start" onClick={props.startTracking}>
              Enable Tracking
            </button>
          )}
          <button
            className={`tracking-btn ${locked ? 'disabled' : screenshotsEnabled ? 'stop' : 'start'}`}
            style={{ marginTop: 8, cursor: locked ? 'not-allowed' : 'pointer' }}
            disabled={isDemoMode}
            onClick={onScreenshotClick}
          >
            {isDemoMode ? '🔒 Demo Mode' : screenshotsEnabled ? 'Disable Screenshots' : 'Enable Screenshots'}
          </button>
          {!screenshotsEnabled && !isDemoMode && !configOff && props.screenRecordingPermission === false && (
            <div className="permission-hint">
              ⚠️ <strong>Screen Recording permission required</strong>
              <br />
              Enable it in System Settings → Privacy &amp; Security → Screen Recording → Zarno
              <br />
              <button className="permission-hint-btn" onClick={openScreenRecordingSettings}>
                Open Screen Recording Settings
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

function ScoresCard({ agg, api }: Pick<SidebarProps, 'agg' | 'api'>) {
  const s = scores(agg.activeSeconds, agg.idleSeconds, agg.meetingSeconds, agg.focusSeconds);
  return (
    <div className="card sidebar-card">
      <h2>
        SCORES
        <InfoIcon api={api} text="Focus: deep work (Code/Design/Docs) | Meetings: video calls | Idle: inactive periods" />
      </h2>
      <div className="scores">
        <ScoreItem kind="focus" name="Focus" pct={s.focus} seconds={agg.focusSeconds} />
        <ScoreItem kind="meetings" name="Meetings" pct={s.meetings} seconds={agg.meetingSeconds} />
        <ScoreItem kind="breaks" name="Idle" pct={s.idle} seconds={agg.idleSeconds} />
      </div>
    </div>
  );
}

function BreakdownCard({ agg, api }: Pick<SidebarProps, 'agg' | 'api'>) {
  const breakdown = breakdownRows(agg.categoryBreakdown);
  return (
    <div className="card sidebar-card">
      <h2>
        TIME BREAKDOWN
        <InfoIcon api={api} text="How you spent your time across different activity categories" />
      </h2>
      <div className="time-breakdown">
        {breakdown.map((c) => (
          <div className="breakdown-item" key={c.category}>
            <span className="breakdown-pct">{Math.round(c.percentage)}%</span>
            <span className="breakdown-name">{c.category}</span>
            <div className="breakdown-bar">
              <div className="breakdown-fill" style={{ width: `${c.percentage}%`, backgroundColor: c.color }} />
            </div>
            <span className="breakdown-time">{formatDuration(c.total_seconds)}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

function VersionLine({ configInfo }: Pick<SidebarProps, 'configInfo'>) {
  return (
    <div className="version-line">
      {versionText(configInfo)}
      {configInfo?.is_demo_mode === true && <span className="version-demo">DEMO</span>}
    </div>
  );
}

// Drawn again only when the day's figures change, not on every redraw of the page around them.
const ScoresMemo = memo(ScoresCard);
const BreakdownMemo = memo(BreakdownCard);
const WorkHoursMemo = memo(WorkHoursCard);

export function Sidebar(props: SidebarProps) {
  return (
    <aside className="sidebar" aria-label="Work summary">
      <WorkHoursMemo {...props} />
      <ScoresMemo agg={props.agg} api={props.api} />
      <BreakdownMemo agg={props.agg} api={props.api} />
      <VersionLine configInfo={props.configInfo} />
    </aside>
  );
}

/** The side column's cards one by one, each in the column, for laying them out ahead a card at a time. */
export function sidebarCards(props: SidebarProps): ReactNode[] {
  return [
    <WorkHoursCard {...props} />,
    <ScoresCard agg={props.agg} api={props.api} />,
    <>
      <BreakdownCard agg={props.agg} api={props.api} />
      <VersionLine configInfo={props.configInfo} />
    </>,
  ].map((card) => <aside className="sidebar">{card}</aside>);
}
