import { defineConfig } from 'vitest/config';

// The program serves dist/ from the root of its own scheme; relative URLs also let the
// built page open straight from disk in the end-to-end checks.
export default defineConfig({
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    chunkSizeWarningLimit: 2000,
    cssMinify: false,
  },
  // The activities worker is loaded as a module, from the same origin as the page.
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
