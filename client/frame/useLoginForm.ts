// The state and the submission of the sign-in card, shared by its login and
// registration fields (provided by LoginView, injected by the field groups).
import { computed, inject, nextTick, onBeforeUnmount, ref, type InjectionKey } from 'vue';
import { login, register, uploadAvatar } from '../core/session';
import {
  AVATAR_FAILED_PREFIX,
  avatarError,
  consentHint,
  errorText,
  fieldProblems,
  formatDateTyping,
  padDate,
  registrationBody,
  type FieldName,
} from './login';
import { frameNotice } from './notice';

export function useLoginForm(initialError?: string) {
  const mode = ref<'login' | 'register'>('login');
  const account = ref('');
  const password = ref('');
  const username = ref('');
  const nickname = ref('');
  const email = ref('');
  const birthDate = ref('');
  const region = ref('OTHER');
  const privacy = ref(false);
  const terms = ref(false);
  const busy = ref(false);
  const error = ref(initialError ?? '');
  const avatarFile = ref<File | null>(null);
  const preview = ref<string | null>(null);
  const form = ref<HTMLFormElement | null>(null);

  const submitDisabled = computed(() => busy.value || (mode.value === 'register' && !(privacy.value && terms.value)));
  // Said beside the greyed-out button: what it still waits for.
  const submitHint = computed(() =>
    mode.value === 'register' && !busy.value ? consentHint(privacy.value, terms.value) : '',
  );
  // Our own checks, shown from the first submission on and kept up to date while typing.
  const checked = ref(false);
  const problems = computed<Partial<Record<FieldName, string>>>(() =>
    checked.value
      ? fieldProblems({
          mode: mode.value,
          account: account.value,
          password: password.value,
          nickname: nickname.value,
          username: username.value,
          email: email.value,
          birthDate: birthDate.value,
        })
      : {},
  );
  const field = (name: FieldName) => ({
    'aria-invalid': problems.value[name] ? ('true' as const) : undefined,
    'aria-describedby': problems.value[name] ? `problem-${name}` : undefined,
  });

  function onDateInput(ev: Event): void {
    const input = ev.target as HTMLInputElement;
    birthDate.value = formatDateTyping(input.value);
    input.value = birthDate.value;
  }

  function releasePreview(): void {
    if (preview.value) URL.revokeObjectURL(preview.value);
    preview.value = null;
  }

  function onAvatar(ev: Event): void {
    const input = ev.target as HTMLInputElement;
    const file = input.files?.[0];
    if (!file) return;
    const err = avatarError(file);
    if (err) {
      error.value = err;
      return;
    }
    error.value = '';
    releasePreview();
    avatarFile.value = file;
    preview.value = URL.createObjectURL(file);
  }

  function switchMode(): void {
    mode.value = mode.value === 'login' ? 'register' : 'login';
    error.value = '';
    checked.value = false;
  }

  async function submit(): Promise<void> {
    if (busy.value) return;
    birthDate.value = padDate(birthDate.value);
    checked.value = true;
    if (Object.keys(problems.value).length > 0) {
      await nextTick();
      form.value?.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
      return;
    }
    error.value = '';
    busy.value = true;
    try {
      if (mode.value === 'login') {
        await login(account.value.trim(), password.value);
      } else {
        await register(
          registrationBody({
            username: username.value,
            nickname: nickname.value,
            email: email.value,
            password: password.value,
            birthDate: birthDate.value,
            region: region.value,
          }),
        );
        const file = avatarFile.value;
        if (file) {
          try {
            await uploadAvatar(file);
          } catch (e) {
            // The session is set by now, so this view is on its way out:
            // the frame shows the text instead.
            error.value = AVATAR_FAILED_PREFIX + errorText(e);
            frameNotice.value = error.value;
          }
        }
      }
    } catch (e) {
      error.value = errorText(e);
    } finally {
      busy.value = false;
    }
  }

  onBeforeUnmount(releasePreview);

  return {
    mode,
    account,
    password,
    username,
    nickname,
    email,
    birthDate,
    region,
    privacy,
    terms,
    busy,
    error,
    avatarFile,
    preview,
    form,
    submitDisabled,
    submitHint,
    problems,
    field,
    onDateInput,
    onAvatar,
    switchMode,
    submit,
  };
}

export type LoginForm = ReturnType<typeof useLoginForm>;

export const LOGIN_FORM: InjectionKey<LoginForm> = Symbol('login form');

/** The card's form state, for the field groups inside LoginView. */
export function useInjectedLoginForm(): LoginForm {
  const form = inject(LOGIN_FORM);
  if (!form) throw new Error('login fields outside LoginView');
  return form;
}
