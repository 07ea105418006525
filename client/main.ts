import { createApp } from 'vue';
import '../assets/style.css';
import App from './frame/App.vue';
import { reportFirstPaint } from './host/paint';

// Static modules have been fetched and evaluated by now.
performance.mark?.('zv-run');
createApp(App).mount('#app');
performance.mark?.('zv-mounted');
reportFirstPaint();
