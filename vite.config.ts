import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { minify } from 'terser';
import type { Plugin } from 'vite';

// Every embedded file is compressed alone, so each byte counts: a terser pass
// over the minified chunks still finds ~1.5 % (joined declarations, shorter
// conditionals). Safe transforms only: reactive getters have effects.
function terserPass(): Plugin {
  return {
    name: 'zv-terser-pass',
    apply: 'build',
    enforce: 'post',
    async generateBundle(_options, bundle) {
      for (const out of Object.values(bundle)) {
        if (out.type !== 'chunk') continue;
        const r = await minify(out.code, {
          module: true,
          ecma: 2020,
          compress: { passes: 2 },
          mangle: { toplevel: true },
          format: { comments: false },
        });
        if (r.code) out.code = r.code;
      }
    },
  };
}

export default defineConfig({
  plugins: [vue(), terserPass()],
  base: '/',
  server: { port: 1421, strictPort: true },
  // Views are written with the composition API only; devtools and hydration
  // details have no use in the embedded build.
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  build: {
    outDir: 'dist',
    target: 'esnext',
    emptyOutDir: true,
    // One style sheet, linked by the page. Scripts split at dynamic imports:
    // the entry holds what the first paint needs, every import() becomes a
    // chunk the host serves from the same embedded table.
    cssCodeSplit: false,
    assetsInlineLimit: 100000,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
});
