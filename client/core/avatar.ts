// The registration's avatar, sent through the host (a file upload the relay's
// JSON requests cannot carry) with the session's access token.
import { invoke, type RelayReply } from '../host';
import { isObject } from './json';
import { getAccessToken } from './session';

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

/** Sends an avatar image; resolves with its URL ("" when the service names none). */
export async function uploadAvatar(file: Blob & { name?: string }): Promise<string> {
  const token = await getAccessToken();
  const bytes = new Uint8Array(await file.arrayBuffer());
  const reply = await invoke<RelayReply>('upload_avatar', {
    bytesBase64: toBase64(bytes),
    filename: file.name || 'avatar.png',
    mime: file.type || 'image/png',
    token,
  });
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply.body);
  } catch {
    throw new Error(`HTTP ${reply.status}：非 JSON 响应`);
  }
  const env = isObject(parsed) ? parsed : {};
  if (reply.status >= 400 || env.code !== 0) {
    throw new Error(typeof env.message === 'string' && env.message !== '' ? env.message : `HTTP ${reply.status}`);
  }
  const data = env.data as { avatarUrl?: unknown } | null | undefined;
  return typeof data?.avatarUrl === 'string' ? data.avatarUrl : '';
}
