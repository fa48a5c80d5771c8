// One server and one browser per test file.
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import type { Server } from 'node:http';
import { launch, open, serveDist, type OpenOptions } from './harness';

export function usePage() {
  const env = { browser: undefined as unknown as Browser, server: undefined as unknown as Server, url: '' };
  beforeAll(async () => {
    const served = await serveDist();
    env.server = served.server;
    env.url = served.url;
    env.browser = await launch();
  });
  afterAll(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  return (options?: OpenOptions) => open(env.browser, env.url, options);
}
