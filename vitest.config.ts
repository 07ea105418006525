import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

export default defineConfig({
  plugins: [vue()],
  test: {
    environment: 'happy-dom',
    globals: true,
    include: ['client/**/*.test.ts', 'scripts/**/*.test.mjs'],
    reporters: ['default', './tests/vitest-reporter.ts'],
  },
});
