// Which texts of the page are drawn over one another, as one function expression that the browser
// tests and the program's own window (through its inspector) both evaluate: `(source)()` gives a
// list of "text A" over "text B" pairs. A text's box is the part of its line boxes left inside
// every ancestor that clips it (a text cut with an ellipsis, rows scrolled out of their list), so
// only what is drawn counts; hidden texts, the tooltip and the charts' own drawing are left out.
() => {
  const clipped = (rect, el) => {
    let { left, top, right, bottom } = rect;
    for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const r = a.getBoundingClientRect();
      if (cs.overflowX !== 'visible') (left = Math.max(left, r.left)), (right = Math.min(right, r.right));
      if (cs.overflowY !== 'visible') (top = Math.max(top, r.top)), (bottom = Math.min(bottom, r.bottom));
    }
    return right - left > 1 && bottom - top > 1 ? { left, top, right, bottom } : null;
  };
  const boxes = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const el = t.parentElement;
    if (!el || !t.textContent.trim() || el.closest('svg, .custom-tooltip, .layout-warmup, [inert]')) continue;
    if (el.checkVisibility && !el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(t);
    for (const rect of range.getClientRects()) {
      const box = clipped(rect, el);
      if (box) boxes.push({ box, node: t, text: t.textContent.trim().slice(0, 24) });
    }
  }
  const over = [];
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      if (boxes[i].node === boxes[j].node) continue;
      const a = boxes[i].box;
      const b = boxes[j].box;
      const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (x > 1 && y > 1) over.push(`"${boxes[i].text}" over "${boxes[j].text}"`);
    }
  }
  return over;
}
