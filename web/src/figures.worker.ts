// Works out the dashboards' figures off the page's main thread: one request in, one answer out, by id. The rows
// come only when they changed since the last request (a new override alone sends none), and are kept here.
import { computeFigures, type FiguresRequest, type FiguresRows } from './logic/figures';

let rows: FiguresRows = { viewActivities: [], fallbackSource: null, weekRows: null };

self.onmessage = (event: MessageEvent<{ id: number; request: FiguresRequest; rows: FiguresRows | null }>) => {
  const { id, request } = event.data;
  if (event.data.rows) rows = event.data.rows;
  self.postMessage({ id, figures: computeFigures({ ...request, ...rows }) });
};
