// The page's start, a piece per task: the font stacks, then React's DOM renderer, then the page's own code, then
// the first draw. On a cold engine each piece is 30-60 ms of parsing and running script; run as one task they held
// the page's thread for 100-150 ms before the splash could show.
import { StrictMode } from 'react';
import './styles.css';
import { installPageFontStacks, loadOwnFaces } from './logic/fontStacks';
import { nextTask } from './logic/nextTask';

async function start() {
  await nextTask();
  // Before the first layout: every size and weight the page draws looks its fonts up through these.
  installPageFontStacks();
  // The page's own glyphs come first in every stack and block their text until loaded: asked for now, while the
  // page starts, so the first layout that needs them does not wait for them and then lay the page out again when
  // they arrive.
  void loadOwnFaces();
  await nextTask();
  const { createRoot } = await import('react-dom/client');
  await nextTask();
  const { default: App } = await import('./App');
  await nextTask();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

start().catch((e: unknown) => console.error('❌ The page failed to start:', e));
