// The login overlay shown when no stored login can be restored.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { nextTask } from '../logic/nextTask';

export interface LoginFormProps {
  onLogin: (email: string, password: string, rememberMe: boolean) => Promise<void>;
  onSkipDemo: () => void;
  isLoading: boolean;
  error: string | null;
  initialEmail: string;
  /** The card comes in the task after the overlay's first frame (the page's own overlay; a hidden copy has it at once). */
  cardAfterFirstFrame?: boolean;
}

const HOME = 'https://zarno.app';

/**
 * The pieces the card is laid out ahead in (see inParts): the heading, the form and the divider, then Demo Mode and the
 * links. More pieces would not all be laid out while a short login check stands.
 */
export const LOGIN_CARD_PARTS = 2;

export function LoginForm({
  onLogin,
  onSkipDemo,
  isLoading,
  error,
  initialEmail,
  cardAfterFirstFrame,
}: LoginFormProps) {
  const card = useCardAfterFirstFrame(cardAfterFirstFrame);
  const [email, setEmail] = useState(initialEmail || '');
  const [password, setPassword] = useState('');
  const [rememberMe, setRememberMe] = useState(true);
  const [focusPassword] = useState(() => Boolean(initialEmail));

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    await onLogin(email, password, rememberMe);
  };

  return (
    <div ref={card.overlay} className="login-overlay" role="dialog" aria-modal="true" aria-labelledby="login-title">
      {card.shown && (
        <main className="login-container">
          <div className="login-header">
            <h1 className="login-logo" id="login-title">
              Zarno
            </h1>
            <div className="login-subtitle">Time tracking &amp; productivity insights</div>
          </div>
          <form className="login-form" onSubmit={submit}>
            <div className="form-group">
              <label htmlFor="login-email">Email</label>
              <input
                id="login-email"
                type="email"
                placeholder="you@company.com"
                required
                disabled={isLoading}
                autoFocus={!focusPassword}
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </div>
            <div className="form-group">
              <label htmlFor="login-password">Password</label>
              <input
                id="login-password"
                type="password"
                placeholder="Enter your password"
                required
                disabled={isLoading}
                autoFocus={focusPassword}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </div>
            <div className="form-group-checkbox">
              <label className="checkbox-label">
                <input
                  type="checkbox"
                  checked={rememberMe}
                  disabled={isLoading}
                  onChange={(e) => setRememberMe(e.target.checked)}
                />
                Remember me (auto-login on startup)
              </label>
            </div>
            {error && <div className="login-error">⚠️ {error}</div>}
            <button type="submit" className="login-btn-primary" disabled={isLoading || !email || !password}>
              {isLoading ? 'Logging in...' : 'Login'}
            </button>
          </form>
          <div className="login-divider">
            <span>or</span>
          </div>
          <button type="button" className="demo-btn" disabled={isLoading} onClick={onSkipDemo}>
            <span>👁️ Try Demo Mode</span>
            <span className="demo-btn-subtitle">No account needed • Local tracking only</span>
          </button>
          <div className="login-footer">
            <a href={`${HOME}/privacy`} target="_blank" rel="noopener noreferrer">
              Privacy
            </a>
            <span>•</span>
            <a href={`${HOME}/terms`} target="_blank" rel="noopener noreferrer">
              Terms
            </a>
            <span>•</span>
            <a href={HOME} target="_blank" rel="noopener noreferrer">
              zarno.app
            </a>
          </div>
        </main>
      )}
    </div>
  );
}

/**
 * Whether the card is drawn yet. Drawn in one frame with the overlay and the page under it, the card's first layout
 * and paint held the page's thread 110-170 ms on a cold engine. With `later`, the overlay's first frame has the page
 * under it and the overlay's background at the start of its fade-in (nearly transparent), and the card comes in the
 * task after that frame, a frame or two into the fade.
 */
function useCardAfterFirstFrame(later: boolean | undefined) {
  const overlay = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(!later);
  useEffect(() => {
    if (shown) return;
    let live = true;
    const show = () =>
      void nextTask().then(() => {
        if (live) setShown(true);
      });
    // The fade-in is ready once a frame has started it (CSS animations run on the page's own clock, not on timers);
    // with no fade-in to wait for, the card comes in the next task.
    const fade = overlay.current?.getAnimations()[0];
    if (fade) void fade.ready.then(show, show);
    else show();
    return () => {
      live = false;
    };
  }, [shown]);
  return { overlay, shown };
}
