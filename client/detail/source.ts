// The service calls the detail panels make, in one module so tests can
// replace them together.
export { api } from '../core/api';
export { getAccessToken } from '../core/session';
export { loadHtSnapshot, loadOddsHistory, loadOpeningSnapshot } from '../core/loaders';
