// Works out the dashboards' figures off the page's main thread: one request in, one answer out, by id.
import { computeFigures, type FiguresRequest } from './logic/figures';

self.onmessage = (event: MessageEvent<{ id: number; request: FiguresRequest }>) => {
  const { id, request } = event.data;
  self.postMessage({ id, figures: computeFigures(request) });
};
