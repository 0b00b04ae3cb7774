// Run in the widget's page by the test hook: what the page shows (the key
// manager, the card, the card closing, the orb, the orb armed by a click that
// will open the card, ...), whether it has come to rest (no animation or
// transition that ends is still running), and the clicks its window has
// handled since the first ask (each counted once every handler of the page
// has run: at the window, last on the way back up).
if (!window.__e2eView) {
  window.__e2eView = () => {
    const root = document.getElementById('root');
    const view = root.querySelector('.key-manager-card')
      ? 'key-manager'
      : root.querySelector('.quota-card--collapsing')
        ? 'collapsing'
        : root.querySelector('.quota-card')
          ? 'card'
          : root.querySelector('.quota-orb--armed')
            ? 'orb-armed'
            : root.querySelector('.quota-orb')
              ? 'orb'
              : root.querySelector('.black-hole')
                ? 'black-hole'
                : root.querySelector('.loading-card')
                  ? 'loading'
                  : 'nothing';
    const moving = document
      .getAnimations()
      .some((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime !== Infinity);
    return `${view} ${moving ? 'moving' : 'settled'}`;
  };
  window.__e2eClicks = 0;
  window.addEventListener('click', () => (window.__e2eClicks += 1));
}
return `${window.__e2eView()} clicks=${window.__e2eClicks}`;
