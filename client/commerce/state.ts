// The commerce part of an analysis panel's state: the open analysis, the
// wallet, the dialogs and the flows' messages. The view makes it reactive.
import type { ConfirmationState } from './confirmation';
import type { RechargeState } from './recharge';
import type { CouponRecord, PredictionRecord } from './wallet';

export type { PayState } from './confirmation';
export type DialogKind = 'gold' | 'channel';

export interface CommerceState extends ConfirmationState, RechargeState {
  detail: PredictionRecord | null;
  balance: number | string | null;
  coupons: CouponRecord[];
  couponListShown: boolean;
  dialogKind: DialogKind | null;
  busy: boolean;
  actionError: string;
  actionMessage: string;
}

export function createCommerceState(): CommerceState {
  return {
    detail: null,
    balance: null,
    coupons: [],
    couponListShown: false,
    dialogKind: null,
    busy: false,
    actionError: '',
    actionMessage: '',
    rechargeOpen: false,
    rechargeAmount: 10,
    rechargeBusy: false,
    rechargeMessage: '',
    payState: 'idle',
    payText: '',
  };
}
