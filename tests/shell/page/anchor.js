// Run in the widget's page by the test hook: the corner the panels grow from.
return document.documentElement.getAttribute('data-widget-anchor');
