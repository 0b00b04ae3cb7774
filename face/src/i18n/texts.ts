// Every text the page shows, by language and key.
import type { Language } from '../models';

export interface StatusText {
  title: string;
  detail: string;
}

export interface CardTexts {
  balanceTitle: string;
  /** The same without a unit: none is known before the profile's first reading. */
  balanceTitleNoUnit: string;
  todayUsage: string;
  monthUsage: string;
  last7Days: string;
  /** How long the balance lasts: {days} is a whole count above 1 or "999+". */
  runwayDays: string;
  runwayOneDay: string;
  runwayUnderADay: string;
  dataSynced: string;
  dataStale: string;
  controls: string;
  keepExpandedOff: string;
  keepExpandedOn: string;
  pinOff: string;
  pinOn: string;
  openSite: string;
  mainSite: string;
  direct: string;
  refresh: string;
  reconnect: string;
  /** The toggle that opens the spending history, and takes the card back from it (pressed while open). */
  history: string;
  errors: Record<string, StatusText>;
}

export interface HistoryTexts {
  title: string;
  /** The chart as a whole, for assistive technology. */
  chart: string;
  costLegend: string;
  balanceLegend: string;
  topUpLegend: string;
  /** A bar: {date} as the card writes dates, {cost} as it writes amounts. */
  day: string;
  balance: string;
  topUp: string;
  empty: string;
}

export interface KeyManagerTexts {
  title: string;
  saved: string;
  add: string;
  rebind: string;
  rename: string;
  back: string;
  close: string;
  current: string;
  verified: string;
  neverVerified: string;
  name: string;
  namePlaceholder: string;
  apiKey: string;
  apiKeyPlaceholder: string;
  addAndUse: string;
  verifyAndSave: string;
  saveName: string;
  secure: string;
  rebindSafe: string;
  currentKeyAvailable: string;
  empty: string;
  switchTo: string;
  menu: string;
  delete: string;
  confirmDelete: string;
  /** How old a profile's last known balance is. */
  justNow: string;
  minutesAgo: string;
  hoursAgo: string;
  daysAgo: string;
}

export interface SingleTexts {
  genericFailure: string;
  loading: string;
  loadingBalance: string;
  profileTooltip: string;
  profileLabel: string;
  releaseLabel: string;
  releaseTokens: [string, string, string, string];
  today: string;
  missingAmount: string;
  busy: string;
  credentialStoreUnavailable: string;
  retry: string;
}

export interface TextTable {
  card: CardTexts;
  keyManager: KeyManagerTexts;
  history: HistoryTexts;
  single: SingleTexts;
}

const zh: TextTable = {
  card: {
    balanceTitle: '可用余额 · {unit}',
    balanceTitleNoUnit: '可用余额',
    todayUsage: '今日消费 {cost} · {requests} 次请求',
    monthUsage: '本月消费 · 截至 {date}',
    last7Days: '近 7 日 {cost}',
    runwayDays: '按近 7 日用量约可用 {days} 天',
    runwayOneDay: '按近 7 日用量约可用 1 天',
    runwayUnderADay: '按近 7 日用量可用不足 1 天',
    dataSynced: '数据已同步',
    dataStale: '数据已过期',
    controls: '悬浮窗控制',
    keepExpandedOff: '关闭保持展开',
    keepExpandedOn: '保持展开',
    pinOff: '取消置顶',
    pinOn: '保持置顶',
    openSite: '打开 Velaro 主站',
    mainSite: '主站',
    direct: '直达',
    refresh: '刷新',
    reconnect: '重新连接',
    history: '消费记录',
    errors: {
      ok: { title: '连接正常', detail: '余额数据已同步。' },
      stale: { title: '数据已过期', detail: '暂时无法刷新，请检查网络后重试。' },
      unavailable: { title: '暂时无法读取', detail: '网络或站点暂时不可用，将自动重试。' },
      invalid_key: { title: 'API Key 无效', detail: '请检查 Key 是否完整，或在主站重新创建后再连接。' },
      access_denied: { title: '当前 IP 不在 Key 白名单', detail: '请在主站调整 Key 的 IP 限制后重试。' },
      key_disabled: { title: 'API Key 已停用', detail: '请在主站启用或重新创建 API Key。' },
      format_changed: { title: '站点响应格式已变化', detail: '为避免显示错误金额，当前数据已停止更新。' },
      not_connected: { title: '尚未连接', detail: '请输入 Velaro API Key。' },
    },
  },
  keyManager: {
    title: 'API Keys',
    saved: '{count} 个已安全保存',
    add: '添加 API Key',
    rebind: '重新绑定',
    rename: '重命名',
    back: '返回',
    close: '返回余额',
    current: '当前使用',
    verified: '已验证',
    neverVerified: '等待验证',
    name: '名称',
    namePlaceholder: '例如：主账号',
    apiKey: 'API Key',
    apiKeyPlaceholder: '输入完整 API Key',
    addAndUse: '验证并添加',
    verifyAndSave: '验证并保存',
    saveName: '保存名称',
    secure: '完整 Key 仅保存在系统凭据库',
    rebindSafe: '验证或保存失败都不会覆盖原 Key',
    currentKeyAvailable: '当前 Key 仍然可用',
    empty: '还没有保存的 API Key',
    switchTo: '切换到 {name}',
    menu: '管理 {name}',
    delete: '删除',
    confirmDelete: '确定删除\u201c{name}\u201d吗？此操作会同时删除系统凭据。',
    justNow: '刚刚',
    minutesAgo: '{count} 分钟前',
    hoursAgo: '{count} 小时前',
    daysAgo: '{count} 天前',
  },
  history: {
    title: '近 30 日消费',
    chart: '近 30 日每日消费与余额',
    costLegend: '消费',
    balanceLegend: '余额',
    topUpLegend: '充值',
    day: '{date} · 消费 {cost}',
    balance: '余额 {balance}',
    topUp: '充值',
    empty: '暂无历史记录',
  },
  single: {
    genericFailure: '操作未完成，请稍后重试。',
    loading: '正在加载',
    loadingBalance: '正在读取余额',
    profileTooltip: '管理 API Keys',
    profileLabel: '管理 API Keys，当前 {name}',
    releaseLabel: '余额解压动画',
    releaseTokens: ['余额', '今日', '本月', '近 7 日'],
    today: '今日',
    missingAmount: '--',
    busy: '\u2026',
    credentialStoreUnavailable: '系统凭据存储不可用，解锁后将自动重试。',
    retry: '重试',
  },
};

const en: TextTable = {
  card: {
    balanceTitle: 'Available balance · {unit}',
    balanceTitleNoUnit: 'Available balance',
    todayUsage: 'Today {cost} · {requests} requests',
    monthUsage: 'This month · through {date}',
    last7Days: 'Last 7 days {cost}',
    runwayDays: '≈ {days} days at the 7-day pace',
    runwayOneDay: '≈ 1 day at the 7-day pace',
    runwayUnderADay: '< 1 day at the 7-day pace',
    dataSynced: 'Data synced',
    dataStale: 'Data stale',
    controls: 'Widget controls',
    keepExpandedOff: 'Disable persistent expansion',
    keepExpandedOn: 'Keep expanded',
    pinOff: 'Disable always on top',
    pinOn: 'Keep always on top',
    openSite: 'Open Velaro main site',
    mainSite: 'Site',
    direct: 'Open',
    refresh: 'Refresh',
    reconnect: 'Reconnect',
    history: 'Spending history',
    errors: {
      ok: { title: 'Connected', detail: 'Balance data is synced.' },
      stale: { title: 'Data expired', detail: 'Refresh is unavailable. Check your network and retry.' },
      unavailable: {
        title: 'Temporarily unavailable',
        detail: 'The network or site is unavailable. Retrying automatically.',
      },
      invalid_key: { title: 'Invalid API Key', detail: 'Check the complete Key or create a new one on the main site.' },
      access_denied: {
        title: 'Current IP is not allowed',
        detail: "Update this Key's IP restrictions on the main site.",
      },
      key_disabled: { title: 'API Key disabled', detail: 'Enable or recreate the API Key on the main site.' },
      format_changed: {
        title: 'Site response changed',
        detail: 'Updates stopped to avoid displaying an incorrect amount.',
      },
      not_connected: { title: 'Not connected', detail: 'Enter a Velaro API Key.' },
    },
  },
  keyManager: {
    title: 'API Keys',
    saved: '{count} securely saved',
    add: 'Add API Key',
    rebind: 'Rebind Key',
    rename: 'Rename',
    back: 'Back',
    close: 'Back to balance',
    current: 'Active',
    verified: 'Verified',
    neverVerified: 'Not verified',
    name: 'Name',
    namePlaceholder: 'e.g. Primary',
    apiKey: 'API Key',
    apiKeyPlaceholder: 'Enter the complete API Key',
    addAndUse: 'Verify and add',
    verifyAndSave: 'Verify and save',
    saveName: 'Save name',
    secure: 'Complete Keys are stored only in system credentials',
    rebindSafe: 'The current Key stays intact if verification or saving fails',
    currentKeyAvailable: 'The current Key remains active',
    empty: 'No API Keys saved yet',
    switchTo: 'Switch to {name}',
    menu: 'Manage {name}',
    delete: 'Delete',
    confirmDelete: 'Delete \u201c{name}\u201d and its system credential?',
    justNow: 'just now',
    minutesAgo: '{count} min ago',
    hoursAgo: '{count} h ago',
    daysAgo: '{count} d ago',
  },
  history: {
    title: 'Last 30 days',
    chart: 'Daily cost and balance, last 30 days',
    costLegend: 'Cost',
    balanceLegend: 'Balance',
    topUpLegend: 'Top-up',
    day: '{date} · cost {cost}',
    balance: 'balance {balance}',
    topUp: 'top-up',
    empty: 'No history yet',
  },
  single: {
    genericFailure: 'The operation could not be completed.',
    loading: 'Loading',
    loadingBalance: 'Loading balance',
    profileTooltip: 'Manage API Keys',
    profileLabel: 'Manage API Keys, active {name}',
    releaseLabel: 'Balance release animation',
    releaseTokens: ['Balance', 'Today', 'Month', '7 days'],
    today: 'today',
    missingAmount: '--',
    busy: '\u2026',
    credentialStoreUnavailable: 'System credential storage is unavailable. It will retry after it is unlocked.',
    retry: 'Retry',
  },
};

export const TEXTS: Readonly<Record<Language, TextTable>> = { 'zh-CN': zh, en };

export function textsFor(language: Language): TextTable {
  return TEXTS[language];
}

/** The status title and detail; a status the tables do not know reads like "unavailable". */
export function statusText(language: Language, status: string): StatusText {
  const errors = TEXTS[language].card.errors;
  return errors[status] ?? errors.unavailable!;
}

/** "Available balance · EUR"; without a unit (`''`), "Available balance". */
export function balanceTitle(language: Language, unit: string): string {
  const card = TEXTS[language].card;
  return unit === '' ? card.balanceTitleNoUnit : fill(card.balanceTitle, { unit });
}

/** Fills {placeholders}; a placeholder without a value is left as written. */
export function fill(template: string, values: Record<string, string | number>): string {
  return template.replace(/\{(\w+)\}/g, (whole, key: string) =>
    Object.prototype.hasOwnProperty.call(values, key) ? String(values[key]) : whole,
  );
}
