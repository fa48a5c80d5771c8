// The page's root: composes the hooks of each concern and lays out the panels.
//   useNavigation   selected date, day or week, open panel
//   useActivities   loaded activities, refresh and clean-up timers, tracker health, category overrides
//   useFigures      the day's and week's figures derived from them; useActivityPage  All Activity's page
//   useCapture      tracking, screenshots and AI switches, the auto-start's work
//   useSettings     settings and the organisation's policy; useCloudSettingsPoll keeps it current
//   useSession      login check, login overlay, mini login, logout, sync, demo mode
//   useStartup      wizard, start-up sequence, tray event, auto-start timer
//   useScreenshots  the Screenshots panel's data;  useAiResults  the AI results panel's data
//   useTooltip      the page's one tooltip
import { AiResultsPanel } from './components/AiResultsPanel';
import { AllActivityPanel } from './components/AllActivityPanel';
import { DayDashboard, dayDashboardCards } from './components/DayDashboard';
import { Header } from './components/Header';
import { LOGIN_CARD_PARTS, LoginForm } from './components/LoginForm';
import { PermissionsWizard } from './components/PermissionsWizard';
import { FullSizeView, ScreenshotsPanel } from './components/ScreenshotsPanel';
import { SettingsPanel } from './components/SettingsPanel';
import { Sidebar, sidebarCards, type SidebarProps } from './components/Sidebar';
import { Tooltip } from './components/tooltip';
import { useChartScriptAhead, WeekView } from './components/WeekView';
import { useActivities } from './hooks/useActivities';
import { useActivityPage } from './hooks/useActivityPage';
import { useAiResults } from './hooks/useAiResults';
import { useCapture } from './hooks/useCapture';
import { useFigures } from './hooks/useFigures';
import { useNavigation } from './hooks/useNavigation';
import { useScreenshots } from './hooks/useScreenshots';
import { useSession } from './hooks/useSession';
import { useCloudSettingsPoll, useSettings } from './hooks/useSettings';
import { useStartup } from './hooks/useStartup';
import { useTooltip } from './hooks/useTooltip';
import { formatHeaderDate } from './logic/time';
import { useEscape } from './hooks/useEscape';
import { useStable } from './hooks/reply';
import { inParts, useCoveredLayout, useLayoutWarmup } from './components/layoutWarmup';
import { specimenDay } from './components/dashboardSpecimen';
import type { DayAggregates } from './logic/aggregates';
import { localDayKey } from './logic/activityStore';
import { type ReactNode, useEffect, useLayoutEffect, useRef } from 'react';

export { LAST_CLEANUP_KEY, OVERRIDES_KEY } from './hooks/useActivities';

export default function App() {
  const nav = useNavigation();
  const { tooltip, api: tooltipApi } = useTooltip();
  const activities = useActivities();
  const capture = useCapture();
  const settings = useSettings(capture);
  const session = useSession({
    applyLoginSettings: settings.applyLoginSettings,
    loadActivities: activities.loadActivities,
    switchOff: capture.switchOff,
    clearCloudWork: capture.clearCloudWork,
  });
  useCloudSettingsPoll(session.isLoggedIn && !session.isDemoMode, settings.applyPolledSettings);
  const loginOverlayShown = session.showLoginScreen && !session.isLoggedIn && !session.isDemoMode;
  const startup = useStartup({ ...session, loginOverlayShown }, {
    checkLoginStatus: session.checkLoginStatus,
    setIsCheckingAuth: session.setIsCheckingAuth,
    loadActivities: activities.loadActivities,
    readStates: () => {
      settings.readStartupSettings();
      capture.readStates();
    },
    showSettings: () => nav.setActivePanel('settings'),
    autoStart: capture.autoStart,
  });
  const shots = useScreenshots(nav.activePanel, nav.currentDate);
  const ai = useAiResults(nav.activePanel, nav.currentDate, nav.viewMode, async () => {
    if (nav.activePanel === 'screenshots') await shots.loadScreenshots();
  });
  const figures = useFigures(activities.book, nav.currentDate, nav.viewMode, activities.overrides, activities.loadDays, activities.ahead);
  const activityRows = useActivityPage(
    activities.book,
    activities.activitySearch,
    activities.activityPage,
    nav.activePanel === 'allActivity',
  );

  const { isCheckingAuth, showLoginScreen, isLoggedIn, isDemoMode } = session;
  console.log('Render state:', { isCheckingAuth, showLoginScreen, isLoggedIn, isDemoMode });

  const { viewMode, currentDate, activePanel } = nav;
  // A tooltip belongs to the element under the pointer or in focus; a change of view removes that
  // element without a leave event, so the tooltip goes with the view.
  useEffect(() => tooltipApi.hideTooltip(), [viewMode, currentDate, activePanel, tooltipApi]);
  // While an overlay covers the page, what lies under it is out of reach of the keyboard and of
  // screen readers. Set before the page is drawn, so what lies under the overlay is not drawn either.
  const covered = loginOverlayShown || startup.showPermissionsWizard;
  useLayoutEffect(() => {
    for (const el of document.querySelectorAll('.app-header, .main-layout')) {
      if (covered) el.setAttribute('inert', '');
      else el.removeAttribute('inert');
    }
  });
  // So is the day or week view under an open panel (see the drawing below).
  const periodMain = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (activePanel !== null) periodMain.current?.setAttribute('inert', '');
    else periodMain.current?.removeAttribute('inert');
  });
  useChartScriptAhead(!covered && !isCheckingAuth);
  useEscape({
    tooltipShown: tooltip.visible,
    hideTooltip: tooltipApi.hideTooltip,
    fullSizeShown: shots.fullSizeScreenshot !== null,
    closeFullSize: () => shots.setFullSizeScreenshot(null),
    miniLoginShown: session.showMiniLogin && !session.isLoggedIn,
    closeMiniLogin: () => session.setShowMiniLogin(false),
    activePanel,
    closePanel: () => nav.setActivePanel(null),
  });
  const { overrides } = activities;
  const toggleScreenshotsPanel = async () => {
    if (activePanel === 'screenshots') {
      nav.setActivePanel(null);
      return;
    }
    await shots.loadScreenshots();
    nav.setActivePanel('screenshots');
  };
  const toggleAiPanel = async () => {
    if (activePanel === 'aiContexts') {
      nav.setActivePanel(null);
      return;
    }
    await ai.loadAiContexts();
    nav.setActivePanel('aiContexts');
  };

  // The header and the side column are memoised: their handlers stay the same functions across renders, so a refresh
  // that changes neither draws neither again.
  const onToggleAllActivity = useStable(() => nav.togglePanel('allActivity'));
  const onScreenshots = useStable(() => void toggleScreenshotsPanel());
  const onAiAnalysis = useStable(() => void toggleAiPanel());
  const onToday = useStable(() => {
    nav.today();
    console.log('🔄 Today button clicked - reloading activities');
    void activities.loadActivities();
  });
  const onDay = useStable(() => nav.setViewMode('day'));
  const onWeek = useStable(() => nav.setViewMode('week'));
  const onSync = useStable(() => void session.syncNow());
  const onLogout = useStable(() => void session.logout());
  const onOpenMiniLogin = useStable(() => session.setShowMiniLogin(true));
  const onCancelMiniLogin = useStable(() => session.setShowMiniLogin(false));
  const onMiniLogin = useStable(() => void session.miniLogin());
  const onToggleSettings = useStable(() => nav.togglePanel('settings'));
  const onPrev = useStable(nav.prev);
  const onNext = useStable(nav.next);
  const onOfferExtension = useStable(startup.openExtensionStep);
  const startTracking = useStable(() => void capture.startTracking());
  const stopTracking = useStable(() => void capture.stopTracking());
  const toggleScreenshots = useStable(() => void capture.toggleScreenshots());

  const header = (
    <Header
      viewMode={viewMode}
      currentDate={currentDate}
      today={localDayKey(new Date())}
      activePanel={activePanel}
      configInfo={settings.configInfo}
      isDemoMode={isDemoMode}
      trackingHealth={activities.trackingHealth}
      onOfferExtension={onOfferExtension}
      isLoggedIn={isLoggedIn}
      userEmail={session.userEmail}
      headerStatus={session.headerStatus}
      showMiniLogin={session.showMiniLogin}
      savedEmail={session.savedEmail}
      onPrev={onPrev}
      onNext={onNext}
      onToggleAllActivity={onToggleAllActivity}
      onScreenshots={onScreenshots}
      onAiAnalysis={onAiAnalysis}
      onToday={onToday}
      onDay={onDay}
      onWeek={onWeek}
      onSync={onSync}
      onLogout={onLogout}
      onOpenMiniLogin={onOpenMiniLogin}
      onCancelMiniLogin={onCancelMiniLogin}
      onMiniLogin={onMiniLogin}
      onToggleSettings={onToggleSettings}
    />
  );
  const sidebarProps = (agg: DayAggregates): SidebarProps => ({
    agg,
    workStartHour: settings.workStartHour,
    workEndHour: settings.workEndHour,
    isTracking: capture.isTracking,
    screenshotsEnabled: capture.screenshotsEnabled,
    screenshotsMissing: activities.trackingHealth?.screenshots_missing,
    screenRecordingPermission: capture.screenRecordingPermission,
    isDemoMode,
    configInfo: settings.configInfo,
    startTracking,
    stopTracking,
    toggleScreenshots,
    api: tooltipApi,
  });
  // While the page waits for the login check, or for the user at the login overlay or the wizard, what it draws next
  // is laid out ahead, hidden, a piece at a time: the overlay while the splash or the wizard stands, then the day
  // dashboard's cards (on a made-up day), the side column's and the header. Their first frames then find their fonts
  // looked up.
  const waiting = isCheckingAuth || covered;
  const warmups = () => {
    const day = specimenDay(new Date());
    const inLayout = (node: ReactNode) => () => (
      <div className="app-container">
        <div className="main-layout">{node}</div>
      </div>
    );
    return [
      // The card in two pieces: its copy's sizes and weights laid out cold in one task held the page 60-80 ms.
      ...inParts(
        () =>
          (isCheckingAuth || startup.showPermissionsWizard) && (
            <LoginForm onLogin={async () => {}} onSkipDemo={() => {}} isLoading={false} error={null} initialEmail="" />
          ),
        '.login-container > *',
        LOGIN_CARD_PARTS,
      ),
      ...dayDashboardCards({ shown: day, overrides: {}, api: tooltipApi }).map((card) =>
        inLayout(<main className="main-content">{card}</main>),
      ),
      ...sidebarCards(sidebarProps(day.figures.dayAggregates)).map(inLayout),
      () => <div className="app-container">{header}</div>,
    ];
  };
  useLayoutWarmup(waiting, waiting ? warmups() : []);
  useCoveredLayout(covered);

  // ---- drawing ----

  if (isCheckingAuth) {
    return (
      <div className="splash">
        <div className="splash-name">Zarno</div>
        <div>Loading...</div>
      </div>
    );
  }

  // A panel covers the day or week view, which stays mounted and laid out underneath, unpainted and out of reach
  // (inert): closing the panel only paints it again, as it was, scrolled where it was. Hidden with display: none
  // instead, its boxes were thrown away and the frame that closed the panel laid every card out anew (45-65 ms on a
  // busy day).
  let panel: ReactNode = null;
  if (activePanel === 'settings') {
    panel = (
      <SettingsPanel
        autostartEnabled={settings.autostartEnabled}
        workStartHour={settings.workStartHour}
        workEndHour={settings.workEndHour}
        idleThresholdSeconds={settings.idleThresholdSeconds}
        aiProcessingEnabled={capture.aiProcessingEnabled}
        settingsManaged={settings.settingsManaged}
        userRole={settings.userRole}
        setAutostart={(v) => void settings.setAutostart(v)}
        setWorkStartHour={settings.setWorkStartHour}
        setWorkEndHour={settings.setWorkEndHour}
        changeIdleThreshold={(m) => settings.changeIdleThreshold(m, isLoggedIn && !isDemoMode)}
        toggleAiProcessing={() => void capture.toggleAiProcessing()}
        api={tooltipApi}
      />
    );
  } else if (activePanel === 'allActivity') {
    panel = (
      <AllActivityPanel
        shown={activityRows}
        overrides={overrides}
        search={activities.activitySearch}
        page={activities.activityPage}
        setSearch={activities.setActivitySearch}
        setPage={activities.setActivityPage}
        setCategoryOverride={activities.setCategoryOverride}
      />
    );
  } else if (activePanel === 'screenshots') {
    panel = (
      <ScreenshotsPanel
        dayScreenshots={shots.dayScreenshots}
        deletedCount={shots.deletedScreenshotCount}
        aiTestMessage={ai.aiTestMessage}
        analyzeNow={() => void ai.analyzeNow()}
        onViewFullSize={(imageData, screenshot) => shots.setFullSizeScreenshot({ imageData, screenshot })}
        onDelete={shots.removeScreenshot}
      />
    );
  } else if (activePanel === 'aiContexts') {
    panel = <AiResultsPanel results={ai.aiResults} total={ai.aiResultsTotal} dateText={formatHeaderDate(currentDate, viewMode)} />;
  }
  const view =
    viewMode === 'week' ? (
      <WeekView shown={figures.shown} onSelectDay={nav.selectDay} api={tooltipApi} />
    ) : (
      <DayDashboard shown={figures.shown} overrides={overrides} api={tooltipApi} />
    );

  return (
    <div className="app-container">
      {startup.showPermissionsWizard && (
        <PermissionsWizard
          initialStep={startup.wizardStep}
          onComplete={() => void startup.onWizardComplete()}
        />
      )}
      {!startup.showPermissionsWizard && loginOverlayShown && (
        <LoginForm
          onLogin={session.handleLogin}
          onSkipDemo={session.startDemoMode}
          isLoading={session.isLoggingIn}
          error={session.loginError}
          initialEmail={session.savedEmail}
          cardAfterFirstFrame
        />
      )}
      {tooltip.visible && <Tooltip tooltip={tooltip} />}
      {header}
      <div className="main-layout">
        {panel && <main className="main-content">{panel}</main>}
        <main className="main-content" ref={periodMain}>
          <div className="period-view">{view}</div>
        </main>
        <Sidebar {...sidebarProps(figures.shown.figures.dayAggregates)} />
      </div>
      {shots.fullSizeScreenshot && (
        <FullSizeView
          imageData={shots.fullSizeScreenshot.imageData}
          screenshot={shots.fullSizeScreenshot.screenshot}
          onClose={() => shots.setFullSizeScreenshot(null)}
        />
      )}
    </div>
  );
}
