'use strict';
// The connector's two loopback servers: health, and the agent API.
const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const home = require('./home');
const clients = require('./clients');
const { WebSocketLink } = require('./ws');

const PACKAGE = require('../package.json');
const VERSION = PACKAGE.version;
const MAX_BODY = 1024 * 1024;

function versionAtLeast(version, wanted) {
  const a = version.split(/[.-]/).map((n) => Number.parseInt(n, 10) || 0);
  const b = wanted.split('.').map((n) => Number.parseInt(n, 10) || 0);
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return true;
}

// Connectors from this version on take a relay switch request and answer
// 409 when they hold no credential for the agent yet.
const RELAY_SWITCH_VERSION = '3.16.0';

function releaseAtLeast(version, wanted) {
  const [core, pre] = version.split('-', 2);
  const a = core.split('.').map((n) => Number.parseInt(n, 10) || 0);
  const b = wanted.split('.').map((n) => Number.parseInt(n, 10) || 0);
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return pre === undefined;
}

function send(res, status, body) {
  if (status === 204) {
    res.writeHead(204);
    res.end();
    return;
  }
  const text = JSON.stringify(body === undefined ? {} : body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      if (!text) return resolve({});
      try {
        resolve(JSON.parse(text));
      } catch (_) {
        reject(new Error('the body is not JSON'));
      }
    });
    req.on('error', reject);
  });
}

function registryBase() {
  let base = process.env.NPM_CONFIG_REGISTRY || process.env.npm_config_registry || '';
  if (!base) {
    try {
      base = childProcess.execFileSync('npm', ['config', 'get', 'registry'], { encoding: 'utf8', timeout: 5000 }).trim();
    } catch (_) {
      base = '';
    }
  }
  return base.replace(/\/+$/, '');
}

function fetchJson(url) {
  return new Promise((resolve) => {
    const lib = url.startsWith('https:') ? require('https') : http;
    const req = lib.get(url, { timeout: 8000 }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        try {
          resolve(res.statusCode === 200 ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : null);
        } catch (_) {
          resolve(null);
        }
      });
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(null));
  });
}

class Agent {
  constructor(record, log) {
    this.record = record;
    this.log = log;
    this.link = null;
    this.linked = false;
    this.busy = false;
    this.started = false;
    this.lastReplyMs = null;
    this.connect();
  }

  get name() {
    return this.record.name;
  }

  connect() {
    this.stop();
    this.started = true;
    let link;
    try {
      link = new WebSocketLink(this.record.ws_url);
    } catch (error) {
      this.log(`agent ${this.name}: ${error.message}`);
      return;
    }
    this.link = link;
    link.on('open', () => {
      link.send(JSON.stringify({ type: 'auth', agent_id: this.record.agent_id, api_key: this.record.api_key }));
    });
    link.on('message', (text) => this.onFrame(link, text));
    link.on('error', (error) => this.log(`agent ${this.name}: ${error.message}`));
    link.on('close', () => {
      if (this.link !== link) return;
      this.linked = false;
      // Back again a moment later, as a real client reconnects.
      this.retry = setTimeout(() => this.connect(), 2000);
    });
  }

  onFrame(link, text) {
    let frame;
    try {
      frame = JSON.parse(text);
    } catch (_) {
      return;
    }
    if (frame.type === 'auth_ok') {
      this.linked = true;
      return;
    }
    if (frame.type !== 'message' || typeof frame.content !== 'string') return;
    this.busy = true;
    const started = Date.now();
    const answer = `${this.name} (${this.record.client_type}) here. You said: ${frame.content}`;
    link.send(JSON.stringify({ type: 'reply', session_id: frame.session_id, reply_to: frame.msg_id, content: answer }));
    this.lastReplyMs = Date.now() - started;
    this.busy = false;
  }

  stop() {
    if (this.retry) clearTimeout(this.retry);
    this.retry = null;
    const link = this.link;
    this.link = null;
    this.linked = false;
    if (link) link.close();
  }

  health() {
    return {
      name: this.name,
      clientType: this.record.client_type,
      adapterType: 'acp',
      alive: this.linked,
      busy: this.busy,
      pool: { ready: this.linked ? 1 : 0, total: 1 },
    };
  }

  probe(fresh) {
    const command = clients.commandOf(this.record.client_type) || this.record.client_type;
    const where = clients.locate(command);
    const status = !where ? 'error' : this.linked ? 'healthy' : 'degraded';
    const out = {
      agent_name: this.name,
      client_type: this.record.client_type,
      adapter_type: 'acp',
      status,
      ok: status === 'healthy',
      cached: !fresh,
      probed_at: Date.now(),
      duration_ms: 1,
      cli: { command, installed: Boolean(where), path: where || '', version: where ? '1.0.0' : '' },
      process: { started: this.started, alive: this.linked, busy: this.busy },
    };
    if (fresh) {
      out.conversation = this.lastReplyMs === null
        ? { attempted: true, ok: this.linked }
        : { attempted: true, ok: this.linked, latency_ms: this.lastReplyMs };
    }
    return out;
  }
}

class Connector {
  constructor() {
    this.startedAt = Date.now();
    this.ports = home.ports();
    home.ensureHome();
    this.logFile = home.file('connector.log');
    this.token = home.newToken();
    this.agents = new Map();
    for (const record of home.readJson('agents.json', [])) {
      if (record && typeof record.name === 'string') this.agents.set(record.name, new Agent(record, (l) => this.log(l)));
    }
    this.upgrading = false;
    // Relay per agent name: { credential, model } while relayed. Kept in
    // memory only: the virtual key is a secret and never written.
    this.relay = new Map();
    // The last credential per name, so that a switch-on after a switch-off
    // needs no new one.
    this.heldCredentials = new Map();
    this.relaySwitch = releaseAtLeast(VERSION, RELAY_SWITCH_VERSION);
  }

  log(line) {
    try {
      fs.appendFileSync(this.logFile, `${new Date().toISOString()} ${line}\n`, { mode: 0o600 });
    } catch (_) {
      // nowhere to write: go on
    }
  }

  saveAgents() {
    home.writePrivate('agents.json', JSON.stringify([...this.agents.values()].map((a) => a.record)));
  }

  listen() {
    this.healthServer = http.createServer((req, res) => this.onHealth(req, res));
    this.apiServer = http.createServer((req, res) => {
      this.onApi(req, res).catch((error) => send(res, 500, { error: error.message }));
    });
    return Promise.all([
      listenWithRetry(this.healthServer, this.ports.health),
      listenWithRetry(this.apiServer, this.ports.api),
    ]).then(() => {
      home.writePrivate('connector.pid', `${process.pid}\n`);
      this.log(`nolu-connector ${VERSION} listening on ${this.ports.health} and ${this.ports.api}`);
    });
  }

  close() {
    for (const agent of this.agents.values()) agent.stop();
    return Promise.all([closeServer(this.healthServer), closeServer(this.apiServer)]);
  }

  onHealth(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method !== 'GET' || url.pathname !== '/healthz') return send(res, 404, { error: 'not found' });
    send(res, 200, {
      status: 'ok',
      version: VERSION,
      uptime: Math.floor((Date.now() - this.startedAt) / 1000),
      pid: process.pid,
      agents: [...this.agents.values()].map((a) => a.health()),
    });
  }

  async onApi(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const segments = url.pathname.split('/').filter(Boolean).map((s) => decodeURIComponent(s));
    if (segments[0] !== 'api') return send(res, 404, { error: 'not found' });
    const route = segments.slice(1);
    const method = req.method;

    if (method === 'GET' && route.length === 1 && route[0] === 'identity') {
      const challenge = url.searchParams.get('challenge') || '';
      if (!/^[0-9a-f]{16,128}$/.test(challenge)) return send(res, 400, { error: 'bad challenge' });
      const proof = crypto.createHmac('sha256', this.token).update(`nolu-connector-identity:${challenge}`).digest('hex');
      return send(res, 200, { proof });
    }
    if (method === 'GET' && route.length === 1 && route[0] === 'probe') {
      const fresh = url.searchParams.get('fresh') === 'true';
      const probed = [...this.agents.values()].map((a) => a.probe(fresh));
      const count = (s) => probed.filter((p) => p.status === s).length;
      return send(res, 200, {
        agents: probed,
        installed_clients: clients.installedClients(),
        total: probed.length,
        healthy: count('healthy'),
        degraded: count('degraded'),
        unavailable: probed.length - count('healthy') - count('degraded'),
        probed_at: Date.now(),
        duration_ms: 1,
      });
    }
    if (route[0] === 'agents') return this.onAgents(method, route.slice(1), req, res);
    if (route[0] === 'proxy') return this.onProxy(method, route.slice(1), req, res);
    if (method === 'POST' && route.length === 1 && route[0] === 'install') {
      const body = await readBody(req);
      if (typeof body.agentType !== 'string' || !clients.installClient(body.agentType)) {
        return send(res, 400, { error: { code: 4001 } });
      }
      return send(res, 200, { ok: true });
    }
    if (route.length === 1 && route[0] === 'upgrade') return this.onUpgrade(method, res);
    return send(res, 404, { error: 'not found' });
  }

  async onAgents(method, rest, req, res) {
    if (rest.length === 0 && method === 'GET') {
      return send(res, 200, [...this.agents.values()].map((a) => ({
        name: a.name,
        agentId: a.record.agent_id,
        clientType: a.record.client_type,
      })));
    }
    if (rest.length === 0 && method === 'POST') {
      const body = await readBody(req);
      const name = typeof body.name === 'string' ? body.name.trim() : '';
      if (!name || name === '.' || name === '..') return send(res, 400, { error: 'a name is required' });
      for (const key of ['ws_url', 'agent_id', 'api_key', 'client_type']) {
        if (typeof body[key] !== 'string' || !body[key]) return send(res, 400, { error: `${key} is required` });
      }
      if (this.agents.has(name)) return send(res, 409, { error: `an agent named ${name} exists` });
      const record = { name, ws_url: body.ws_url, agent_id: body.agent_id, api_key: body.api_key, client_type: body.client_type };
      this.agents.set(name, new Agent(record, (l) => this.log(l)));
      this.saveAgents();
      return send(res, 201, { name });
    }
    const agent = rest.length >= 1 ? this.agents.get(rest[0]) : undefined;
    if (rest.length === 1 && method === 'DELETE') {
      if (!agent) return send(res, 404, { error: 'no such agent' });
      agent.stop();
      this.agents.delete(rest[0]);
      this.relay.delete(rest[0]);
      this.heldCredentials.delete(rest[0]);
      this.saveAgents();
      return send(res, 204);
    }
    if (rest.length === 2 && rest[1] === 'restart' && method === 'POST') {
      if (!agent) return send(res, 404, { error: 'no such agent' });
      agent.connect();
      return send(res, 200, { ok: true });
    }
    return send(res, 404, { error: 'not found' });
  }

  // The relay of agents' model calls through the AI gateway: the names
  // relayed, the switch (newer connectors) and the credential write.
  async onProxy(method, rest, req, res) {
    if (rest.length === 0 && method === 'GET') return send(res, 200, { relayAgents: [...this.relay.keys()] });
    if (rest.length !== 3 || rest[0] !== 'agents' || method !== 'PUT') return send(res, 404, { error: 'not found' });
    const name = rest[1];
    const agent = this.agents.get(name);
    if (rest[2] === 'enabled') {
      const body = await readBody(req);
      if (typeof body.enabled !== 'boolean') return send(res, 400, { code: 'BAD_REQUEST', error: 'enabled is required' });
      if (!body.enabled) {
        if (!agent) return send(res, 404, { code: 'AGENT_NOT_FOUND', error: `no agent named ${name}` });
        this.relay.delete(name);
        this.log(`relay off for ${name}`);
        return send(res, 200, { ok: true, busy: agent.busy });
      }
      if (!this.relaySwitch) return send(res, 404, { error: 'not found' });
      if (!agent) return send(res, 404, { code: 'AGENT_NOT_FOUND', error: `no agent named ${name}` });
      const held = this.relay.get(name) || this.heldCredentials.get(name);
      if (!held) return send(res, 409, { code: 'RELAY_KEY_REQUIRED', error: 'no relay credential for this agent' });
      this.relay.set(name, { credential: held.credential, model: typeof body.model === 'string' ? body.model : held.model });
      this.log(`relay on for ${name}`);
      return send(res, 200, { ok: true, busy: agent.busy });
    }
    if (rest[2] === 'relay-credential') {
      const body = await readBody(req);
      if (!agent) return send(res, 404, { code: 'AGENT_NOT_FOUND', error: `no agent named ${name}` });
      if (body.agent_id !== agent.record.agent_id) return send(res, 400, { error: 'agent_id does not match the agent' });
      for (const key of ['virtual_key', 'anthropic_base_url', 'openai_base_url']) {
        if (typeof body[key] !== 'string' || !body[key]) return send(res, 400, { error: `${key} is required` });
      }
      const credential = {
        virtual_key: body.virtual_key,
        anthropic_base_url: body.anthropic_base_url,
        openai_base_url: body.openai_base_url,
      };
      const entry = { credential, model: typeof body.model === 'string' ? body.model : '' };
      this.relay.set(name, entry);
      this.heldCredentials.set(name, entry);
      this.log(`relay credential set for ${name}`);
      return send(res, 200, { ok: true, busy: agent.busy });
    }
    return send(res, 404, { error: 'not found' });
  }

  async latestVersion() {
    const base = registryBase();
    if (!/^https?:\/\//.test(base)) return null;
    const doc = await fetchJson(`${base}/nolu-connector/latest`);
    return doc && typeof doc.version === 'string' ? doc.version : null;
  }

  async onUpgrade(method, res) {
    const latest = await this.latestVersion();
    if (method === 'GET') {
      const available = Boolean(latest) && latest !== VERSION && versionAtLeast(latest, VERSION);
      return send(res, 200, available ? { available: true, release: { version: latest } } : { available: false });
    }
    if (method !== 'POST') return send(res, 404, { error: 'not found' });
    if (!latest || !/^\d+\.\d+\.\d+$/.test(latest)) return send(res, 503, { error: 'no release to upgrade to' });
    if (this.upgrading) return send(res, 200, { queued: true, version: latest });
    this.upgrading = true;
    send(res, 200, { queued: true, version: latest });
    this.upgradeTo(latest);
    return undefined;
  }

  // Installs the release, then hands the ports to it: this process closes
  // its servers, starts the new program detached and leaves.
  upgradeTo(version) {
    this.log(`upgrading to ${version}`);
    const npm = childProcess.spawn('npm', ['install', '-g', `nolu-connector@${version}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let errors = '';
    npm.stderr.on('data', (c) => {
      if (errors.length < 65536) errors += c;
    });
    npm.on('error', (error) => {
      this.log(`upgrade failed: ${error.message}`);
      this.upgrading = false;
    });
    npm.on('exit', (code) => {
      if (code !== 0) {
        this.log(`upgrade failed (${code}): ${errors.trim().split('\n').pop() || ''}`);
        this.upgrading = false;
        return;
      }
      this.close().then(() => {
        const program = clients.locate('nolu-connector') || process.argv[1];
        const child = spawnDetached(program, ['serve'], this.logFile);
        this.log(`handed over to pid ${child.pid}`);
        process.exit(0);
      });
    });
  }
}

function listenWithRetry(server, port, deadline = Date.now() + 10000) {
  return new Promise((resolve, reject) => {
    const attempt = () => {
      server.once('error', (error) => {
        if (error.code === 'EADDRINUSE' && Date.now() < deadline) setTimeout(attempt, 200);
        else reject(error);
      });
      server.listen(port, '127.0.0.1', () => resolve());
    };
    attempt();
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    if (!server) return resolve();
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

function spawnDetached(program, args, logFile) {
  const out = fs.openSync(logFile, 'a', 0o600);
  const child = childProcess.spawn(program, args, { detached: true, stdio: ['ignore', out, out], env: process.env });
  child.unref();
  fs.closeSync(out);
  return child;
}

module.exports = { Connector, spawnDetached, VERSION, versionAtLeast };
