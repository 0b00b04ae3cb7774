// Run in the widget's page by the test hook: everything the page holds that
// a script could read, as one text — the document, the values of its fields,
// the globals, both storages and the names of any IndexedDB databases.
const seen = new WeakSet();
const parts = [document.documentElement.outerHTML];
for (const field of document.querySelectorAll('input, textarea')) parts.push(field.value);
function walk(value, depth) {
  if (value === null || value === undefined) return;
  if (typeof value === 'string') { parts.push(value); return; }
  if (typeof value !== 'object' && typeof value !== 'function') { parts.push(String(value)); return; }
  if (depth > 4 || seen.has(value) || value instanceof Node) return;
  seen.add(value);
  for (const key of Object.getOwnPropertyNames(value)) {
    let inner;
    try { inner = value[key]; } catch { continue; }
    parts.push(key);
    walk(inner, depth + 1);
  }
}
for (const key of Object.getOwnPropertyNames(window)) {
  let value;
  try { value = window[key]; } catch { continue; }
  parts.push(key);
  if (typeof value !== 'function') walk(value, 0);
}
for (const storage of [localStorage, sessionStorage]) {
  for (let i = 0; i < storage.length; i++) parts.push(storage.key(i), storage.getItem(storage.key(i)));
}
const databases = indexedDB.databases ? await indexedDB.databases() : [];
for (const db of databases) parts.push(db.name);
return { text: parts.join('\n'), globals: Object.getOwnPropertyNames(window).length, databases: databases.length,
  storage: localStorage.length + sessionStorage.length };
