// The first-run permissions wizard.
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge';

const IS_MAC = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
const QUIT_KEYS = IS_MAC ? 'Cmd+Q' : 'Alt+F4';
/** The platform word for the single instruction shown off a Mac. */
const PLATFORM = typeof navigator !== 'undefined' && /Windows/.test(navigator.userAgent) ? 'Windows' : 'Linux';

export const WIZARD_COMPLETED_KEY = 'zarno_permissions_wizard_completed';

export type Step = 'welcome' | 'accessibility' | 'screen-recording';

function Steps({ items }: { items: { title: string; note?: string }[] }) {
  return (
    <div className="permissions-steps">
      {items.map((item, i) => (
        <div className="step" key={item.title}>
          <div className="step-number">{i + 1}</div>
          <div className="step-content">
            <div className="step-title">{item.title}</div>
            {item.note && <div className="step-note">{item.note}</div>}
          </div>
        </div>
      ))}
    </div>
  );
}

export type ExtensionStatus = { needed: boolean; installed: boolean; running: boolean };

/** On GNOME Wayland sessions: installs the Shell extension through which Zarno sees the window in front. */
function DesktopExtension() {
  const [status, setStatus] = useState<ExtensionStatus | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    invoke<ExtensionStatus>('get_desktop_extension_status')
      .then(setStatus)
      .catch((e) => console.error('Failed to check the desktop extension:', e));
  }, []);

  if (!status?.needed || status.running) return null;

  const install = async () => {
    setBusy(true);
    try {
      const { running } = await invoke<{ running: boolean }>('install_desktop_extension');
      setResult(
        running
          ? '✅ The extension is installed and running.'
          : '✅ The extension is installed. GNOME loads a new extension only at the next log-in: log out and back in once.',
      );
    } catch (e) {
      setResult(`❌ ${String(e)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="permissions-info">
      <div className="permission-item">
        <span className="permission-item-icon">🧩</span>
        <div>
          <div className="permission-item-title">GNOME Shell extension</div>
          <div className="permission-item-text">
            On GNOME, Zarno sees the window in front and takes screenshots through a small extension of its own.
          </div>
        </div>
      </div>
      {result ? (
        <p className="step-note" role="status">
          {result}
        </p>
      ) : (
        <button className="btn-secondary" disabled={busy} onClick={() => void install()}>
          {busy ? '⏳ Installing...' : status.installed ? 'Enable GNOME Shell Extension' : 'Install GNOME Shell Extension'}
        </button>
      )}
    </div>
  );
}

export function PermissionsWizard({ onComplete, initialStep = 'welcome' }: { onComplete: () => void; initialStep?: Step }) {
  const [step, setStep] = useState<Step>(initialStep);
  const [granted, setGranted] = useState(false);
  const [checking, setChecking] = useState(false);
  const [requested, setRequested] = useState(false);

  const checkAccessibility = useCallback(async () => {
    setChecking(true);
    try {
      setGranted(await invoke<boolean>('check_accessibility_permission'));
    } catch (e) {
      console.error('Failed to check accessibility permission:', e);
    } finally {
      setChecking(false);
    }
  }, []);

  useEffect(() => {
    if (step !== 'accessibility') return;
    void checkAccessibility();
    const timer = setInterval(() => void checkAccessibility(), 2000);
    return () => clearInterval(timer);
  }, [step, checkAccessibility]);

  const openAccessibilitySettings = () => {
    invoke('open_system_settings', { panel: 'accessibility' }).catch((e) => console.error('Failed to open settings:', e));
  };

  const openScreenRecordingSettings = async () => {
    setRequested(true);
    try {
      await invoke('trigger_screen_recording_prompt');
      await invoke('open_system_settings', { panel: 'screen_recording' });
    } catch (e) {
      console.error('Failed to open screen recording settings:', e);
      try {
        await invoke('open_system_settings', { panel: 'screen_recording' });
      } catch (e2) {
        console.error('Failed to open settings:', e2);
        setRequested(false);
      }
    }
  };

  const complete = () => {
    console.log('✅ Permissions wizard completed - setting completion flag');
    try {
      localStorage.setItem(WIZARD_COMPLETED_KEY, 'true');
    } catch (e) {
      console.error('Failed to store wizard completion:', e);
    }
    onComplete();
  };

  let body;
  if (step === 'welcome') {
    body = (
      <>
        <div className="permissions-header">
          <div className="permissions-icon">🔐</div>
          <h2>Welcome to Zarno!</h2>
          <p>To track your productivity, Zarno needs a few permissions.</p>
        </div>
        <div className="permissions-info">
          {IS_MAC && (
            <div className="permission-item">
              <span className="permission-item-icon">✅</span>
              <div>
                <div className="permission-item-title">Accessibility Access</div>
                <div className="permission-item-text">Required to see which apps you're using and track active time</div>
              </div>
            </div>
          )}
          <div className="permission-item">
            <span className="permission-item-icon">📸</span>
            <div>
              <div className="permission-item-title">Screen Recording</div>
              <div className="permission-item-text">For AI-powered screenshot analysis and productivity insights</div>
            </div>
          </div>
        </div>
        <div className="permissions-privacy-notice">
          <p>
            <strong>🔒 Your Privacy Matters</strong>
          </p>
          <p>
            Zarno tracks app names, window titles, and takes periodic screenshots for AI analysis. We never capture
            keystrokes or passwords. Screenshots can be enabled or disabled by your organization admin.
          </p>
        </div>
        <button className="btn-primary" onClick={() => setStep(IS_MAC ? 'accessibility' : 'screen-recording')}>
          Get Started
        </button>
      </>
    );
  } else if (step === 'accessibility') {
    body = (
      <>
        <div className="permissions-progress">
          <div className="progress-step active">1</div>
          <div className="progress-line" />
          <div className="progress-step">2</div>
        </div>
        <div className="permissions-header">
          <div className={granted ? 'permissions-icon success' : 'permissions-icon'}>{granted ? '✅' : '🔓'}</div>
          <h2>Enable Accessibility Access</h2>
          <p>This allows Zarno to see which apps you're using</p>
        </div>
        {granted ? (
          <>
            <div className="permission-granted">
              <div className="success-icon">✅</div>
              <h3>Permission Granted!</h3>
              <p>Zarno can now track your productivity</p>
            </div>
            <button className="btn-primary" onClick={() => setStep('screen-recording')}>
              Continue
            </button>
          </>
        ) : (
          <>
            <Steps
              items={[
                { title: 'Click the button below to open System Settings' },
                { title: 'Find "Zarno" in the list and toggle it ON' },
                { title: 'Enter your password or use Touch ID when prompted' },
                { title: "Come back here - we'll detect it automatically" },
              ]}
            />
            <div className="permissions-buttons">
              <button className="btn-primary" onClick={openAccessibilitySettings}>
                Open System Settings
              </button>
              <button className="btn-secondary" disabled={checking} onClick={() => void checkAccessibility()}>
                {checking ? '⏳ Checking...' : '🔄 Check Now'}
              </button>
            </div>
            <div className="checking-status">
              <p>{checking ? '🔄 Checking permissions...' : '⏳ Waiting for permission to be granted...'}</p>
            </div>
          </>
        )}
      </>
    );
  } else {
    body = (
      <>
        <div className="permissions-progress">
          {IS_MAC ? (
            <>
              <div className="progress-step complete">✓</div>
              <div className="progress-line complete" />
              <div className="progress-step active">2</div>
            </>
          ) : (
            <div className="progress-step active">1</div>
          )}
        </div>
        <div className="permissions-header">
          <div className="permissions-icon">📸</div>
          <h2>Enable Screen Recording</h2>
          <p>Required for AI-powered screenshot analysis</p>
        </div>
        <div className="permissions-info optional-notice">
          <p>
            <strong>This permission is required</strong> for AI-powered screenshot analysis.
          </p>
        </div>
        {IS_MAC ? (
          <>
            <Steps
              items={[
                { title: 'Click "Open Screen Recording Settings" below' },
                { title: 'Find "Zarno" and toggle it ON', note: 'You may be prompted for your password or Touch ID' },
                {
                  title: `Quit Zarno (${QUIT_KEYS}) and restart`,
                  note: 'Permission changes require an app restart to take effect',
                },
              ]}
            />
            <div className="permissions-buttons">
              <button className="btn-primary" onClick={() => void openScreenRecordingSettings()}>
                Open Screen Recording Settings
              </button>
              {requested && (
                <div className="checking-status">
                  <p>✅ Enable Zarno in System Settings, then quit Zarno ({QUIT_KEYS}) and restart</p>
                </div>
              )}
              <button className="btn-secondary" onClick={complete}>
                {requested ? "I've Granted Permission - Continue" : 'Skip For Now'}
              </button>
              {!requested && <p className="step-note">You can set this up later when enabling screenshots</p>}
            </div>
          </>
        ) : (
          <>
            <Steps
              items={[
                {
                  title: `${PLATFORM} does not require screen recording permission`,
                  note: `Screenshots will work automatically on ${PLATFORM}`,
                },
              ]}
            />
            <DesktopExtension />
            <button className="btn-primary" onClick={complete}>
              Continue
            </button>
          </>
        )}
      </>
    );
  }

  return (
    <div className="permissions-overlay">
      <div className="permissions-container">{body}</div>
    </div>
  );
}
