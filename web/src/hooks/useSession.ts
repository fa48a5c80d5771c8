// Owns the session as the page knows it: logged in or not, the account's e-mail, the stored e-mail to pre-fill,
// the start-up login check, the login overlay and the header's mini login, demo mode and the header's status text,
// and whether the organisation's policy (the cloud settings of this login or restore) is known yet.
// Exposes `checkLoginStatus` for start-up and the login, logout, sync and demo handlers.
import { startTransition, useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { loginErrorMessage } from '../logic/account';
import { useLatest } from './reply';
import { failureText } from '../logic/failures';

export interface SessionDeps {
  /** Reads and applies the cloud settings after a login or restore. */
  applyLoginSettings(failureLog: string, clearManagedOnFailure?: boolean): Promise<void>;
  loadActivities(): Promise<void>;
  /** Switches the background work off before a logout. */
  switchOff(): Promise<void>;
  /** Demo mode shows no cloud work. */
  clearCloudWork(): void;
}

export function useSession(deps: SessionDeps) {
  const [isLoggedIn, setIsLoggedIn] = useState(false);
  const [userEmail, setUserEmail] = useState('');
  const [savedEmail, setSavedEmail] = useState('');
  const [isCheckingAuth, setIsCheckingAuth] = useState(true);
  const [showLoginScreen, setShowLoginScreen] = useState(false);
  const [loginError, setLoginError] = useState<string | null>(null);
  const [isLoggingIn, setIsLoggingIn] = useState(false);
  const [isDemoMode, setIsDemoMode] = useState(false);
  const [showMiniLogin, setShowMiniLogin] = useState(false);
  const [headerStatus, setHeaderStatus] = useState('');
  // The cloud settings of this login or restore have been read (or failed to), so the organisation's policy is known.
  const [policyKnown, setPolicyKnown] = useState(false);
  const live = useLatest({ deps, isDemoMode });
  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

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
        startTransition(() => {
          setIsLoggedIn(true);
          setUserEmail(email);
          setShowLoginScreen(false);
        });
        await live.current.deps.applyLoginSettings('No cloud settings or fetch failed:', true);
        setPolicyKnown(true);
      } else {
        console.log('⚠️ Not logged in, showing login screen');
        await showLogin();
      }
    } catch (e) {
      console.error('Login check failed:', e);
      await showLogin();
    } finally {
      // The first draw of the dashboard (behind the overlay, or for the restored login) is the page's
      // largest: as a transition it is drawn in slices.
      startTransition(() => setIsCheckingAuth(false));
    }
  }, [live]);

  /** One login, from the overlay or the header: demo mode ends, and the organisation's settings are read before the
   *  auto-start. Without "Remember me" the program keeps the login for this run only and writes nothing to disk. */
  const signIn = async (email: string, password: string, rememberMe: boolean) => {
    setPolicyKnown(false);
    await invoke('login_to_supabase', { email, password, rememberMe });
    startTransition(() => {
      setIsDemoMode(false);
      setIsLoggedIn(true);
      setUserEmail(email);
      setShowLoginScreen(false);
    });
    console.log(
      rememberMe
        ? '💾 Remember me checked - credentials saved for auto-login'
        : '🔓 Remember me not checked - login kept for this run only',
    );
    await live.current.deps.applyLoginSettings('Failed to fetch cloud settings:');
    setPolicyKnown(true);
    await live.current.deps.loadActivities();
  };

  const handleLogin = async (email: string, password: string, rememberMe: boolean) => {
    setIsLoggingIn(true);
    setLoginError(null);
    try {
      await signIn(email, password, rememberMe);
    } catch (e) {
      console.error('Login failed:', e);
      setLoginError(loginErrorMessage(String(e)));
    } finally {
      setIsLoggingIn(false);
    }
  };

  const logout = async () => {
    await deps.switchOff();
    try {
      await invoke('logout_from_supabase');
    } catch (e) {
      console.error('Logout failed:', e);
      return;
    }
    setIsLoggedIn(false);
    setUserEmail('');
    setPolicyKnown(false);
  };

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

  const startDemoMode = () => {
    startTransition(() => {
      setIsDemoMode(true);
      setShowLoginScreen(false);
      setIsLoggedIn(false);
    });
    deps.clearCloudWork();
    console.log(
      '📍 Running in DEMO MODE:\n   ✅ Local tracking active\n   ❌ Screenshots disabled\n   ❌ AI analysis disabled\n   ❌ Cloud sync disabled',
    );
  };

  const miniLogin = async () => {
    const email = (document.getElementById('mini-login-email') as HTMLInputElement | null)?.value ?? '';
    const password = (document.getElementById('mini-login-password') as HTMLInputElement | null)?.value ?? '';
    setHeaderStatus('Logging in...');
    try {
      await signIn(email, password, true);
      setShowMiniLogin(false);
      setHeaderStatus('');
    } catch (e) {
      setHeaderStatus(failureText('Login failed', e));
    }
  };

  return {
    isLoggedIn,
    userEmail,
    savedEmail,
    isCheckingAuth,
    setIsCheckingAuth,
    showLoginScreen,
    loginError,
    isLoggingIn,
    isDemoMode,
    policyKnown,
    showMiniLogin,
    setShowMiniLogin,
    headerStatus,
    checkLoginStatus,
    handleLogin,
    logout,
    syncNow,
    startDemoMode,
    miniLogin,
  };
}
