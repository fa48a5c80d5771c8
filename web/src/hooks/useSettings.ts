// Owns the settings and the organisation's policy as the page knows them: idle threshold, work hours, autostart,
// the user's role, whether the organisation manages the settings, and the program's configuration info.
// Exposes `applyLoginSettings` for the login flow, `applyPolledSettings` for the poll, `readStartupSettings` for
// start-up, and the Settings panel's handlers. `useCloudSettingsPoll` below runs the poll (every 2 minutes while
// logged in outside demo mode).
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge';
import type { ConfigInfo } from '../types';
import { cloudSettingsEffect, parseCloudSettings, type CloudSettingsEffect } from '../logic/account';
import { thresholdSeconds } from '../logic/sidebar';
import { parseReply, useLatest } from './reply';

const CLOUD_SETTINGS_MS = 2 * 60_000;

export interface ScreenshotPolicy {
  /** The login's cloud settings said on or off. */
  applyLoginScreenshotPolicy(enabled: boolean): void;
  /** A later poll's cloud settings said on or off. */
  applyScreenshotPolicy(enabled: boolean): void;
}

export function useSettings(policy: ScreenshotPolicy) {
  const [idleThresholdSeconds, setIdleThresholdSeconds] = useState(300);
  const [settingsManaged, setSettingsManaged] = useState(false);
  const [userRole, setUserRole] = useState('member');
  const [workStartHour, setWorkStartHour] = useState(9);
  const [workEndHour, setWorkEndHour] = useState(17);
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [configInfo, setConfigInfo] = useState<ConfigInfo | null>(null);
  const live = useLatest({ policy });

  /** The cloud settings right after a login or a session restore. */
  const applyLoginSettings = useCallback(
    async (failureLog: string, clearManagedOnFailure = false) => {
      try {
        const effect = cloudSettingsEffect(parseCloudSettings(await invoke<string>('fetch_cloud_settings')));
        if (effect.idleThresholdSeconds !== undefined) setIdleThresholdSeconds(effect.idleThresholdSeconds);
        if (effect.screenshotsEnabled !== undefined) live.current.policy.applyLoginScreenshotPolicy(effect.screenshotsEnabled);
        if (effect.userRole !== undefined) setUserRole(effect.userRole);
        setSettingsManaged(effect.settingsManaged);
        console.log('Applied cloud settings:', effect);
      } catch (e) {
        console.log(failureLog, e);
        if (clearManagedOnFailure) setSettingsManaged(false);
      }
    },
    [live],
  );

  /** What a later cloud settings poll says. */
  const applyPolledSettings = useCallback(
    (effect: CloudSettingsEffect) => {
      if (effect.idleThresholdSeconds !== undefined) setIdleThresholdSeconds(effect.idleThresholdSeconds);
      if (effect.screenshotsEnabled !== undefined) live.current.policy.applyScreenshotPolicy(effect.screenshotsEnabled);
    },
    [live],
  );

  const readStartupSettings = useCallback(() => {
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
  }, []);

  const setAutostart = async (enabled: boolean) => {
    try {
      await invoke(enabled ? 'enable_autostart' : 'disable_autostart');
      setAutostartEnabled(enabled);
    } catch (e) {
      console.error('Failed to change autostart setting:', e);
    }
  };

  /** Sets the program's idle threshold; `syncToCloud` also tells the portal. */
  const changeIdleThreshold = async (minutes: number, syncToCloud: boolean) => {
    const seconds = thresholdSeconds(minutes);
    try {
      await invoke('set_idle_threshold', { seconds });
    } catch (e) {
      console.error('Failed to set idle threshold:', e);
      return;
    }
    setIdleThresholdSeconds(seconds);
    if (syncToCloud) {
      invoke('sync_setting_to_cloud', { key: 'idle_threshold_seconds', value: String(seconds) }).catch((e) =>
        console.error('Failed to sync idle threshold:', e),
      );
    }
  };

  return {
    idleThresholdSeconds,
    settingsManaged,
    userRole,
    workStartHour,
    setWorkStartHour,
    workEndHour,
    setWorkEndHour,
    autostartEnabled,
    configInfo,
    applyLoginSettings,
    applyPolledSettings,
    readStartupSettings,
    setAutostart,
    changeIdleThreshold,
  };
}

/** The cloud settings poll: now and every 2 minutes while `active` (logged in outside demo mode). */
export function useCloudSettingsPoll(active: boolean, apply: (effect: CloudSettingsEffect) => void) {
  const live = useLatest(apply);
  useEffect(() => {
    if (!active) return;
    const syncSettings = async () => {
      try {
        console.log('☁️ syncSettings: calling fetch_cloud_settings...');
        const reply = await invoke<string>('fetch_cloud_settings');
        console.log('☁️ syncSettings: got response', reply);
        live.current(cloudSettingsEffect(parseCloudSettings(reply)));
      } catch (e) {
        console.error('☁️ syncSettings error:', e);
      }
    };
    void syncSettings();
    const timer = setInterval(() => void syncSettings(), CLOUD_SETTINGS_MS);
    return () => clearInterval(timer);
  }, [active, live]);
}
