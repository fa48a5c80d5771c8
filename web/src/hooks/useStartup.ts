// Owns the start-up sequence: the permissions wizard, the login check, the first reads of the program's state, the
// tray's "show-settings" event, and the auto-start timer that starts the background work half a second after
// start-up and after each change of the login state: never while the login overlay or the wizard shows, and after a
// login or restore only once the organisation's policy is known, so the start cannot undo what the policy switched off. Exposes whether the wizard shows and its completion handler.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import { useLatest } from './reply';
import type { ExtensionStatus, Step as WizardStep } from '../components/PermissionsWizard';

const AUTO_START_DELAY_MS = 500;

export interface StartupDeps {
  checkLoginStatus(): Promise<void>;
  setIsCheckingAuth(checking: boolean): void;
  loadActivities(): Promise<void>;
  /** The reads that follow the login check (configuration, idle threshold, autostart, capture switches). */
  readStates(): void;
  showSettings(): void;
  /** Starts the background work; `demo` leaves out screenshots and AI. */
  autoStart(demo: boolean): void;
}

export interface StartupSession {
  isLoggedIn: boolean;
  isDemoMode: boolean;
  /** The cloud settings of the login or restore are read. */
  policyKnown: boolean;
  /** The login overlay covers the page. */
  loginOverlayShown: boolean;
}

export function useStartup(session: StartupSession, deps: StartupDeps) {
  const [showPermissionsWizard, setShowPermissionsWizard] = useState(false);
  const [wizardStep, setWizardStep] = useState<WizardStep>('welcome');
  const [initComplete, setInitComplete] = useState(false);
  const live = useLatest(deps);
  const { isLoggedIn, isDemoMode, policyKnown, loginOverlayShown } = session;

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
      const showWizard = (step: WizardStep, why: string) => {
        console.log(why);
        setWizardStep(step);
        setShowPermissionsWizard(true);
        live.current.setIsCheckingAuth(false);
        setInitComplete(true);
      };
      try {
        const granted = await invoke<boolean>('check_accessibility_permission');
        if (granted === false) {
          showWizard('welcome', '🔐 ⚠️  SHOWING WIZARD - Accessibility not granted');
          return;
        }
      } catch (e) {
        console.error('❌ Failed to check accessibility permission:', e);
      }
      try {
        // A GNOME session shows the window in front only through the extension: offered until
        // it is installed (then GNOME needs a new log-in, said once by the step).
        const extension = await invoke<ExtensionStatus>('get_desktop_extension_status');
        if (extension.needed && !extension.running && !extension.installed) {
          showWizard('screen-recording', '🧩 SHOWING WIZARD - the GNOME Shell extension is not installed');
          return;
        }
      } catch (e) {
        console.error('❌ Failed to check the desktop extension:', e);
      }
      await live.current.checkLoginStatus();
      void live.current.loadActivities();
      live.current.readStates();
      setInitComplete(true);
    };
    void init();

    try {
      listen('show-settings', () => {
        console.log('🎉 Settings event received from taskbar!');
        live.current.showSettings();
      });
    } catch (e) {
      console.error('Failed to listen for settings event:', e);
    }
  }, [live]);

  useEffect(() => {
    if (!initComplete) return;
    if (showPermissionsWizard) {
      console.log('⏸️ Wizard is showing - skipping auto-start features');
      return;
    }
    if ((!isLoggedIn && !isDemoMode) || loginOverlayShown) {
      console.log('⏸️ Not logged in and not in demo mode - skipping auto-start features');
      return;
    }
    if (!isDemoMode && !policyKnown) {
      console.log('⏸️ Waiting for the cloud settings before the auto-start');
      return;
    }
    const timer = setTimeout(() => live.current.autoStart(isDemoMode), AUTO_START_DELAY_MS);
    return () => clearTimeout(timer);
  }, [initComplete, showPermissionsWizard, isLoggedIn, isDemoMode, policyKnown, loginOverlayShown, live]);

  const onWizardComplete = useCallback(async () => {
    setShowPermissionsWizard(false);
    await live.current.checkLoginStatus();
    await live.current.loadActivities();
  }, [live]);

  const openExtensionStep = useCallback(() => {
    setWizardStep('screen-recording');
    setShowPermissionsWizard(true);
  }, []);

  return { showPermissionsWizard, wizardStep, onWizardComplete, openExtensionStep };
}
