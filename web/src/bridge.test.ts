import { beforeAll, describe, expect, it, vi } from 'vitest';

interface Bridge {
  settle(id: number, ok: boolean, value: unknown): void;
  fetch(id: number, url: string): void;
  emit(name: string, payload: unknown): void;
}

const posted: { id: number; cmd: string; args: unknown }[] = [];
const fakeWindow: { webkit?: unknown; __zarnoBridge?: Bridge } = {};
let bridge: typeof import('./bridge');

beforeAll(async () => {
  vi.stubGlobal('window', fakeWindow);
  bridge = await import('./bridge');
});

const connect = () => {
  fakeWindow.webkit = { messageHandlers: { zarno: { postMessage: (t: string) => posted.push(JSON.parse(t)) } } };
};
const settle = (id: number, ok: boolean, value: unknown) => fakeWindow.__zarnoBridge!.settle(id, ok, value);

describe('invoke', () => {
  it('rejects with a clear text when the page is not inside the program', async () => {
    delete fakeWindow.webkit;
    await expect(bridge.invoke('get_config_info')).rejects.toBe(bridge.NO_BRIDGE_ERROR);
  });

  it('posts {id, cmd, args} with fresh ids and settles each promise by its id, in any order', async () => {
    connect();
    posted.length = 0;
    const a = bridge.invoke('get_recent_activities', { limit: 10000 });
    const b = bridge.invoke('delete_screenshot', { screenshotId: 7 });
    const c = bridge.invoke('is_logged_in');
    expect(posted.map((p) => p.cmd)).toEqual(['get_recent_activities', 'delete_screenshot', 'is_logged_in']);
    expect(posted[0].args).toEqual({ limit: 10000 });
    expect(posted[2].args).toEqual({});
    const ids = posted.map((p) => p.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids.every((id) => Number.isInteger(id) && id > 0)).toBe(true);

    settle(ids[2], true, false);
    settle(ids[0], true, [{ id: 1 }]);
    settle(ids[1], false, 'Failed to delete: locked');
    settle(ids[1], true, 'a second answer is ignored');
    settle(9999, true, 'unknown ids are ignored');
    await expect(c).resolves.toBe(false);
    await expect(a).resolves.toEqual([{ id: 1 }]);
    await expect(b).rejects.toBe('Failed to delete: locked');
  });

  it('turns a failed post into a rejection', async () => {
    fakeWindow.webkit = {
      messageHandlers: {
        zarno: {
          postMessage: () => {
            throw new Error('gone');
          },
        },
      },
    };
    await expect(bridge.invoke('start_tracking')).rejects.toMatch(/start_tracking.*gone/);
  });
});

describe('answers fetched from the program', () => {
  it('settles a call with the JSON fetched from the given address, or rejects with the failure', async () => {
    connect();
    posted.length = 0;
    const served: Record<string, Response> = {
      'zarno://app/__answer/a': new Response('[{"id":1,"window_title":"Caf\u00e9 \ud83d\ude00"}]', { status: 200 }),
      'zarno://app/__answer/b': new Response('Not found', { status: 404 }),
      'zarno://app/__answer/c': new Response('kept for no call', { status: 200 }),
    };
    const fetched: string[] = [];
    vi.stubGlobal('fetch', (url: string) => {
      fetched.push(url);
      return Promise.resolve(served[url]);
    });
    const a = bridge.invoke('get_recent_activities', { limit: 10000 });
    const b = bridge.invoke('get_activities_for_date', { date: '2026-01-05' });
    const [ida, idb] = posted.map((p) => p.id);
    fakeWindow.__zarnoBridge!.fetch(ida, 'zarno://app/__answer/a');
    fakeWindow.__zarnoBridge!.fetch(idb, 'zarno://app/__answer/b');
    fakeWindow.__zarnoBridge!.fetch(9999, 'zarno://app/__answer/c');
    await expect(a).resolves.toEqual([{ id: 1, window_title: 'Café 😀' }]);
    await expect(b).rejects.toBe('Failed to read the answer: Error: status 404');
    // An answer for no waiting call is still read, so that the program lets it go.
    expect(fetched).toEqual(['zarno://app/__answer/a', 'zarno://app/__answer/b', 'zarno://app/__answer/c']);
    vi.unstubAllGlobals();
    vi.stubGlobal('window', fakeWindow);
  });
});

describe('invokeAnswer', () => {
  it("hands over a large answer's address unread, and a small answer's value", async () => {
    connect();
    posted.length = 0;
    const fetched: string[] = [];
    vi.stubGlobal('fetch', (url: string) => {
      fetched.push(url);
      return Promise.reject(new Error('not to be fetched here'));
    });
    const large = bridge.invokeAnswer('get_recent_activities', { limit: 10000, afterId: 0 });
    const small = bridge.invokeAnswer('get_recent_activities', { limit: 10000, afterId: 7 });
    const failed = bridge.invokeAnswer('get_recent_activities', { limit: 10000, afterId: 8 });
    const [a, b, c] = posted.map((p) => p.id);
    fakeWindow.__zarnoBridge!.fetch(a, 'zarno://app/__answer/big');
    settle(b, true, { edits: 2, activities: [] });
    settle(c, false, 'Database error: locked');
    await expect(large).resolves.toEqual({ url: 'zarno://app/__answer/big' });
    await expect(small).resolves.toEqual({ value: { edits: 2, activities: [] } });
    await expect(failed).rejects.toBe('Database error: locked');
    expect(fetched).toEqual([]);
    vi.unstubAllGlobals();
    vi.stubGlobal('window', fakeWindow);
  });
});

describe('listen', () => {
  it('delivers events to every listener until it unsubscribes, despite a failing one', () => {
    const seen: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stop = bridge.listen('show-settings', (p) => seen.push(`a:${String(p)}`));
    bridge.listen('show-settings', () => {
      throw new Error('boom');
    });
    bridge.listen('show-settings', (p) => seen.push(`c:${String(p)}`));
    bridge.listen('other', () => seen.push('other'));
    fakeWindow.__zarnoBridge!.emit('show-settings', null);
    stop();
    fakeWindow.__zarnoBridge!.emit('show-settings', 1);
    expect(seen).toEqual(['a:null', 'c:null', 'c:1']);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
