// The name the top bar shows for the logged-in user. A login with an e-mail
// address (always so right after registering) would put the address there:
// the account's nickname is shown instead, the address stays in the tooltip.
import { ref, watch, type Ref } from 'vue';
import type { SessionRecord } from '../core/types';

export interface Profile {
  nickname?: unknown;
}

export const isEmailAccount = (account: string) => /^[^@\s]+@[^@\s]+$/.test(account.trim());

/** `load` fetches the profile of the current login (GET "/users/me"). */
export function useAccountName(session: Ref<SessionRecord | null>, load: () => Promise<Profile | null>): Ref<string> {
  const name = ref('');
  let asked = 0;
  watch(
    () => session.value?.account ?? '',
    async (account) => {
      const ask = ++asked;
      name.value = account;
      if (!isEmailAccount(account)) return;
      try {
        const nickname = (await load())?.nickname;
        if (ask === asked && typeof nickname === 'string' && nickname.trim() !== '') name.value = nickname.trim();
      } catch {
        // The address it is, then.
      }
    },
    { immediate: true },
  );
  return name;
}
