// The page of All Activity in view: the rows matching the search, a hundred at a time. Worked out in line while
// the page holds the rows, else asked of the activities worker (only while the panel is open).
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Activity } from '../types';
import type { ActivityPage, BookSummary } from '../logic/activityBook';
import { filterActivities, pageInfo, pageRows, type PageInfo } from '../logic/panels';
import { askBook } from './bookClient';

export interface ShownPage {
  info: PageInfo;
  rows: Activity[];
  /** Only the newest rows are searched (the book holds no more of the list). */
  newestOnly: boolean;
}

const NO_PAGE: ShownPage = { info: pageInfo(0, 0), rows: [], newestOnly: false };

export function useActivityPage(book: BookSummary, search: string, page: number, open: boolean): ShownPage {
  const { mirror, version } = book;
  const matching = useMemo(() => (mirror && open ? filterActivities(mirror.list, search) : null), [mirror, open, search]);
  const inline = useMemo(() => (matching ? { info: pageInfo(matching.length, page), rows: pageRows(matching, page), newestOnly: mirror?.wholeAfter != null } : null), [matching, page, mirror]);

  const [off, setOff] = useState<ShownPage | null>(null);
  const latest = useRef(0);
  useEffect(() => {
    if (mirror || !open) return;
    const asked = ++latest.current;
    askBook<ActivityPage>({ type: 'page', search, page }).then(
      ({ info, rows, newestOnly }) => {
        if (asked === latest.current) setOff({ info, rows, newestOnly });
      },
      (e: unknown) => console.error('❌ Failed to read the activities:', e),
    );
  }, [mirror, version, open, search, page]);

  return inline ?? off ?? NO_PAGE;
}
