import { createApp } from 'vue';
import '../assets/style.css';
import App from './frame/App.vue';

createApp(App).mount('#app');
