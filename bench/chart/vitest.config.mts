// Runs the chart measurement only (not part of the unit tests).
import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

export default defineConfig({
  plugins: [vue()],
  root: new URL('../..', import.meta.url).pathname,
  test: {
    environment: 'happy-dom',
    include: ['bench/chart/measure.bench-run.ts'],
    testTimeout: 600000,
  },
});
