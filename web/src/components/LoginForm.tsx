// The login overlay shown when no stored login can be restored.
import { useState, type FormEvent } from 'react';

export interface LoginFormProps {
  onLogin: (email: string, password: string, rememberMe: boolean) => Promise<void>;
  onSkipDemo: () => void;
  isLoading: boolean;
  error: string | null;
  initialEmail: string;
}

const HOME = 'https://zarno.app';

export function LoginForm({ onLogin, onSkipDemo, isLoading, error, initialEmail }: LoginFormProps) {
  const [email, setEmail] = useState(initialEmail || '');
  const [password, setPassword] = useState('');
  const [rememberMe, setRememberMe] = useState(true);
  const [focusPassword] = useState(() => Boolean(initialEmail));

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    await onLogin(email, password, rememberMe);
  };

  return (
    <div className="login-overlay" role="dialog" aria-modal="true" aria-labelledby="login-title">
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
    </div>
  );
}
