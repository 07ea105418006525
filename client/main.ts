import { createApp } from 'vue';
import '../assets/style.css';
import App from './frame/App.vue';
import { reportFirstPaint } from './host/paint';

createApp(App).mount('#app');
reportFirstPaint();
