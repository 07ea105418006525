// Service codes the commerce flows answer differently from a plain failure.
// Any other code shows the service's own message.
export const CODE = {
  /** Free unlock of an analysis that has a price. */
  paidContent: 103022,
  /** Sales of the analysis have stopped (either of two codes). */
  salesClosed: 103023,
  /** The analysis is unlocked for this user already. */
  alreadyUnlocked: 103029,
  /** The card payment's analysis is already paid for. */
  alreadyPaid: 104026,
  orderSalesClosed: 104027,
  /** The card payment is not confirmed by the channel yet: ask again later. */
  payNotConfirmed: 104029,
  /** Too little gold for the purchase (either of two codes). */
  lowBalance: 106002,
  lowBalanceForPrice: 106010,
  /** The recharge is not captured by the channel yet. */
  rechargeNotCaptured: 106602,
} as const;
