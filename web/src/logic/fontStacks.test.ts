import { describe, expect, it } from 'vitest';
import { familyName, installFontStacks, isGenericFamily, loadOwnFaces, pruneStack, splitStack } from './fontStacks';

const BODY = "'Zarno Glyphs', -apple-system, BlinkMacSystemFont, 'SF Pro Text', Inter, sans-serif";
const MONO = "'Zarno Glyphs', 'SF Mono', Monaco, monospace";

describe('font stacks', () => {
  it('splits a stack into its families, quoted names with commas and spaces kept whole', () => {
    expect(splitStack(BODY)).toEqual(["'Zarno Glyphs'", '-apple-system', 'BlinkMacSystemFont', "'SF Pro Text'", 'Inter', 'sans-serif']);
    expect(splitStack(`"Odd, Name", 'Two Words', serif`)).toEqual(['"Odd, Name"', "'Two Words'", 'serif']);
    expect(splitStack('  Open   Sans ,monospace ')).toEqual(['Open   Sans', 'monospace']);
    expect(familyName('"SF Mono"')).toBe('SF Mono');
    expect(familyName('Open   Sans')).toBe('Open Sans');
    expect(isGenericFamily('sans-serif')).toBe(true);
    expect(isGenericFamily('System-UI')).toBe(true);
    expect(isGenericFamily("'serif'")).toBe(false);  // a quoted name is a font's name
  });

  it.each([
    ['nothing of the stack here', BODY, [], "'Zarno Glyphs', sans-serif"],
    ['one family here', BODY, ['Inter'], "'Zarno Glyphs', Inter, sans-serif"],
    ['everything here: unchanged', BODY, ['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'Inter'], BODY],
    ['order kept', MONO, ['Monaco', 'SF Mono'], MONO],
    ['a stack of missing names only stays as written', "'SF Mono', Monaco", [], "'SF Mono', Monaco"],
  ])('%s', (_name, stack, here, expected) => {
    const present = new Set<string>(['Zarno Glyphs', ...here]);
    expect(pruneStack(stack, (f) => present.has(familyName(f)))).toBe(expected);
  });

  it('writes each stack cut to what is here, asks about each family once and never about its own fonts', () => {
    const styles = new Map<string, string>([
      ['--font-body', ` ${BODY}`],
      ['--font-mono', MONO],
      ['--font-ui', "'Zarno Glyphs', system-ui, sans-serif"],
    ]);
    const asked: string[] = [];
    const written = installFontStacks({
      read: (p) => styles.get(p) ?? '',
      write: (p, v) => styles.set(p, v),
      own: new Set(['Zarno Glyphs']),
      probe: (family) => {
        asked.push(familyName(family));
        return family === 'Monaco';
      },
    });
    expect(styles.get('--font-body')).toBe("'Zarno Glyphs', sans-serif");
    expect(styles.get('--font-mono')).toBe("'Zarno Glyphs', Monaco, monospace");
    expect(written).toEqual({ '--font-body': "'Zarno Glyphs', sans-serif", '--font-mono': "'Zarno Glyphs', Monaco, monospace" });
    expect(asked.sort()).toEqual(['-apple-system', 'BlinkMacSystemFont', 'Inter', 'Monaco', 'SF Mono', 'SF Pro Text']);
  });

  it('leaves the stacks as written where text cannot be measured', () => {
    const styles = new Map([['--font-body', BODY]]);
    const written = installFontStacks({ read: (p) => styles.get(p) ?? '', write: (p, v) => styles.set(p, v), own: new Set(), probe: null });
    expect(written).toEqual({});
    expect(styles.get('--font-body')).toBe(BODY);
  });

  it("asks for the page's own faces not loaded yet; a face that fails to load fails nothing", async () => {
    const asked: string[] = [];
    const face = (name: string, status: FontFaceLoadStatus, fails = false) => ({
      family: name,
      status,
      load: () => {
        asked.push(name);
        return fails ? Promise.reject(new Error('no such file')) : Promise.resolve();
      },
    });
    const faces = [face('emoji', 'unloaded'), face('symbols', 'unloaded', true), face('ready', 'loaded'), face('on its way', 'loading')];
    const doc = { fonts: { forEach: (f: (face: unknown) => void) => faces.forEach(f) } } as unknown as Document;
    await expect(loadOwnFaces(doc)).resolves.toBeDefined();
    expect(asked).toEqual(['emoji', 'symbols']);
  });
});
