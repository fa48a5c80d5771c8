import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import App from './App';
import { installPageFontStacks, loadOwnFaces } from './logic/fontStacks';

// Before the first layout: every size and weight the page draws looks its fonts up through these.
installPageFontStacks();
// The page's own glyphs come first in every stack and block their text until loaded: asked for now,
// while the splash stands, so the first layout that needs them does not wait for them and then lay
// the page out again when they arrive.
void loadOwnFaces();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
