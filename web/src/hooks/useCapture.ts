// Owns the background work's switches as the page knows them: tracking, screenshots, AI processing and the
// screen recording permission. Exposes the side column's toggles, the Settings AI toggle, `readStates` for start-up,
// `autoStart` for the start-up timer, `applyLoginScreenshotPolicy` / `applyScreenshotPolicy` for the cloud settings,
// and `switchOff` / `clearCloudWork` for logout and demo mode.
import { useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { useLatest } from './reply';
import { failureText } from '../logic/failures';

export function useCapture() {
  const [isTracking, setIsTracking] = useState(false);
  const [screenshotsEnabled, setScreenshotsEnabled] = useState(false);
  const [aiProcessingEnabled, setAiProcessingEnabled] = useState(false);
  const [screenRecordingPermission, setScreenRecordingPermission] = useState<boolean | null>(null);
  const live = useLatest({ screenshotsEnabled });
  // The organisation's last word on screenshots (undefined: not said), which the auto-start respects.
  const policy = useRef<boolean | undefined>(undefined);

  const readStates = useCallback(() => {
    invoke<boolean>('is_screenshots_enabled')
      .then(setScreenshotsEnabled)
      .catch((e) => console.error('Failed to check screenshots state:', e));
    invoke<boolean>('is_ai_processing_enabled')
      .then(setAiProcessingEnabled)
      .catch((e) => console.error('Failed to check AI processing state:', e));
  }, []);

  /** The start-up's background work: tracking always, screenshots (only once the organisation's policy, read now or
   *  last time for this user, says on) and AI outside demo mode. */
  const autoStart = useCallback((demo: boolean) => {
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
    if (demo) return;
    if (policy.current !== true) {
      console.log(
        policy.current === false
          ? '📸 Screenshots not auto-enabled: switched off by the organisation'
          : "📸 Screenshots not auto-enabled: the organisation's policy is not known yet",
      );
      setScreenshotsEnabled(false);
    } else {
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
    }
    console.log('🤖 Attempting to auto-enable AI processing...');
    invoke('enable_ai_processing')
      .then(() => {
        setAiProcessingEnabled(true);
        console.log('✅ AI processing auto-enabled successfully');
      })
      .catch((e) => console.error('❌ Failed to auto-enable AI processing:', e));
  }, []);

  /** The cloud settings' word on screenshots at login: off is passed on to the program at once. */
  const applyLoginScreenshotPolicy = useCallback((enabled: boolean) => {
    policy.current = enabled;
    setScreenshotsEnabled(enabled);
    if (!enabled) invoke('disable_screenshots').catch((e) => console.error('Failed to disable screenshots:', e));
  }, []);

  /** The periodic cloud settings' word on screenshots: the program follows when it differs from the page. */
  const applyScreenshotPolicy = useCallback(
    (wanted: boolean) => {
      policy.current = wanted;
      const current = live.current.screenshotsEnabled;
      if (wanted === current) return;
      console.log(`📸 Cloud settings changed screenshots: ${current} → ${wanted}`);
      invoke(wanted ? 'enable_screenshots' : 'disable_screenshots').catch((e) =>
        console.error(`Failed to ${wanted ? 'enable' : 'disable'} screenshots:`, e),
      );
      setScreenshotsEnabled(wanted);
    },
    [live],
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
        alert(failureText('Failed to start tracking', text));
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
      alert(failureText('Failed to toggle AI processing', e));
    }
  };

  /** Logout: everything off in the program (each failure only logged), then in the page. */
  const switchOff = useCallback(async () => {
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
    policy.current = undefined;
  }, []);

  /** Demo mode: no screenshots and no AI as far as the page shows. */
  const clearCloudWork = useCallback(() => {
    setScreenshotsEnabled(false);
    setAiProcessingEnabled(false);
  }, []);

  return {
    isTracking,
    screenshotsEnabled,
    aiProcessingEnabled,
    screenRecordingPermission,
    readStates,
    autoStart,
    applyLoginScreenshotPolicy,
    applyScreenshotPolicy,
    startTracking,
    stopTracking,
    toggleScreenshots,
    toggleAiProcessing,
    switchOff,
    clearCloudWork,
  };
}
