// A line of text the frame shows above the page: failures that happen after
// the view that started them has gone (e.g. the avatar upload after login).
import { ref } from 'vue';

export const frameNotice = ref('');
