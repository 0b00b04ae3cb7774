// A stand-in for the Velaro usage endpoint on loopback HTTPS, for end-to-end
// runs: keys starting with "sk-good" get a good answer with a week of daily
// costs, every other key is refused as invalid. With HOLD_FILE, every usage
// request that arrives while that file exists is held 10 s before its answer
// (and "held" is printed), like a service that has stopped answering.
//   node fake_service.mjs PORT CERT KEY [HOLD_FILE]
import { createServer } from 'node:https';
import { existsSync, readFileSync } from 'node:fs';

const [port, cert, key, holdFile] = process.argv.slice(2);
const HOLD_MS = 10000;

function shanghaiDate(daysAgo) {
  const t = new Date(Date.now() + 8 * 3600 * 1000 - daysAgo * 86400 * 1000);
  return t.toISOString().slice(0, 10);
}

const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (request, response) => {
  const url = new URL(request.url, 'https://127.0.0.1');
  const auth = request.headers.authorization ?? '';
  process.stdout.write(`${request.method} ${url.pathname}${url.search}\n`);
  if (url.pathname !== '/v1/usage') {
    response.writeHead(404, { 'content-type': 'application/json' }).end('{"code":"NOT_FOUND"}');
    return;
  }
  if (!auth.startsWith('Bearer sk-good')) {
    response.writeHead(401, { 'content-type': 'application/json' }).end('{"code":"INVALID_API_KEY"}');
    return;
  }
  if (holdFile && existsSync(holdFile)) {
    process.stdout.write('held\n');
    setTimeout(() => answer(response), HOLD_MS);
    return;
  }
  answer(response);
});

function answer(response) {
  const daily = Array.from({ length: 7 }, (_, i) => ({ date: shanghaiDate(i), actual_cost: 1.25 + i * 0.5, requests: 40 + i }));
  const body = {
    mode: 'unrestricted',
    balance: 128.64,
    usage: { today: { actual_cost: 1.25, requests: 40 } },
    daily_usage: daily,
  };
  response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(body));
}

server.listen(Number(port), '127.0.0.1', () => process.stdout.write('ready\n'));
