// What of the page is cut off, as one function expression that the browser tests and the program's
// own window (through its inspector) both evaluate: `(source)()` gives
//   cut:      the parts of a view that a clipping ancestor cuts, named with what cuts them;
//   sideways: the scrolling containers that scroll sideways (none should).
// A part is cut when it sticks out of an ancestor that clips without scrolling along that axis
// (the window counts as one); inside an ancestor that scrolls along that axis it is reachable.
() => {
  const parts = [
    '.app-header button', '.card', '.card h3', '.sidebar-card', '.tracking-btn', '.score-item',
    '.breakdown-item', '.timeline-hour', '.top-app-item', '.peak-hour-bar', '.activity-item',
    '.workblock-item', '.week-day', '.heatmap-row', '.productivity-chart-container',
    '.all-activity-search', '.activity-table-header', '.activity-table-row', '.activity-table-footer',
    '.setting-row', '.screenshots-grid', '.login-container', '.login-btn-primary', '.demo-btn',
    '.ai-result-card',
  ].join(', ');
  const name = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`;
  const cut = [];
  for (const el of document.querySelectorAll(parts)) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    // What an overlay keeps from being drawn (content-visibility or visibility hidden) is not on screen to be cut.
    if (el.checkVisibility && !el.checkVisibility({ visibilityProperty: true, checkVisibilityCSS: true })) continue;
    let by = null;
    let reachable = false;
    for (let a = el.parentElement; a && !reachable && !by; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const ar = a.getBoundingClientRect();
      const outY = r.top < ar.top - 1 || r.bottom > ar.bottom + 1;
      const outX = r.left < ar.left - 1 || r.right > ar.right + 1;
      const scrollsY = /auto|scroll/.test(cs.overflowY);
      const scrollsX = /auto|scroll/.test(cs.overflowX);
      if ((outY && !scrollsY) || (outX && !scrollsX)) by = name(a);
      else if (outY || outX) reachable = true;
    }
    if (!by && !reachable && (r.bottom > innerHeight + 1 || r.right > innerWidth + 1)) by = 'the window';
    if (by) cut.push(`${name(el)} "${(el.textContent ?? '').trim().slice(0, 20)}" cut by ${by}`);
  }
  const sideways = [...document.querySelectorAll('*')]
    .filter((e) => e.scrollWidth > e.clientWidth + 1 && /auto|scroll/.test(getComputedStyle(e).overflowX))
    .map(name);
  return { cut, sideways };
}
