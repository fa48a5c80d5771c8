// One server and one browser per test file.
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import type { Server } from 'node:http';
import { launch, open, serveDist, type OpenOptions } from './harness';

/** `launchEnv`: more environment for the browser (its fonts, say). */
export function usePage(launchEnv?: () => Record<string, string>) {
  const env = { browser: undefined as unknown as Browser, server: undefined as unknown as Server, url: '' };
  beforeAll(async () => {
    const served = await serveDist();
    env.server = served.server;
    env.url = served.url;
    env.browser = await launch(launchEnv?.());
  });
  afterAll(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  return (options?: OpenOptions) => open(env.browser, env.url, options);
}
