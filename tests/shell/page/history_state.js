// Run in the widget's page by the test hook: the history view's bars (each
// one's share of the chart's height and its accessible text) and the key
// manager's balance lines, as they stand.
const chart = document.querySelector('.history-bars');
const bars = [...document.querySelectorAll('.history-bar')].map((bar) => {
  const fill = bar.querySelector('.history-bar__fill');
  const whole = chart ? chart.getBoundingClientRect().height : 0;
  return { label: bar.getAttribute('aria-label'), share: whole > 0 ? fill.getBoundingClientRect().height / whole : 0 };
});
const balances = [...document.querySelectorAll('.key-profile-select__balance')].map((line) => line.textContent.trim());
return { bars, balances };
