#!/usr/bin/env node
// The file server an agent host offers on its tailnet address, serving one
// real folder over HTTPS (plain HTTP without --cert):
//   GET  /ping                 200 "ok"
//   GET  /manifest?path=DIR    {entries: [{rel, abs, is_dir}], truncated, unreadable}
//   GET  /download?path=FILE   the file's bytes, streamed from disk; HEAD too;
//                              a "Range: bytes=A-B" (one range, A- and -N
//                              forms) gets 206 with Content-Range, an
//                              unsatisfiable one 416
//   POST /upload?dir=DIR       body = the file's bytes, X-Filename = its name
//                              (URI-encoded); 413 above the upload limit
// Every path must lie inside --root (after resolving "." and ".." and
// symbolic links): 400 for a malformed one, 403 outside, 404 missing.
// Prints {"port": N} on its first line of standard output once it listens.
//
// Options: --root DIR (required), --cert PEM --key PEM, --host ADDR
// (127.0.0.1), --port N (0: a free one), --max-upload BYTES (2 GiB),
// --max-entries N (manifest entries before "truncated", 100000),
// --throttle BYTES_PER_SECOND (downloads; 0: none), --extra-entry REL=ABS
// (adds a raw entry to every manifest: a hostile host, for the client's tests),
// --download-fault MODE (every /download misbehaves, for the client's tests:
// "chunked" sends no length, "stall=N" stops after N body bytes and keeps the
// connection open, "huge-header" adds a 70 KiB header, "redirect=BASE" first
// answers 302 to BASE + the same /download, BASE empty for a relative one),
// --upload-gate FILE (the n-th upload waits until FILE holds a number of at
// least n: a test sees each upload in turn),
// --exit-with-stdin 1 (ends when standard input closes: its starter is gone).
'use strict';

const fs = require('fs');
const fsp = fs.promises;
const http = require('http');
const https = require('https');
const path = require('path');

function parseArgs(argv) {
  const o = {
    host: '127.0.0.1',
    port: 0,
    maxUpload: 2 * 1024 * 1024 * 1024,
    maxEntries: 100000,
    throttle: 0,
    extra: [],
    redirects: new Map(),
    fault: '',
    uploadGate: '',
  };
  for (let i = 0; i < argv.length; i += 2) {
    const k = argv[i];
    const v = argv[i + 1];
    if (v === undefined) throw new Error('missing value for ' + k);
    if (k === '--root') o.root = v;
    else if (k === '--cert') o.cert = v;
    else if (k === '--key') o.key = v;
    else if (k === '--host') o.host = v;
    else if (k === '--port') o.port = Number(v);
    else if (k === '--max-upload') o.maxUpload = Number(v);
    else if (k === '--max-entries') o.maxEntries = Number(v);
    else if (k === '--throttle') o.throttle = Number(v);
    else if (k === '--exit-with-stdin') o.exitWithStdin = v === '1';
    else if (k === '--download-fault') o.fault = v;
    else if (k === '--hits') o.hits = v;
    else if (k === '--upload-gate') o.uploadGate = v;
    else if (k === '--redirect') {
      const eq = v.indexOf('=');
      o.redirects.set(v.slice(0, eq), v.slice(eq + 1));
    }
    else if (k === '--extra-entry') {
      const eq = v.indexOf('=');
      o.extra.push({ rel: v.slice(0, eq), abs: v.slice(eq + 1), is_dir: false });
    } else throw new Error('unknown option ' + k);
  }
  if (!o.root) throw new Error('--root is required');
  return o;
}

const opts = parseArgs(process.argv.slice(2));
const root = fs.realpathSync(opts.root);

class HttpFailure extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

// The real path of an existing entry inside the root.
async function resolveInside(p) {
  if (typeof p !== 'string' || p === '' || p.includes('\0')) throw new HttpFailure(400, 'bad path');
  let real;
  try {
    real = await fsp.realpath(path.resolve(root, p));
  } catch (e) {
    throw new HttpFailure(e.code === 'ENOENT' ? 404 : 403, 'not found');
  }
  if (real !== root && !real.startsWith(root + path.sep)) throw new HttpFailure(403, 'outside the shared folder');
  return real;
}

function send(res, status, body, type) {
  const data = Buffer.from(body);
  res.writeHead(status, { 'Content-Type': type || 'text/plain; charset=utf-8', 'Content-Length': data.length });
  res.end(data);
}

async function manifest(dir) {
  const entries = [];
  let truncated = false;
  let unreadable = 0;
  const walk = async (abs, rel) => {
    let items;
    try {
      items = await fsp.readdir(abs, { withFileTypes: true });
    } catch {
      unreadable += 1;
      return;
    }
    items.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const item of items) {
      if (entries.length >= opts.maxEntries) {
        truncated = true;
        return;
      }
      const childAbs = path.join(abs, item.name);
      const childRel = rel ? rel + '/' + item.name : item.name;
      if (item.isDirectory()) {
        entries.push({ rel: childRel, abs: childAbs, is_dir: true });
        await walk(childAbs, childRel);
      } else if (item.isFile()) {
        try {
          await fsp.access(childAbs, fs.constants.R_OK);
          entries.push({ rel: childRel, abs: childAbs, is_dir: false });
        } catch {
          unreadable += 1;
        }
      }
    }
  };
  await walk(dir, '');
  for (const e of opts.extra) entries.push(e);
  return { entries, truncated, unreadable };
}

function throttled(stream, res) {
  // Paces the body at opts.throttle bytes per second, in 64 KiB pieces.
  const step = 64 * 1024;
  const delay = Math.max(1, Math.round((step / opts.throttle) * 1000));
  stream.pause();
  let buffered = Buffer.alloc(0);
  let ended = false;
  const tick = () => {
    if (res.destroyed) return stream.destroy();
    if (buffered.length === 0) {
      if (ended) return res.end();
      stream.resume();
      return;
    }
    const piece = buffered.subarray(0, step);
    buffered = buffered.subarray(piece.length);
    res.write(piece);
    setTimeout(tick, delay);
  };
  stream.on('data', (chunk) => {
    stream.pause();
    buffered = Buffer.concat([buffered, chunk]);
    tick();
  });
  stream.on('end', () => {
    ended = true;
    if (buffered.length === 0) res.end();
  });
  stream.resume();
}

// The one byte range of a "bytes=" header as [first, last], null for none
// (or a form this server does not serve: it then sends the whole file), or
// 'unsatisfiable'.
function byteRange(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/.exec((header || '').trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let first;
  let last;
  if (m[1] === '') {
    const suffix = Number(m[2]);
    if (suffix === 0) return 'unsatisfiable';
    first = Math.max(0, size - suffix);
    last = size - 1;
  } else {
    first = Number(m[1]);
    last = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  }
  if (first >= size || first > last) return 'unsatisfiable';
  return [first, last];
}

const mediaTypes = { '.mp4': 'video/mp4', '.webm': 'video/webm', '.png': 'image/png', '.wav': 'audio/wav' };

async function download(req, res, file, url) {
  const st = await fsp.stat(file);
  if (!st.isFile()) throw new HttpFailure(400, 'not a file');
  const fault = opts.fault;
  if (fault.startsWith('redirect=') && url.searchParams.get('hop') !== '1') {
    const location = fault.slice('redirect='.length) + '/download?path=' + encodeURIComponent(url.searchParams.get('path')) + '&hop=1';
    res.writeHead(302, { Location: location, 'Content-Length': 0 });
    return res.end();
  }
  const type = mediaTypes[path.extname(file).toLowerCase()] || 'application/octet-stream';
  const range = byteRange(req.headers.range, st.size);
  if (range === 'unsatisfiable') {
    res.writeHead(416, { 'Content-Range': 'bytes */' + st.size, 'Content-Length': 0 });
    return res.end();
  }
  const [first, last] = range || [0, st.size - 1];
  const headers = { 'Content-Type': type, 'Accept-Ranges': 'bytes' };
  if (fault !== 'chunked') headers['Content-Length'] = st.size === 0 ? 0 : last - first + 1;
  if (range) headers['Content-Range'] = 'bytes ' + first + '-' + last + '/' + st.size;
  if (fault === 'huge-header') headers['X-Padding'] = 'p'.repeat(70 * 1024);
  res.writeHead(range ? 206 : 200, headers);
  if (req.method === 'HEAD' || st.size === 0) return res.end();
  if (fault.startsWith('stall=')) {
    const n = Number(fault.slice('stall='.length));
    const stream = fs.createReadStream(file, { start: first, end: Math.min(last, first + Math.max(0, n - 1)) });
    stream.on('data', (chunk) => res.write(chunk));
    return;
  }
  const stream = fs.createReadStream(file, { highWaterMark: 256 * 1024, start: first, end: last });
  stream.on('error', () => res.destroy());
  res.on('close', () => stream.destroy());
  if (opts.throttle > 0) throttled(stream, res);
  else stream.pipe(res);
}

function safeName(raw) {
  let name;
  try {
    name = decodeURIComponent(raw || '');
  } catch {
    return null;
  }
  if (!name || name === '.' || name === '..' || /[/\\\0]/.test(name)) return null;
  return name;
}

let uploadsSeen = 0;

async function waitForUploadGate(n) {
  for (;;) {
    let opened = 0;
    try {
      opened = Number(fs.readFileSync(opts.uploadGate, 'utf8').trim()) || 0;
    } catch (e) {
      opened = 0;
    }
    if (opened >= n) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function upload(req, res, dir) {
  if (opts.uploadGate) await waitForUploadGate(++uploadsSeen);
  const st = await fsp.stat(dir);
  if (!st.isDirectory()) throw new HttpFailure(400, 'not a folder');
  const name = safeName(req.headers['x-filename']);
  if (!name) throw new HttpFailure(400, 'bad file name');
  const declared = req.headers['content-length'];
  if (declared !== undefined && Number(declared) > opts.maxUpload) throw new HttpFailure(413, 'too large');
  const target = path.join(dir, name);
  const temp = path.join(dir, '.' + name + '.' + process.pid + '.' + Date.now() + '.part');
  const out = fs.createWriteStream(temp, { flags: 'wx' });
  let received = 0;
  let failed = null;
  await new Promise((resolve) => {
    req.on('data', (chunk) => {
      received += chunk.length;
      if (received > opts.maxUpload && !failed) {
        failed = new HttpFailure(413, 'too large');
        req.unpipe(out);
        out.end();
        resolve();
      }
    });
    req.on('aborted', () => {
      failed = failed || new HttpFailure(400, 'aborted');
      resolve();
    });
    out.on('finish', resolve);
    out.on('error', () => {
      failed = failed || new HttpFailure(500, 'write failed');
      resolve();
    });
    req.pipe(out);
  });
  if (failed) {
    await fsp.rm(temp, { force: true });
    throw failed;
  }
  await fsp.rename(temp, target);
  send(res, 200, JSON.stringify({ ok: true, name, size: received }), 'application/json');
}

async function handle(req, res) {
  const url = new URL(req.url, 'http://host');
  if (opts.hits) {
    const credentials = ['cookie', 'authorization'].filter((h) => req.headers[h] !== undefined).join('+') || '-';
    fs.appendFileSync(opts.hits, [req.method, req.url, req.headers.range || '-', credentials].join(' ') + '\n');
  }
  if (req.method === 'GET' && opts.redirects.has(url.pathname)) {
    res.writeHead(302, { Location: opts.redirects.get(url.pathname), 'Content-Length': 0 });
    return res.end();
  }
  if (req.method === 'GET' && url.pathname === '/ping') return send(res, 200, 'ok');
  if (req.method === 'GET' && url.pathname === '/manifest') {
    const dir = await resolveInside(url.searchParams.get('path'));
    if (!(await fsp.stat(dir)).isDirectory()) throw new HttpFailure(400, 'not a folder');
    return send(res, 200, JSON.stringify(await manifest(dir)), 'application/json');
  }
  if ((req.method === 'GET' || req.method === 'HEAD') && url.pathname === '/download') {
    return download(req, res, await resolveInside(url.searchParams.get('path')), url);
  }
  if (req.method === 'POST' && url.pathname === '/upload') {
    return upload(req, res, await resolveInside(url.searchParams.get('dir')));
  }
  throw new HttpFailure(404, 'no such endpoint');
}

const onRequest = (req, res) => {
  handle(req, res).catch((e) => {
    const status = e instanceof HttpFailure ? e.status : 500;
    if (!res.headersSent) send(res, status, e.message);
    else res.destroy();
    req.resume();
  });
};

const server = opts.cert
  ? https.createServer({ cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) }, onRequest)
  : http.createServer(onRequest);
server.requestTimeout = 0;
server.listen(opts.port, opts.host, () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
if (opts.exitWithStdin) {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
}
