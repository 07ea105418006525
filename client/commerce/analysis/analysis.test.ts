import { describe, expect, it, vi } from 'vitest';

vi.mock('../../core/session', () => ({ getAccessToken: async () => null }));

import * as a from './analysis';
import type { PredictionRecord } from '../wallet';

const rec = (over: Partial<PredictionRecord>): PredictionRecord => ({ id: 'p', ...over });

describe('author', () => {
  it.each([
    [{ authorId: '7000000000000000901', authorNickname: 'Bob' }, '平台分析师', '平'],
    [{ authorId: '12', authorNickname: 'Bob' }, 'Bob', 'B'],
    [{ authorNickname: '' }, '分析师', '分'],
    [{ authorNickname: '  老王 ' }, '  老王 ', '老'],
    [{ authorNickname: '😀Z' }, '😀Z', '😀'],
  ])('%o → %s / %s', (over, name, initial) => {
    expect(a.authorName(rec(over))).toBe(name);
    expect(a.avatarInitial(rec(over))).toBe(initial);
  });

  it.each([
    ['https://cdn.example/a.png', null],
    ['http://127.0.0.1:8787/a.png', null],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['blob:app://localhost/1234', 'blob:app://localhost/1234'],
    ['javascript:alert(1)', null],
    ['', null],
  ])('avatar %s → %s', (src, out) => {
    expect(a.avatarSrc(rec({ authorAvatar: src }))).toBe(out);
  });

  it.each([
    [{ certLevel: 'GOLD' }, true],
    [{ certLevel: 'NONE' }, false],
    [{ certLevel: '' }, false],
    [{}, false],
  ])('certified %o → %s', (over, out) => {
    expect(a.isCertified(rec(over))).toBe(out);
  });

  it.each([
    [6250, '命中率 63%'],
    [5549, '命中率 55%'],
    [10000, '命中率 100%'],
    [undefined, ''],
    [Number.NaN, ''],
  ])('hit rate %s → %s', (bps, out) => {
    expect(a.hitRateText(rec({ authorWinRateBps: bps }))).toBe(out);
  });
});

describe('tags and highlight', () => {
  it('drops low-confidence and empty tags, keeps at most three, colours by scope', () => {
    const chips = a.authorTags(
      rec({
        authorTags: [
          { tagLabel: 'low', confidence: 49, scope: 'PERFORMANCE' },
          { tagLabel: '  ', tagCode: 'CODE1', scope: 'prediction_type' },
          { tagCode: '  ' },
          { tagLabel: '稳', confidence: 50, scope: 'PLAYSTYLE' },
          { tagLabel: '本地', scope: 'somewhere' },
          { tagLabel: '第四', scope: 'ACTIVITY' },
        ],
      }),
    );
    // a tagLabel of blanks is still the label (tagCode is not consulted); trimmed it is empty and skipped
    expect(chips).toEqual([
      { label: '稳', cls: 'tag-style' },
      { label: '本地', cls: 'tag-default' },
      { label: '第四', cls: 'tag-active' },
    ]);
  });

  it.each([
    ['PREDICTION_TYPE', 'tag-market'],
    ['performance', 'tag-perf'],
    ['LOCALE', 'tag-locale'],
    [undefined, 'tag-default'],
  ])('scope %s → %s', (scope, cls) => {
    expect(a.authorTags(rec({ authorTags: [{ tagCode: 'X', scope }] }))).toEqual([{ label: 'X', cls }]);
  });

  it.each([
    [{ settled: 10, won: 7, kind: 'LEAGUE', leagueName: '英超', streak: 3 }, '英超 10场7中 70% · 连红3'],
    [{ settled: 10, won: 7, kind: 'LEAGUE', leagueName: '英超', streak: 1 }, '英超 10场7中 70%'],
    [{ settled: 10, won: 7, kind: 'RECENT', leagueName: '英超', streak: 2 }, '10场7中 70% · 连红2'],
    [{ settled: 3 }, '3场0中 0%'],
    [{ settled: 3, won: 2 }, '3场2中 67%'],
    [{ settled: 0, won: 0 }, ''],
    [null, ''],
  ])('highlight %o → %s', (h, out) => {
    expect(a.authorHighlight(rec({ authorHighlight: h }))).toBe(out);
  });
});

describe('market, fixture, outcome', () => {
  it.each([
    ['win_draw_win', '胜平负'],
    [' ASIAN_HANDICAP ', '让球'],
    ['OVER_UNDER', '大小球'],
    ['CORNERS', '角球'],
    ['BOTH_TEAMS_TO_SCORE', '双方进球'],
    ['CARDS', '红黄牌'],
    ['HALF_RESULT', '半场结果'],
    ['FIRST_HALF_HANDICAP', '让球'],
    ['HT_TOTAL', '大小球'],
    ['TEAM_CORNER_RACE', '角球'],
    ['YELLOW_CARD_COUNT', '红黄牌'],
    ['BOTH_HALVES', '双方进球'],
    ['Exact Score', 'Exact Score'],
    ['', ''],
    [undefined, ''],
  ])('market %s → %s', (type, out) => {
    expect(a.marketTypeLabel(type)).toBe(out);
  });

  it.each([
    [
      { homeTeamName: 'A', homeTeamNameI18n: '甲', awayTeamName: 'B', leagueName: 'L', leagueNameI18n: '联' },
      '甲 vs B · 联',
    ],
    [{ awayTeamNameI18n: '乙', leagueName: 'L' }, '— vs 乙 · L'],
    [{}, '— vs — · '],
  ])('fixture %o → %s', (over, out) => {
    expect(a.fixtureText(rec(over))).toBe(out);
  });

  it.each([
    ['WON', '判对'],
    ['LOST', '未判对'],
    ['VOID', '走盘'],
    ['HALF_WON', '半赢'],
    ['HALF_LOST', '半输'],
    ['PENDING', ''],
    [undefined, ''],
  ])('outcome %s → %s', (o, out) => {
    expect(a.outcomeLabel(o)).toBe(out);
  });
});

describe('price and availability', () => {
  it.each([
    [0, '免费', true, '免费'],
    [1990, '19.9 金币', true, '金币购买 · 19.9 金币'],
    [undefined, '价格待刷新', false, '价格待刷新'],
    [-100, '价格待刷新', false, '价格待刷新'],
  ])('price %s', (cents, text, valid, gold) => {
    const p = rec({ priceCents: cents });
    expect(a.priceText(p)).toBe(text);
    expect(a.hasValidPrice(p)).toBe(valid);
    if (cents !== 0) expect(a.goldButtonText(p)).toBe(gold);
  });

  it.each([
    [{ soldOut: true }, '已售罄'],
    [{ salesClosed: true }, '已开赛 · 已停售'],
  ])('unavailable %o → %s', (over, out) => {
    expect(a.unavailableText(rec(over))).toBe(out);
  });

  it('coupon texts', () => {
    expect(a.couponButtonText(2)).toBe(' 用券解锁（2） ');
    expect(a.couponText({ templateName: '', remainingQuantity: 3 })).toBe('免费解锁券 ×3');
    expect(a.couponText({ templateName: '新人券', remainingQuantity: 1 })).toBe('新人券 ×1');
  });
});
