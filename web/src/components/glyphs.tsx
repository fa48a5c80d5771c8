// The page's symbols, drawn as inline SVG in the text colour so that they never depend on the fonts
// a system happens to have. Each is decorative: the control that holds it carries the name.
import type { ReactNode } from 'react';

function Glyph({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <svg
      className={className ? `glyph ${className}` : 'glyph'}
      viewBox="0 0 16 16"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.6"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

/** ‹ or › */
export const ChevronGlyph = ({ back }: { back?: boolean }) => (
  <Glyph>
    <path d={back ? 'M10 3.5 5.5 8l4.5 4.5' : 'M6 3.5 10.5 8 6 12.5'} />
  </Glyph>
);

/** «« or »» */
export const DoubleChevronGlyph = ({ back }: { back?: boolean }) => (
  <Glyph>
    <path d={back ? 'M8 3.5 3.5 8 8 12.5M12.5 3.5 8 8l4.5 4.5' : 'M3.5 3.5 8 8l-4.5 4.5M8 3.5l4.5 4.5L8 12.5'} />
  </Glyph>
);

/** ↻ */
export const SyncGlyph = () => (
  <Glyph>
    <path d="M12.8 8.6A4.9 4.9 0 1 1 11.4 4.4" />
    <path d="M11.8 1.8v3h-3" />
  </Glyph>
);

/** ↪ */
export const LogoutGlyph = () => (
  <Glyph>
    <path d="M2.5 12.5V9.5a3 3 0 0 1 3-3h8" />
    <path d="M10.5 3.5l3 3-3 3" />
  </Glyph>
);

/** ⚙ */
export const GearGlyph = () => (
  <Glyph>
    <circle cx="8" cy="8" r="2.2" />
    <path d="M8 1.8v2M8 12.2v2M1.8 8h2M12.2 8h2" />
    <path d="M3.6 3.6 5 5M11 11l1.4 1.4M3.6 12.4 5 11M11 5l1.4-1.4" />
  </Glyph>
);
