// The page's activities worker: holds the loaded activities and answers the page's requests about them by id
// (see logic/activityBook.ts). A large read is fetched and parsed here, never on the page's thread.
import { ActivityBook, INLINE_ROWS, type BookRequest } from './logic/activityBook';

const book = new ActivityBook(INLINE_ROWS);

async function readUrl(url: string): Promise<unknown> {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`status ${response.status}`);
  return JSON.parse(await response.text()) as unknown;
}

self.onmessage = (event: MessageEvent<{ id: number; request: BookRequest }>) => {
  const { id, request } = event.data;
  book.answer(request, readUrl).then(
    (answer) => self.postMessage({ id, ok: true, answer }),
    (e: unknown) => self.postMessage({ id, ok: false, error: String(e) }),
  );
};
