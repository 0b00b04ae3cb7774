// A stand-in for the Velaro usage endpoint on loopback HTTPS.
//   node fake_service.mjs PORT CERT KEY [--demo] [HOLD_FILE]
// PORT 0 takes a port the system gives; the "ready PORT" line names the port
// it listens on, once it does.
// For the end-to-end runs: keys starting with "sk-good" get a good answer with
// a week of daily costs, every other key is refused as invalid. A test may set
// the balance and the daily cost with PUT /test/figures {"balance":4,"dailyCost":1}
// (a week of that cost) or {"balance":4,"dailyCosts":[0.3,1.2,...]} (one cost a
// day, today first), for every key or, with "key":"sk-good-2", for that one,
// and refuse keys it took before, as the site refuses a key deleted there, with
// PUT /test/revoked ["sk-good-1"] (the keys refused from then on).
// With HOLD_FILE, every usage request that arrives while that file exists is
// held 10 s before its answer (and "held" is printed), like a service that
// has stopped answering.
// With --demo (scripts/run.sh --demo) any key is good and the figures move
// slowly, as a real account's would: the balance falls and today's cost and
// requests rise a little every minute, over a month of daily costs.
import { createServer } from 'node:https';
import { existsSync, readFileSync } from 'node:fs';

const [port, cert, key, ...options] = process.argv.slice(2);
const demo = options.includes('--demo');
const holdFile = options.find((option) => option !== '--demo');
const HOLD_MS = 10000;
const started = Date.now();
// Set by PUT /test/figures; until then the fixed figures (or the demo's).
let figures = null;
const figuresOfKey = new Map();
let revoked = new Set();

function shanghaiDate(daysAgo) {
  const t = new Date(Date.now() + 8 * 3600 * 1000 - daysAgo * 86400 * 1000);
  return t.toISOString().slice(0, 10);
}

const cents = (value) => Math.round(value * 100) / 100;

function fixedAnswer() {
  const daily = Array.from({ length: 7 }, (_, i) => ({ date: shanghaiDate(i), actual_cost: 1.25 + i * 0.5, requests: 40 + i }));
  return { balance: 128.64, today: { actual_cost: 1.25, requests: 40 }, daily };
}

function setAnswer({ balance, dailyCost, dailyCosts }) {
  const costs = dailyCosts ?? Array.from({ length: 7 }, () => dailyCost);
  const daily = costs.map((cost, i) => ({ date: shanghaiDate(i), actual_cost: cost, requests: 10 }));
  return { balance, today: { actual_cost: costs[0], requests: 10 }, daily };
}

// A month of days that cost between $2 and $4 (the same every run), today's
// part growing with the minutes since the start, the balance falling as much.
function demoAnswer() {
  const minutes = (Date.now() - started) / 60000;
  const todayCost = cents(0.84 + minutes * 0.03);
  const todayRequests = 57 + Math.floor(minutes * 2);
  const daily = Array.from({ length: 31 }, (_, i) =>
    i === 0
      ? { date: shanghaiDate(0), actual_cost: todayCost, requests: todayRequests }
      : { date: shanghaiDate(i), actual_cost: cents(2 + ((i * 37) % 21) / 10), requests: 120 + ((i * 53) % 90) },
  );
  return { balance: cents(Math.max(0, 86.42 - minutes * 0.03)), today: { actual_cost: todayCost, requests: todayRequests }, daily };
}

function readBody(request) {
  return new Promise((resolve) => {
    let text = '';
    request.on('data', (chunk) => (text += chunk));
    request.on('end', () => resolve(text));
  });
}

const json = (response, status, value) =>
  response.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(value));

const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, async (request, response) => {
  const url = new URL(request.url, 'https://127.0.0.1');
  const auth = request.headers.authorization ?? '';
  process.stdout.write(`${request.method} ${url.pathname}${url.search}\n`);
  if (url.pathname === '/test/figures' && request.method === 'PUT') {
    const asked = JSON.parse(await readBody(request));
    const set = {
      balance: Number(asked.balance),
      dailyCost: Number(asked.dailyCost),
      dailyCosts: Array.isArray(asked.dailyCosts) ? asked.dailyCosts.map(Number) : undefined,
    };
    if (typeof asked.key === 'string') figuresOfKey.set(asked.key, set);
    else figures = set;
    json(response, 200, set);
    return;
  }
  if (url.pathname === '/test/revoked' && request.method === 'PUT') {
    revoked = new Set(JSON.parse(await readBody(request)));
    json(response, 200, [...revoked]);
    return;
  }
  if (url.pathname !== '/v1/usage') {
    json(response, 404, { code: 'NOT_FOUND' });
    return;
  }
  const good = demo ? /^Bearer \S/.test(auth) : auth.startsWith('Bearer sk-good');
  if (!good || revoked.has(auth.slice('Bearer '.length))) {
    json(response, 401, { code: 'INVALID_API_KEY' });
    return;
  }
  if (holdFile && existsSync(holdFile)) {
    process.stdout.write('held\n');
    setTimeout(() => answerUsage(response, auth), HOLD_MS);
    return;
  }
  answerUsage(response, auth);
});

function answerUsage(response, auth) {
  const own = figuresOfKey.get(auth.slice('Bearer '.length)) ?? figures;
  const answer = own ? setAnswer(own) : demo ? demoAnswer() : fixedAnswer();
  json(response, 200, {
    mode: 'unrestricted',
    balance: answer.balance,
    usage: { today: answer.today },
    daily_usage: answer.daily,
  });
}

server.listen(Number(port), '127.0.0.1', () => process.stdout.write(`ready ${server.address().port}\n`));
