// The header: date navigation, view and panel buttons, tracking badge, account area and settings.
import { memo } from 'react';
import type { ConfigInfo, Panel, TrackingHealth, ViewMode } from '../types';
import { formatHeaderDate, sameLocalDate } from '../logic/time';
import { storeNotice, trackingStalled } from '../logic/tracking';
import { ChevronGlyph, GearGlyph, LogoutGlyph, SyncGlyph } from './glyphs';

export interface HeaderProps {
  viewMode: ViewMode;
  currentDate: Date;
  /** The local date now ("YYYY-MM-DD"): the Today button follows midnight though nothing else changed. */
  today: string;
  activePanel: Panel;
  configInfo: ConfigInfo | null;
  isDemoMode: boolean;
  trackingHealth: TrackingHealth | null;
  isLoggedIn: boolean;
  userEmail: string;
  headerStatus: string;
  showMiniLogin: boolean;
  savedEmail: string;
  onPrev: () => void;
  onNext: () => void;
  onToggleAllActivity: () => void;
  onScreenshots: () => void;
  onAiAnalysis: () => void;
  onToday: () => void;
  onDay: () => void;
  onWeek: () => void;
  onSync: () => void;
  onLogout: () => void;
  onOpenMiniLogin: () => void;
  onCancelMiniLogin: () => void;
  /** Opens the step that installs the desktop's extension. */
  onOfferExtension: () => void;
  onMiniLogin: () => void;
  onToggleSettings: () => void;
}

function LockedButton(props: { label: string; locked: boolean; disabled: boolean; active: boolean; panel: string; onClick: () => void }) {
  return (
    <button
      className={[props.active && 'active', props.locked && 'locked'].filter(Boolean).join(' ') || undefined}
      data-panel={props.panel}
      aria-pressed={props.active}
      disabled={props.disabled}
      style={props.locked ? { opacity: 0.7 } : undefined}
      onClick={props.onClick}
    >
      {props.label}
      {props.locked && <span aria-label="locked"> 🔒</span>}
    </button>
  );
}

function HeaderView(p: HeaderProps) {
  const features = p.configInfo?.features;
  const screenshotsLocked = features?.screenshots_enabled === false || p.isDemoMode;
  const aiLocked = features?.ai_analysis_enabled === false || p.isDemoMode;
  const isToday = sameLocalDate(p.currentDate, new Date());

  return (
    <header className="app-header">
      <div className="header-left">
        <button className="nav-btn" aria-label="Previous" onClick={p.onPrev}>
          <ChevronGlyph back />
        </button>
        <h1 className="current-date" aria-live="polite">
          {formatHeaderDate(p.currentDate, p.viewMode)}
        </h1>
        <button className="nav-btn" aria-label="Next" onClick={p.onNext}>
          <ChevronGlyph />
        </button>
      </div>
      <div className="header-right">
        <div className="view-toggle">
          <button
            className={p.activePanel === 'allActivity' ? 'active' : undefined}
            data-panel="allActivity"
            aria-pressed={p.activePanel === 'allActivity'}
            onClick={p.onToggleAllActivity}
          >
            All Activity
          </button>
          <div className="view-toggle-divider" aria-hidden="true" />
          <LockedButton
            label="View Screenshots"
            locked={screenshotsLocked}
            disabled={p.isDemoMode}
            active={p.activePanel === 'screenshots'}
            panel="screenshots"
            onClick={() => {
              if (screenshotsLocked) {
                alert('📸 Screenshots are disabled in demo mode.\n\nLogin to view screenshots.');
                return;
              }
              p.onScreenshots();
            }}
          />
          <LockedButton
            label="AI Analysis"
            locked={aiLocked}
            disabled={p.isDemoMode}
            active={p.activePanel === 'aiContexts'}
            panel="aiContexts"
            onClick={() => {
              if (aiLocked) {
                alert('🤖 AI Analysis is disabled in demo mode.\n\nLogin with your account to enable AI-powered insights.');
                return;
              }
              p.onAiAnalysis();
            }}
          />
          <div className="view-toggle-divider" aria-hidden="true" />
          <button className={p.viewMode === 'day' && isToday ? 'active' : undefined} aria-pressed={p.viewMode === 'day' && isToday} onClick={p.onToday}>
            Today
          </button>
          <button className={p.viewMode === 'day' && !isToday ? 'active' : undefined} aria-pressed={p.viewMode === 'day' && !isToday} onClick={p.onDay}>
            Day
          </button>
          <button className={p.viewMode === 'week' ? 'active' : undefined} aria-pressed={p.viewMode === 'week'} onClick={p.onWeek}>
            Week
          </button>
        </div>
        {trackingStalled(p.trackingHealth) && (
          <span className="tracking-issue-badge">⚠️ Tracking Issue</span>
        )}
        {storeNotice(p.trackingHealth) && (
          <span className="tracking-issue-badge store-issue-badge" role="status" title={p.trackingHealth?.store_error}>
            {storeNotice(p.trackingHealth)}
          </span>
        )}
        {p.trackingHealth?.missing_sources?.map((missing) => (
          <span key={missing} className="tracking-issue-badge tracking-source-notice" title={missing}>
            ⚠️ Not measured: {missing}
            {p.trackingHealth?.extension_offered && (
              <button className="tracking-source-action" onClick={p.onOfferExtension}>
                Install the GNOME Shell extension
              </button>
            )}
          </span>
        ))}
        <div className="header-account">
          {p.isLoggedIn ? (
            <div className="account-info-header">
              <span className="account-email-header" title={p.userEmail}>
                {p.userEmail}
              </span>
              <button className="sync-btn-header" title="Sync" aria-label="Sync" onClick={p.onSync}>
                {p.headerStatus || <SyncGlyph />}
              </button>
              <button className="logout-btn-header" title="Logout" aria-label="Logout" onClick={p.onLogout}>
                <LogoutGlyph />
              </button>
            </div>
          ) : p.showMiniLogin ? (
            <div className="mini-login-header">
              <input
                id="mini-login-email"
                className="login-input-header"
                type="email"
                placeholder="Email"
                aria-label="Email"
                autoFocus
                defaultValue={p.savedEmail}
              />
              <input id="mini-login-password" className="login-input-header" type="password" placeholder="Password" aria-label="Password" />
              <button className="login-btn-header" onClick={p.onMiniLogin}>
                Login
              </button>
              <button className="cancel-btn-header" onClick={p.onCancelMiniLogin}>
                Cancel
              </button>
              {p.headerStatus && <span className="status-header">{p.headerStatus}</span>}
            </div>
          ) : (
            <button className="login-cta-header" onClick={p.onOpenMiniLogin}>
              Login
            </button>
          )}
        </div>
        <button
          className="settings-btn-header"
          title="Settings"
          aria-label="Settings"
          aria-pressed={p.activePanel === 'settings'}
          data-panel="settings"
          style={{ marginLeft: 8 }}
          onClick={p.onToggleSettings}
        >
          <GearGlyph />
        </button>
      </div>
    </header>
  );
}

// Drawn again only when one of its props changes (the page gives it the same handlers on every render).
export const Header = memo(HeaderView);
