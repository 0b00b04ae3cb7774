// Run in the widget's page by the test hook: the field that has the keyboard
// focus ("text" or "password", "none" for anything else) and whether the page
// itself has it, with nothing busy that would disable the field.
const field = document.activeElement;
const kind = field instanceof HTMLInputElement && !field.disabled ? field.type : 'none';
return `${kind} ${document.hasFocus() ? 'focused' : 'unfocused'} ${field instanceof HTMLInputElement ? field.value.length : 0}`;
