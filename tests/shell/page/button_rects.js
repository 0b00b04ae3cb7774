// Run in the widget's page by the test hook: every button on show, by its
// accessible name, with its centre in the window's pixels.
return [...document.querySelectorAll('button')].map((b) => {
  const r = b.getBoundingClientRect();
  return { label: b.getAttribute('aria-label') ?? b.textContent.trim(), x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), w: r.width };
}).filter((b) => b.w > 0);
