// The page's root: all page state, the start-up sequence, the timers and the handlers.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { invoke, listen } from './bridge';
import type {
  Activity, AiContextItem, ConfigInfo, Overrides, Panel, ScreenshotListItem, ScreenshotStatsInfo, TooltipState,
  TrackingHealth, ViewMode,
} from './types';
import { computeDayAggregates, computeWeekDays } from './logic/aggregates';
import { chartSource } from './logic/charts';
import { cleanupDue, cloudSettingsEffect, loginErrorMessage, parseCloudSettings } from './logic/account';
import { filterContexts, screenshotsOfDay } from './logic/panels';
import { thresholdSeconds } from './logic/sidebar';
import { formatHeaderDate, parseInstant, shiftDays, weekStart } from './logic/time';
import { selectViewActivities } from './logic/view';
import { AiResultsPanel } from './components/AiResultsPanel';
import { AllActivityPanel } from './components/AllActivityPanel';
import { DayDashboard } from './components/DayDashboard';
import { Header } from './components/Header';
import { LoginForm } from './components/LoginForm';
import { PermissionsWizard } from './components/PermissionsWizard';
import { FullSizeView, ScreenshotsPanel } from './components/ScreenshotsPanel';
import { SettingsPanel } from './components/SettingsPanel';
import { Sidebar } from './components/Sidebar';
import { HIDDEN_TOOLTIP, Tooltip, type TooltipApi } from './components/tooltip';
import { WeekView } from './components/WeekView';

export const OVERRIDES_KEY = 'categoryOverrides';
export const LAST_CLEANUP_KEY = 'lastCleanup';

const ACTIVITY_LIMIT = 10000;
const REFRESH_MS = 30_000;
const CLEANUP_CHECK_MS = 60 * 60_000;
const CLOUD_SETTINGS_MS = 2 * 60_000;
const AUTO_START_DELAY_MS = 500;

/** Object replies arrive as JSON text; anything else is taken as it is. */
function parseReply<T>(reply: unknown): T {
  return (typeof reply === 'string' ? JSON.parse(reply) : reply) as T;
}

function loadOverrides(): Overrides {
  try {
    const text = localStorage.getItem(OVERRIDES_KEY);
    if (text === null) return {};
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === 'string')) as Overrides;
    }
    throw new Error('not an object');
  } catch (e) {
    console.error('Failed to load category overrides:', e);
    return {};
  }
}

const localTimeText = (ms: number) => new Date(ms).toLocaleString();

export default function App() {
  const [allActivities, setAllActivities] = useState<Activity[]>([]);
  const [isTracking, setIsTracking] = useState(false);
  const [screenshotsEnabled, setScreenshotsEnabled] = useState(false);
  const [aiProcessingEnabled, setAiProcessingEnabled] = useState(false);
  const [trackingHealth, setTrackingHealth] = useState<TrackingHealth | null>(null);
  const [configInfo, setConfigInfo] = useState<ConfigInfo | null>(null);
  const [screenRecordingPermission, setScreenRecordingPermission] = useState<boolean | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>('day');
  const [activePanel, setActivePanel] = useState<Panel>(null);
  const [currentDate, setCurrentDate] = useState(() => new Date());
  const [dayScreenshots, setDayScreenshots] = useState<ScreenshotListItem[]>([]);
  const [deletedScreenshotCount, setDeletedScreenshotCount] = useState(0);
  const [fullSizeScreenshot, setFullSizeScreenshot] = useState<{ imageData: string; screenshot: ScreenshotListItem } | null>(null);
  const [aiTestMessage, setAiTestMessage] = useState('');
  const [aiResults, setAiResults] = useState<AiContextItem[]>([]);
  const [aiResultsTotal, setAiResultsTotal] = useState(0);
  const [tooltip, setTooltip] = useState<TooltipState>(HIDDEN_TOOLTIP);
  const [isLoggedIn, setIsLoggedIn] = useState(false);
  const [userEmail, setUserEmail] = useState('');
  const [userRole, setUserRole] = useState('member');
  const [savedEmail, setSavedEmail] = useState('');
  const [headerStatus, setHeaderStatus] = useState('');
  const [isCheckingAuth, setIsCheckingAuth] = useState(true);
  const [showLoginScreen, setShowLoginScreen] = useState(false);
  const [loginError, setLoginError] = useState<string | null>(null);
  const [isLoggingIn, setIsLoggingIn] = useState(false);
  const [isDemoMode, setIsDemoMode] = useState(false);
  const [showPermissionsWizard, setShowPermissionsWizard] = useState(false);
  const [initComplete, setInitComplete] = useState(false);
  const [showMiniLogin, setShowMiniLogin] = useState(false);
  const [idleThresholdSeconds, setIdleThresholdSeconds] = useState(300);
  const [settingsManaged, setSettingsManaged] = useState(false);
  const [workStartHour, setWorkStartHour] = useState(9);
  const [workEndHour, setWorkEndHour] = useState(17);
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [activitySearch, setActivitySearch] = useState('');
  const [activityPage, setActivityPage] = useState(0);
  const [overrides, setOverrides] = useState<Overrides>(loadOverrides);

  // Timers and replies read the state of the latest render through this.
  const live = useRef({ currentDate, viewMode, activePanel, screenshotsEnabled, isDemoMode, isLoggedIn, overrides });
  live.current = { currentDate, viewMode, activePanel, screenshotsEnabled, isDemoMode, isLoggedIn, overrides };

  console.log('Render state:', { isCheckingAuth, showLoginScreen, isLoggedIn, isDemoMode });

  // ---- data loads ----

  const loadActivities = useCallback(async () => {
    const started = performance.now();
    try {
      const reply = await invoke<Activity[]>('get_recent_activities', { limit: ACTIVITY_LIMIT });
      const list = Array.isArray(reply) ? reply : parseReply<Activity[]>(reply);
      console.log(`📥 Loaded ${list.length} activities from database (took ${Math.round(performance.now() - started)}ms)`);
      if (list.length > 0) {
        const latest = list[0];
        const earliest = list[list.length - 1];
        const latestMs = parseInstant(latest.timestamp);
        const earliestMs = parseInstant(earliest.timestamp);
        const ageSeconds = Math.floor((Date.now() - latestMs) / 1000);
        console.log('🕐 Activity time range:', {
          earliest: `${earliest.app_name} at ${localTimeText(earliestMs)}`,
          latest: `${latest.app_name} at ${localTimeText(latestMs)} (${ageSeconds}s ago)`,
          spanHours: Math.floor((latestMs - earliestMs) / 3_600_000),
        });
        if (ageSeconds > 300) console.warn(`⚠️  Latest activity is ${ageSeconds}s old - tracking may have stopped!`);
      } else {
        console.warn('⚠️  No activities in database - tracking may not be started');
      }
      setAllActivities(list);
    } catch (e) {
      console.error('❌ Failed to load activities:', e);
    }
  }, []);

  const applyLoginSettings = useCallback(async (failureLog: string, onFailure?: () => void) => {
    try {
      const effect = cloudSettingsEffect(parseCloudSettings(await invoke<string>('fetch_cloud_settings')));
      if (effect.idleThresholdSeconds !== undefined) setIdleThresholdSeconds(effect.idleThresholdSeconds);
      if (effect.screenshotsEnabled !== undefined) {
        setScreenshotsEnabled(effect.screenshotsEnabled);
        if (!effect.screenshotsEnabled) {
          invoke('disable_screenshots').catch((e) => console.error('Failed to disable screenshots:', e));
        }
      }
      if (effect.userRole !== undefined) setUserRole(effect.userRole);
      setSettingsManaged(effect.settingsManaged);
      console.log('Applied cloud settings:', effect);
    } catch (e) {
      console.log(failureLog, e);
      onFailure?.();
    }
  }, []);

  const checkLoginStatus = useCallback(async () => {
    const showLogin = async () => {
      try {
        const email = await invoke<string>('get_user_info');
        if (email) setSavedEmail(email);
      } catch {
        // no stored e-mail to pre-fill
      }
      setShowLoginScreen(true);
      setIsLoggedIn(false);
    };
    try {
      console.log('🔍 Checking login status...');
      const loggedIn = await invoke<boolean>('is_logged_in');
      if (loggedIn) {
        console.log('✅ User is logged in, restoring session...');
        const email = await invoke<string>('get_user_info');
        await invoke('restore_session');
        console.log('✅ Session restored successfully');
        setIsLoggedIn(true);
        setUserEmail(email);
        setShowLoginScreen(false);
        await applyLoginSettings('No cloud settings or fetch failed:', () => setSettingsManaged(false));
      } else {
        console.log('⚠️ Not logged in, showing login screen');
        await showLogin();
      }
    } catch (e) {
      console.error('Login check failed:', e);
      await showLogin();
    } finally {
      setIsCheckingAuth(false);
    }
  }, [applyLoginSettings]);

  const loadScreenshots = useCallback(async () => {
    try {
      const date = live.current.currentDate;
      const list = parseReply<ScreenshotListItem[]>(await invoke<string>('get_recent_screenshots', { limit: 500 }));
      const kept = screenshotsOfDay(list, date);
      console.log('✅ Filtered to', kept.length, 'screenshots for', date.toDateString());
      setDayScreenshots(kept);
      const stats = parseReply<ScreenshotStatsInfo>(await invoke<string>('get_screenshot_stats'));
      setDeletedScreenshotCount(stats.deleted ?? 0);
    } catch (e) {
      console.error('Failed to load screenshots:', e);
    }
  }, []);

  const loadAiContexts = useCallback(async () => {
    const { viewMode: mode, currentDate: date } = live.current;
    console.log('🔄 loadAiContexts called - viewMode:', mode, 'currentDate:', date.toDateString());
    try {
      const list = parseReply<AiContextItem[]>(await invoke<string>('get_ai_contexts', { limit: 200 }));
      setAiResultsTotal(list.length);
      console.log('📊 Total AI contexts from DB:', list.length);
      const { kept, skipped, mismatched } = filterContexts(list, date, mode);
      for (const c of skipped) console.log('❌ Skipping context with no timestamp:', c.id);
      if (mode === 'week') {
        console.log('📅 Week mode detected - loading all contexts');
        console.log('✅ Filtered to', kept.length, 'AI contexts for week');
      } else {
        for (const c of mismatched) console.log('❌ Context date mismatch:', c.id, c.period_start || c.timestamp || c.created_at);
        console.log('✅ Day AI contexts:', kept.length, 'of', list.length, 'for', date.toDateString());
      }
      setAiResults(kept);
    } catch (e) {
      console.error('Failed to load AI contexts:', e);
    }
  }, []);

  // ---- start-up ----

  const initStarted = useRef(false);
  useEffect(() => {
    if (initStarted.current) return;
    initStarted.current = true;

    try {
      window.focus();
      console.log('✅ Window shown');
    } catch (e) {
      console.error('❌ Failed to show window:', e);
    }

    const init = async () => {
      const rule = `🚀 ${'='.repeat(40)}`;
      console.log(rule);
      console.log('🚀 APP INITIALIZATION STARTED');
      console.log(rule);
      try {
        const granted = await invoke<boolean>('check_accessibility_permission');
        if (granted === false) {
          console.log('🔐 ⚠️  SHOWING WIZARD - Accessibility not granted');
          setShowPermissionsWizard(true);
          setIsCheckingAuth(false);
          setInitComplete(true);
          return;
        }
      } catch (e) {
        console.error('❌ Failed to check accessibility permission:', e);
      }
      await checkLoginStatus();
      void loadActivities();
      invoke<string>('get_config_info')
        .then((reply) => {
          const info = parseReply<ConfigInfo>(reply);
          console.log('⚙️ Config loaded:', info);
          setConfigInfo(info);
        })
        .catch((e) => console.error('Failed to load config info:', e));
      invoke<number>('get_idle_threshold')
        .then(setIdleThresholdSeconds)
        .catch((e) => console.error('Failed to load idle threshold:', e));
      invoke<boolean>('is_autostart_enabled')
        .then(setAutostartEnabled)
        .catch((e) => console.error('Failed to check autostart:', e));
      invoke<boolean>('is_screenshots_enabled')
        .then(setScreenshotsEnabled)
        .catch((e) => console.error('Failed to check screenshots state:', e));
      invoke<boolean>('is_ai_processing_enabled')
        .then(setAiProcessingEnabled)
        .catch((e) => console.error('Failed to check AI processing state:', e));
      setInitComplete(true);
    };
    void init();

    try {
      listen('show-settings', () => {
        console.log('🎉 Settings event received from taskbar!');
        setActivePanel('settings');
      });
    } catch (e) {
      console.error('Failed to listen for settings event:', e);
    }
  }, [checkLoginStatus, loadActivities]);

  // Activity refresh: now, every 30 s, on focus and when the page becomes visible.
  useEffect(() => {
    console.log('🔄 Setting up activity auto-refresh (every 30s)...');
    const refresh = () => {
      console.log('🔄 Auto-refresh triggered (30s interval) at', new Date().toLocaleTimeString());
      void loadActivities();
      invoke<string>('get_tracking_health')
        .then((reply) => {
          const health = parseReply<TrackingHealth>(reply);
          setTrackingHealth(health);
          if (!health.is_healthy) console.warn('⚠️ Tracking health issue:', health);
        })
        .catch((e) => console.error('Failed to get tracking health:', e));
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') refresh();
    };
    refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [loadActivities]);

  // Daily clean-up of old activities, checked now and every hour.
  useEffect(() => {
    const runDailyCleanup = async () => {
      if (!cleanupDue(localStorage.getItem(LAST_CLEANUP_KEY), Date.now())) return;
      try {
        console.log('🧹 Running daily cleanup of old activities...');
        console.log('📊 Database stats before cleanup:', parseReply(await invoke<string>('get_db_stats')));
        console.log('✅', await invoke<string>('cleanup_old_activities', { retentionDays: 30 }));
        console.log('📊 Database stats after cleanup:', parseReply(await invoke<string>('get_db_stats')));
        localStorage.setItem(LAST_CLEANUP_KEY, String(Date.now()));
      } catch (e) {
        console.error('Failed to run cleanup:', e);
      }
    };
    void runDailyCleanup();
    const timer = setInterval(() => void runDailyCleanup(), CLEANUP_CHECK_MS);
    return () => clearInterval(timer);
  }, []);

  // Cloud settings follow the organisation while logged in outside demo mode.
  useEffect(() => {
    if (!isLoggedIn || isDemoMode) return;
    const syncSettings = async () => {
      try {
        console.log('☁️ syncSettings: calling fetch_cloud_settings...');
        const reply = await invoke<string>('fetch_cloud_settings');
        console.log('☁️ syncSettings: got response', reply);
        const effect = cloudSettingsEffect(parseCloudSettings(reply));
        if (effect.idleThresholdSeconds !== undefined) setIdleThresholdSeconds(effect.idleThresholdSeconds);
        const wanted = effect.screenshotsEnabled;
        const current = live.current.screenshotsEnabled;
        if (wanted !== undefined && wanted !== current) {
          console.log(`📸 Cloud settings changed screenshots: ${current} → ${wanted}`);
          invoke(wanted ? 'enable_screenshots' : 'disable_screenshots').catch((e) =>
            console.error(`Failed to ${wanted ? 'enable' : 'disable'} screenshots:`, e),
          );
          setScreenshotsEnabled(wanted);
        }
      } catch (e) {
        console.error('☁️ syncSettings error:', e);
      }
    };
    void syncSettings();
    const timer = setInterval(() => void syncSettings(), CLOUD_SETTINGS_MS);
    return () => clearInterval(timer);
  }, [isLoggedIn, isDemoMode]);

  // Background work starts half a second after start-up and after each change of the login state.
  useEffect(() => {
    if (!initComplete) return;
    if (showPermissionsWizard) {
      console.log('⏸️ Wizard is showing - skipping auto-start features');
      return;
    }
    if (!isLoggedIn && !isDemoMode) {
      console.log('⏸️ Not logged in and not in demo mode - skipping auto-start features');
      return;
    }
    const timer = setTimeout(() => {
      console.log('🚀 Attempting to auto-start tracking...');
      invoke('start_tracking')
        .then(() => {
          setIsTracking(true);
          console.log('✅ Tracking auto-started successfully');
        })
        .catch((e) => console.error('❌ Failed to auto-start tracking:', e));
      invoke<boolean>('check_screen_recording_permission')
        .then((granted) => setScreenRecordingPermission(granted))
        .catch(() => setScreenRecordingPermission(false));
      if (isDemoMode) return;
      console.log('📸 Checking if screenshots can be auto-enabled...');
      invoke('enable_screenshots')
        .then(() => {
          setScreenshotsEnabled(true);
          setScreenRecordingPermission(true);
          console.log('✅ Screenshots auto-enabled (screen recording permission granted)');
        })
        .catch((e) => {
          console.log('📸 Screenshots not auto-enabled:', String(e));
          setScreenshotsEnabled(false);
        });
      console.log('🤖 Attempting to auto-enable AI processing...');
      invoke('enable_ai_processing')
        .then(() => {
          setAiProcessingEnabled(true);
          console.log('✅ AI processing auto-enabled successfully');
        })
        .catch((e) => console.error('❌ Failed to auto-enable AI processing:', e));
    }, AUTO_START_DELAY_MS);
    return () => clearTimeout(timer);
  }, [initComplete, showPermissionsWizard, isLoggedIn, isDemoMode]);

  // The Screenshots panel reloads on opening, on a new date and every 30 s while open.
  useEffect(() => {
    if (activePanel !== 'screenshots') return;
    console.log('🔄 Date changed, reloading screenshots for:', currentDate.toISOString().split('T')[0]);
    void loadScreenshots();
    const timer = setInterval(() => {
      console.log('🔄 Auto-refreshing screenshot view...');
      void loadScreenshots();
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [activePanel, currentDate, loadScreenshots]);

  // The AI results panel follows the selected day or week.
  useEffect(() => {
    if (activePanel === 'aiContexts') void loadAiContexts();
  }, [activePanel, currentDate, viewMode, loadAiContexts]);

  // ---- derived figures ----

  const viewActivities = useMemo(() => {
    const selected = selectViewActivities(allActivities, currentDate, viewMode);
    if (viewMode === 'day' && allActivities.length > 0) {
      console.log('🔍 Filtering activities for date:', currentDate.toDateString());
      console.log('📊 Total activities in database:', allActivities.length);
      console.log('✅ Activities matching current date:', selected.length);
      if (selected.length > 0) console.log('📝 Sample activities:', selected.slice(0, 3));
    }
    return selected;
  }, [allActivities, currentDate, viewMode]);

  const dayAggregates = useMemo(
    () => computeDayAggregates(viewActivities, overrides, (...args) => console.log(...args)),
    [viewActivities, overrides],
  );

  const sunday = useMemo(() => weekStart(currentDate), [currentDate]);
  const weekDays = useMemo(
    () => (viewMode === 'week' && allActivities.length > 0 ? computeWeekDays(allActivities, sunday, overrides) : []),
    [allActivities, sunday, viewMode, overrides],
  );

  // ---- handlers ----

  const selectDay = useCallback((date: Date) => {
    setCurrentDate(date);
    setViewMode('day');
  }, []);

  const tooltipApi: TooltipApi = useMemo(
    () => ({
      setTooltip,
      showInfoTooltip: (e: ReactMouseEvent<HTMLElement>, text: string) => {
        const r = e.currentTarget.getBoundingClientRect();
        setTooltip({ visible: true, x: r.left + r.width / 2, y: r.top, type: 'info', infoText: text, category: '', color: '', duration: '' });
      },
      hideTooltip: () => setTooltip((t) => ({ ...t, visible: false })),
    }),
    [],
  );

  const startTracking = async () => {
    try {
      await invoke('start_tracking');
      setIsTracking(true);
    } catch (e) {
      setIsTracking(false);
      const text = String(e);
      if (text.includes('Accessibility permission')) {
        alert(
          'Accessibility permission is required for activity tracking.\n\nPlease enable it in System Settings → Privacy & Security → Accessibility',
        );
      } else {
        alert(`Failed to start tracking: ${text}`);
      }
    }
  };

  const stopTracking = async () => {
    try {
      await invoke('stop_tracking');
      setIsTracking(false);
    } catch (e) {
      console.error('Failed to stop tracking:', e);
    }
  };

  const toggleScreenshots = async () => {
    if (screenshotsEnabled) {
      try {
        await invoke('disable_screenshots');
      } catch (e) {
        console.error('Failed to disable screenshots:', e);
        return;
      }
      setScreenshotsEnabled(false);
      invoke('sync_setting_to_cloud', { key: 'screenshots_enabled', value: 'false' })
        .then(() => console.log('📸 Screenshots disabled — synced to portal'))
        .catch((e) => console.log('📸 Failed to sync screenshot disable to portal:', e));
      return;
    }
    try {
      await invoke('enable_screenshots');
    } catch (e) {
      console.error('Failed to enable screenshots:', e);
      if (String(e).includes('Screen recording permission')) {
        setScreenRecordingPermission(false);
        const open = confirm(
          'Screen Recording permission is required to enable screenshots.\n\nClick OK to open System Settings → Privacy & Security → Screen Recording\n\nAfter enabling the permission, quit Zarno (Cmd+Q) and restart.',
        );
        if (open) {
          invoke('open_system_settings', { panel: 'screen_recording' }).catch((err) =>
            console.error('Failed to open settings:', err),
          );
        }
      }
      return;
    }
    setScreenshotsEnabled(true);
    setScreenRecordingPermission(true);
    invoke('sync_setting_to_cloud', { key: 'screenshots_enabled', value: 'true' })
      .then(() => console.log('📸 Screenshots enabled — synced to portal'))
      .catch((e) => console.log('📸 Failed to sync screenshot enable to portal:', e));
  };

  const logout = async () => {
    for (const cmd of ['stop_tracking', 'disable_screenshots', 'disable_ai_processing']) {
      try {
        await invoke(cmd);
      } catch (e) {
        console.log(`${cmd} failed during logout:`, e);
      }
    }
    setIsTracking(false);
    setScreenshotsEnabled(false);
    setAiProcessingEnabled(false);
    try {
      await invoke('logout_from_supabase');
    } catch (e) {
      console.error('Logout failed:', e);
      return;
    }
    setIsLoggedIn(false);
    setUserEmail('');
  };

  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const syncNow = async () => {
    if (isDemoMode) {
      setHeaderStatus('Demo mode - sync disabled');
      return;
    }
    clearTimeout(statusTimer.current);
    setHeaderStatus('Syncing...');
    try {
      const reply = await invoke<string>('force_sync');
      setHeaderStatus('✓ Synced');
      console.log('✅ Sync successful:', reply);
      statusTimer.current = setTimeout(() => setHeaderStatus(''), 2000);
    } catch (e) {
      console.error('❌ Sync failed:', e);
      setHeaderStatus('✗ Failed');
      statusTimer.current = setTimeout(() => setHeaderStatus(''), 3000);
    }
  };

  const handleLogin = async (email: string, password: string, rememberMe: boolean) => {
    setIsLoggingIn(true);
    setLoginError(null);
    try {
      await invoke('login_to_supabase', { email, password });
      setIsLoggedIn(true);
      setUserEmail(email);
      setShowLoginScreen(false);
      if (rememberMe) {
        console.log('💾 Remember me checked - credentials saved for auto-login');
      } else {
        console.log('🔓 Remember me not checked - clearing credentials');
        await invoke('clear_credentials');
      }
      await applyLoginSettings('Failed to fetch cloud settings:');
      await loadActivities();
    } catch (e) {
      console.error('Login failed:', e);
      setLoginError(loginErrorMessage(String(e)));
    } finally {
      setIsLoggingIn(false);
    }
  };

  const startDemoMode = () => {
    setIsDemoMode(true);
    setShowLoginScreen(false);
    setIsLoggedIn(false);
    setScreenshotsEnabled(false);
    setAiProcessingEnabled(false);
    console.log(
      '📍 Running in DEMO MODE:\n   ✅ Local tracking active\n   ❌ Screenshots disabled\n   ❌ AI analysis disabled\n   ❌ Cloud sync disabled',
    );
  };

  const miniLogin = async () => {
    const email = (document.getElementById('mini-login-email') as HTMLInputElement | null)?.value ?? '';
    const password = (document.getElementById('mini-login-password') as HTMLInputElement | null)?.value ?? '';
    setHeaderStatus('Logging in...');
    try {
      await invoke('login_to_supabase', { email, password });
      setIsLoggedIn(true);
      setUserEmail(email);
      setShowMiniLogin(false);
      setHeaderStatus('');
    } catch (e) {
      setHeaderStatus(`Login failed: ${String(e)}`);
    }
  };

  const onWizardComplete = async () => {
    setShowPermissionsWizard(false);
    await checkLoginStatus();
    await loadActivities();
  };

  const setCategoryOverride = (appName: string, category: string) => {
    const next = { ...live.current.overrides, [appName.toLowerCase()]: category };
    setOverrides(next);
    try {
      localStorage.setItem(OVERRIDES_KEY, JSON.stringify(next));
    } catch (e) {
      console.error('Failed to store category overrides:', e);
    }
    invoke<string>('set_app_category', { appName, category })
      .then((reply) => console.log('Category updated:', reply))
      .catch((e) => console.error('Failed to persist category:', e));
  };

  const toggleScreenshotsPanel = async () => {
    if (activePanel === 'screenshots') {
      setActivePanel(null);
      return;
    }
    await loadScreenshots();
    setActivePanel('screenshots');
  };

  const aiMessageTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const analyzeNow = async () => {
    clearTimeout(aiMessageTimer.current);
    setAiTestMessage('🤖 Analyzing screenshots...');
    try {
      const reply = await invoke<string>('test_ai_analysis');
      setAiTestMessage(`✅ ${reply}`);
      await loadAiContexts();
      if (live.current.activePanel === 'screenshots') await loadScreenshots();
    } catch (e) {
      setAiTestMessage(`❌ ${String(e)}`);
    }
    aiMessageTimer.current = setTimeout(() => setAiTestMessage(''), 10_000);
  };

  const onAiAnalysis = async () => {
    if (activePanel === 'aiContexts') {
      setActivePanel(null);
      return;
    }
    await loadAiContexts();
    setActivePanel('aiContexts');
  };

  const setAutostart = async (enabled: boolean) => {
    try {
      await invoke(enabled ? 'enable_autostart' : 'disable_autostart');
      setAutostartEnabled(enabled);
    } catch (e) {
      console.error('Failed to change autostart setting:', e);
    }
  };

  const changeIdleThreshold = async (minutes: number) => {
    const seconds = thresholdSeconds(minutes);
    try {
      await invoke('set_idle_threshold', { seconds });
    } catch (e) {
      console.error('Failed to set idle threshold:', e);
      return;
    }
    setIdleThresholdSeconds(seconds);
    if (live.current.isLoggedIn && !live.current.isDemoMode) {
      invoke('sync_setting_to_cloud', { key: 'idle_threshold_seconds', value: String(seconds) }).catch((e) =>
        console.error('Failed to sync idle threshold:', e),
      );
    }
  };

  const toggleAiProcessing = async () => {
    try {
      if (aiProcessingEnabled) {
        await invoke('disable_ai_processing');
        setAiProcessingEnabled(false);
        console.log('🤖 Auto-AI disabled');
      } else {
        await invoke('enable_ai_processing');
        setAiProcessingEnabled(true);
        console.log('🤖 Auto-AI enabled - will analyze every 10 minutes');
      }
    } catch (e) {
      console.error('Failed to toggle AI processing:', e);
      alert(`Failed to toggle AI processing: ${String(e)}`);
    }
  };

  // ---- drawing ----

  if (isCheckingAuth) {
    return (
      <div className="splash">
        <div className="splash-name">Zarno</div>
        <div>Loading...</div>
      </div>
    );
  }

  const source = chartSource(viewActivities, allActivities);
  let main;
  if (activePanel === 'settings') {
    main = (
      <SettingsPanel
        autostartEnabled={autostartEnabled}
        workStartHour={workStartHour}
        workEndHour={workEndHour}
        idleThresholdSeconds={idleThresholdSeconds}
        aiProcessingEnabled={aiProcessingEnabled}
        settingsManaged={settingsManaged}
        userRole={userRole}
        setAutostart={(v) => void setAutostart(v)}
        setWorkStartHour={setWorkStartHour}
        setWorkEndHour={setWorkEndHour}
        changeIdleThreshold={(m) => void changeIdleThreshold(m)}
        toggleAiProcessing={() => void toggleAiProcessing()}
        api={tooltipApi}
      />
    );
  } else if (activePanel === 'allActivity') {
    main = (
      <AllActivityPanel
        allActivities={allActivities}
        overrides={overrides}
        search={activitySearch}
        page={activityPage}
        setSearch={setActivitySearch}
        setPage={setActivityPage}
        setCategoryOverride={setCategoryOverride}
      />
    );
  } else if (activePanel === 'screenshots') {
    main = (
      <ScreenshotsPanel
        dayScreenshots={dayScreenshots}
        deletedCount={deletedScreenshotCount}
        aiTestMessage={aiTestMessage}
        analyzeNow={() => void analyzeNow()}
        onViewFullSize={(imageData, screenshot) => setFullSizeScreenshot({ imageData, screenshot })}
        onDelete={(id) => {
          setDayScreenshots((list) => list.filter((s) => s.id !== id));
          setDeletedScreenshotCount((n) => n + 1);
        }}
      />
    );
  } else if (activePanel === 'aiContexts') {
    main = <AiResultsPanel results={aiResults} total={aiResultsTotal} dateText={formatHeaderDate(currentDate, viewMode)} />;
  } else if (viewMode === 'week') {
    main = (
      <WeekView
        weekDays={weekDays}
        chartSource={source}
        sunday={sunday}
        overrides={overrides}
        onSelectDay={selectDay}
        api={tooltipApi}
      />
    );
  } else {
    main = (
      <DayDashboard agg={dayAggregates} viewActivities={viewActivities} chartSource={source} overrides={overrides} api={tooltipApi} />
    );
  }

  const step = viewMode === 'week' ? 7 : 1;
  return (
    <div className="app-container">
      {showPermissionsWizard && <PermissionsWizard onComplete={() => void onWizardComplete()} />}
      {!showPermissionsWizard && showLoginScreen && !isLoggedIn && !isDemoMode && (
        <LoginForm
          onLogin={handleLogin}
          onSkipDemo={startDemoMode}
          isLoading={isLoggingIn}
          error={loginError}
          initialEmail={savedEmail}
        />
      )}
      {tooltip.visible && <Tooltip tooltip={tooltip} />}
      <Header
        viewMode={viewMode}
        currentDate={currentDate}
        activePanel={activePanel}
        configInfo={configInfo}
        isDemoMode={isDemoMode}
        trackingHealth={trackingHealth}
        isLoggedIn={isLoggedIn}
        userEmail={userEmail}
        headerStatus={headerStatus}
        showMiniLogin={showMiniLogin}
        savedEmail={savedEmail}
        onPrev={() => setCurrentDate((d) => shiftDays(d, -step))}
        onNext={() => setCurrentDate((d) => shiftDays(d, step))}
        onToggleAllActivity={() => setActivePanel((p) => (p === 'allActivity' ? null : 'allActivity'))}
        onScreenshots={() => void toggleScreenshotsPanel()}
        onAiAnalysis={() => void onAiAnalysis()}
        onToday={() => {
          setCurrentDate(new Date());
          setViewMode('day');
          console.log('🔄 Today button clicked - reloading activities');
          void loadActivities();
        }}
        onDay={() => setViewMode('day')}
        onWeek={() => setViewMode('week')}
        onSync={() => void syncNow()}
        onLogout={() => void logout()}
        onOpenMiniLogin={() => setShowMiniLogin(true)}
        onCancelMiniLogin={() => setShowMiniLogin(false)}
        onMiniLogin={() => void miniLogin()}
        onToggleSettings={() => setActivePanel((p) => (p === 'settings' ? null : 'settings'))}
      />
      <div className="main-layout">
        <main className="main-content">{main}</main>
        <Sidebar
          agg={dayAggregates}
          workStartHour={workStartHour}
          workEndHour={workEndHour}
          isTracking={isTracking}
          screenshotsEnabled={screenshotsEnabled}
          screenRecordingPermission={screenRecordingPermission}
          isDemoMode={isDemoMode}
          configInfo={configInfo}
          startTracking={() => void startTracking()}
          stopTracking={() => void stopTracking()}
          toggleScreenshots={() => void toggleScreenshots()}
          api={tooltipApi}
        />
      </div>
      {fullSizeScreenshot && (
        <FullSizeView
          imageData={fullSizeScreenshot.imageData}
          screenshot={fullSizeScreenshot.screenshot}
          onClose={() => setFullSizeScreenshot(null)}
        />
      )}
    </div>
  );
}
