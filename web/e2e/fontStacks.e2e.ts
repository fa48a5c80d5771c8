// The page draws with font stacks that name only the families the desktop has, in the order its
// stylesheet gives them: the macOS and Windows names drop out, a family that is here stays.
import { describe, expect, it } from 'vitest';
import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { usePage } from './setup';
import { signedOutReplies } from './fixtures';

/**
 * The system's fonts, plus two of them again under names the stacks hold: DejaVu Serif as "Inter"
 * and DejaVu Sans Mono as "Monaco".
 */
function desktopWithInterAndMonaco(): Record<string, string> {
  const dir = mkdtempSync(join(tmpdir(), 'zarno-stacks-'));
  mkdirSync(join(dir, 'renamed'));
  symlinkSync('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf', join(dir, 'renamed', 'as-inter.ttf'));
  symlinkSync('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', join(dir, 'renamed', 'as-monaco.ttf'));
  const rename = (file: string, family: string) =>
    `<match target="scan"><test name="file" compare="contains"><string>${file}</string></test>` +
    `<edit name="family" mode="assign_replace"><string>${family}</string></edit></match>`;
  const file = join(dir, 'fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>\n<fontconfig><include ignore_missing="yes">/etc/fonts/fonts.conf</include>` +
      `<dir>${dir}/renamed</dir><cachedir>${dir}/cache</cachedir>` +
      `${rename('as-inter', 'Inter')}${rename('as-monaco', 'Monaco')}</fontconfig>\n`,
  );
  return { FONTCONFIG_FILE: file };
}

const openPage = usePage(desktopWithInterAndMonaco);

describe('font stacks', () => {
  it('keep the families the desktop has, in their order, and drop the others', async () => {
    const { page, context } = await openPage({ replies: signedOutReplies() });
    try {
      await page.waitForSelector('.login-overlay');
      const stacks = await page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        const of = (p: string) => root.getPropertyValue(p).trim().replace(/"/g, "'");
        return {
          root: of('--font-root'),
          body: of('--font-body'),
          ui: of('--font-ui'),
          mono: of('--font-mono'),
          table: of('--font-mono-table'),
          drawn: getComputedStyle(document.body).fontFamily.replace(/"/g, "'"),
        };
      });
      expect(stacks).toEqual({
        root: "'Zarno Glyphs', sans-serif",
        body: "'Zarno Glyphs', Inter, sans-serif",
        ui: "'Zarno Glyphs', system-ui, sans-serif",
        mono: "'Zarno Glyphs', Monaco, monospace",
        table: "'Zarno Glyphs', Monaco, monospace",
        drawn: "'Zarno Glyphs', Inter, sans-serif",
      });
    } finally {
      await context.close();
    }
  });
});
