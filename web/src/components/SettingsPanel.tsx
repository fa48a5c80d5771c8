// Settings: start at login, work hours, idle threshold and automatic AI analysis.
import { useEffect, useRef, useState } from 'react';
import { hourFromTimeInput, idleMinutes, twoDigitHour } from '../logic/sidebar';
import { useLatest } from '../hooks/reply';
import { InfoIcon, type TooltipApi } from './tooltip';

export interface SettingsPanelProps {
  autostartEnabled: boolean;
  workStartHour: number;
  workEndHour: number;
  idleThresholdSeconds: number;
  aiProcessingEnabled: boolean;
  settingsManaged: boolean;
  userRole: string;
  setAutostart: (enabled: boolean) => void;
  setWorkStartHour: (hour: number) => void;
  setWorkEndHour: (hour: number) => void;
  /** Settles once the threshold is set, or refused. */
  changeIdleThreshold: (minutes: number) => Promise<void>;
  toggleAiProcessing: () => void;
  api: TooltipApi;
}

function Toggle({ checked, disabled, onChange, label }: { checked: boolean; disabled?: boolean; onChange: (v: boolean) => void; label: string }) {
  return (
    <label className={disabled ? 'toggle-switch disabled' : 'toggle-switch'}>
      <input type="checkbox" aria-label={label} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span className="toggle-slider" />
    </label>
  );
}

/**
 * The idle threshold's row. The slider and its label follow a drag or the keys at once; the threshold is set when the
 * value is let go (the slider's change event: the pointer released, or a key pressed), not at every step of a drag,
 * each of which would be stored and sent to the cloud.
 */
function IdleThreshold({ minutes, managed, api, change }: { minutes: number; managed: boolean; api: TooltipApi; change: (m: number) => Promise<void> }) {
  const [moving, setMoving] = useState<number | null>(null);
  const slider = useRef<HTMLInputElement>(null);
  const latest = useLatest({ minutes, change });
  useEffect(() => {
    const el = slider.current!;
    const letGo = () => {
      const chosen = Number(el.value);
      const { minutes: held, change: set } = latest.current;
      if (chosen === held) setMoving(null);
      // Shown where it was let go until the threshold is set, or back where it was when refused.
      else void set(chosen).finally(() => setMoving(null));
    };
    el.addEventListener('change', letGo);
    return () => el.removeEventListener('change', letGo);
  }, [latest]);
  const shown = moving ?? minutes;
  return (
    <div className="setting-row setting-row-column">
      <label>
        Idle threshold: {shown} min
        <InfoIcon api={api} text="Time without keyboard/mouse input before marking as idle. Lower = stricter activity tracking" />
      </label>
      <input
        ref={slider}
        type="range"
        aria-label="Idle threshold"
        min={1}
        max={30}
        step={1}
        value={shown}
        disabled={managed}
        className={managed ? 'disabled' : undefined}
        onChange={(e) => setMoving(Number(e.target.value))}
      />
    </div>
  );
}

export function SettingsPanel(p: SettingsPanelProps) {
  const managed = p.settingsManaged;
  const minutes = idleMinutes(p.idleThresholdSeconds);
  const hourInput = (value: number, set: (h: number) => void, label: string) => (
    <input
      type="time"
      aria-label={label}
      className={managed ? 'disabled' : undefined}
      disabled={managed}
      value={twoDigitHour(value)}
      onChange={(e) => {
        const hour = hourFromTimeInput(e.target.value);
        if (hour !== null) set(hour);
      }}
    />
  );
  return (
    <div className="card all-activity-view">
      <div className="all-activity-header">
        <h2>⚙️ SETTINGS</h2>
      </div>
      <div className="settings-content">
        {managed && (
          <div className="managed-notice">
            <span className="managed-icon">🔒</span>
            <div className="managed-text">
              <strong>Managed by your organization</strong>
              <span>Settings are controlled by your admin. Contact them to request changes.</span>
            </div>
          </div>
        )}
        <h3 className="settings-heading">General Settings</h3>
        <div className="setting-row">
          <label>Auto start on login</label>
          <Toggle label="Auto start on login" checked={p.autostartEnabled} disabled={managed} onChange={p.setAutostart} />
        </div>
        <div className="setting-row">
          <label>Work hours</label>
          <div className="work-hours-inputs">
            {hourInput(p.workStartHour, p.setWorkStartHour, 'Start of work')}
            <span>to</span>
            {hourInput(p.workEndHour, p.setWorkEndHour, 'End of work')}
          </div>
        </div>
        <IdleThreshold minutes={minutes} managed={managed} api={p.api} change={p.changeIdleThreshold} />
        <div className="setting-row">
          <label>Automatic AI Analysis</label>
          <Toggle label="Automatic AI Analysis" checked={p.aiProcessingEnabled} onChange={() => p.toggleAiProcessing()} />
        </div>
        <p className="help-text">When enabled, analyzes pending screenshots every 10 minutes automatically</p>
        {p.userRole === 'admin' && <p className="admin-note">As an admin, you can override settings locally.</p>}
      </div>
    </div>
  );
}
