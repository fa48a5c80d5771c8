// Which category an activity belongs to, worked out from its app name and window title.
import type { Overrides } from '../types';

export interface Category {
  name: string;
  color: string;
}

interface AppCategory extends Category {
  apps: string[];
  titles: string[];
}

interface BrowserCategory extends Category {
  titles: string[];
}

const GAME_LAUNCHER = 'battle.net';

/** Tested in this order; keywords are lower case and match as substrings. */
export const APP_CATEGORIES: readonly AppCategory[] = [
  {
    name: 'Code',
    color: '#06b6d4',
    apps: ['cursor', 'vscode', 'code', 'xcode', 'android studio', 'intellij', 'terminal', 'iterm', 'warp'],
    titles: ['.ts', '.tsx', '.js', '.py', '.rs', '.go', 'github.com', 'localhost'],
  },
  {
    name: 'Meetings',
    color: '#8b5cf6',
    apps: ['zoom', 'meet', 'teams'],
    titles: ['slack huddle', 'discord call', 'meeting', 'call with'],
  },
  {
    name: 'Design',
    color: '#d946ef',
    apps: ['figma', 'sketch', 'adobe', 'photoshop', 'illustrator', 'canva'],
    titles: [],
  },
  {
    name: 'Documentation',
    color: '#f59e0b',
    apps: ['notion', 'obsidian', 'roam', 'word', 'docs', 'pages'],
    titles: ['notion', 'google docs', 'confluence'],
  },
  {
    name: 'Email',
    color: '#14b8a6',
    apps: ['mail', 'outlook', 'superhuman', 'spark'],
    titles: ['gmail', 'inbox'],
  },
  {
    name: 'Communication',
    color: '#8b5cf6',
    apps: ['slack', 'discord', 'teams', 'messages', 'telegram', 'whatsapp'],
    titles: [],
  },
  {
    name: 'Task Management',
    color: '#10b981',
    apps: ['linear', 'jira', 'asana', 'todoist', 'things', 'clickup', 'airtable'],
    titles: ['trello'],
  },
  {
    name: 'Entertainment',
    color: '#ec4899',
    apps: [
      GAME_LAUNCHER, 'battlenet', 'blizzard', 'steam', 'epic', 'riot', 'league of legends',
      'valorant', 'overwatch', 'heroes of the storm',
    ],
    titles: [GAME_LAUNCHER, 'blizzard', 'steam', 'heroes of the storm'],
  },
  {
    name: 'Productivity',
    color: '#84cc16',
    apps: ['calendar', 'fantastical', 'notes'],
    titles: ['calendar', 'google calendar'],
  },
  {
    name: 'System',
    color: '#94a3b8',
    apps: ['finder', 'system', 'settings', 'activity monitor'],
    titles: [],
  },
];

export const BROWSER_APP_NAMES: readonly string[] = ['chrome', 'safari', 'firefox', 'arc', 'brave', 'edge'];

export const BROWSER_CATEGORIES: readonly BrowserCategory[] = [
  {
    name: 'Entertainment',
    color: '#ec4899',
    titles: ['youtube', 'netflix', 'twitch', 'spotify', 'music', 'video'],
  },
  {
    name: 'Social Media',
    color: '#a855f7',
    titles: ['twitter', 'linkedin', 'facebook', 'instagram', 'reddit', 'x.com'],
  },
  {
    name: 'Research',
    color: '#22d3ee',
    titles: ['stackoverflow', 'documentation', 'tutorial', 'course', 'learn'],
  },
];

export const BROWSING: Category = { name: 'Browsing', color: '#3b82f6' };
export const OTHER: Category = { name: 'Other', color: '#78716c' };
export const MEETINGS: Category = { name: 'Meetings', color: '#8b5cf6' };

/** The names the category editor offers, each once, in table order. */
export const CATEGORY_CHOICES: readonly string[] = [
  ...new Set([
    ...APP_CATEGORIES.map((c) => c.name),
    ...BROWSER_CATEGORIES.map((c) => c.name),
    BROWSING.name,
    OTHER.name,
  ]),
];

const containsAny = (text: string, keywords: readonly string[]) => keywords.some((k) => text.includes(k));

export function categorizeActivity(
  appName: string,
  windowTitle?: string | null,
  overrides?: Overrides | null,
): Category {
  const app = (appName ?? '').toLowerCase();
  const title = (windowTitle ?? '').toLowerCase();

  const override = overrides && Object.prototype.hasOwnProperty.call(overrides, app) ? overrides[app] : undefined;
  if (override !== undefined) {
    const known =
      APP_CATEGORIES.find((c) => c.name === override) ?? BROWSER_CATEGORIES.find((c) => c.name === override);
    return known ? { name: known.name, color: known.color } : { name: override, color: OTHER.color };
  }

  if (containsAny(app, BROWSER_APP_NAMES)) {
    const hit = BROWSER_CATEGORIES.find((c) => containsAny(title, c.titles));
    return hit ? { name: hit.name, color: hit.color } : { ...BROWSING };
  }

  const hit = APP_CATEGORIES.find((c) => containsAny(app, c.apps) || containsAny(title, c.titles));
  return hit ? { name: hit.name, color: hit.color } : { ...OTHER };
}

export function isLockScreenApp(appName: string): boolean {
  const app = (appName ?? '').toLowerCase();
  return app.includes('loginwindow') || app.includes('screensaverengine');
}

/** Meetings take their category directly; everything else asks the categoriser. */
export function activityCategory(
  activity: { app_name: string; window_title?: string | null; is_meeting?: boolean },
  overrides: Overrides,
): Category {
  if (activity.is_meeting) return { ...MEETINGS };
  return categorizeActivity(activity.app_name, activity.window_title, overrides);
}
