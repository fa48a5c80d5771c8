import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import App from './App';
import { installPageFontStacks } from './logic/fontStacks';

// Before the first layout: every size and weight the page draws looks its fonts up through these.
installPageFontStacks();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
