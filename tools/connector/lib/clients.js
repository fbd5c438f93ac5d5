'use strict';
// The agent clients the connector knows, and where their programs are.
const fs = require('fs');
const path = require('path');
const { homeDir } = require('./home');

const CLIENTS = [
  ['openclaw', 'openclaw'],
  ['claude', 'claude'],
  ['codex', 'codex'],
  ['gemini', 'gemini'],
  ['qwen', 'qwen'],
  ['pi', 'pi'],
  ['hermes', 'hermes'],
  ['gantrel', 'gantrel'],
  ['pellisk', 'pellisk'],
  ['opencode', 'opencode'],
  ['kiro', 'kiro-cli'],
  ['copilot', 'gh'],
  ['agy', 'agy'],
  ['kimi', 'kimi'],
];

function binDir() {
  return path.join(homeDir(), 'bin');
}

function commandOf(type) {
  const row = CLIENTS.find(([id]) => id === type);
  return row ? row[1] : null;
}

// The program's path on PATH (or in the connector's own bin folder).
function locate(command) {
  const dirs = [binDir(), ...(process.env.PATH || '').split(path.delimiter)].filter(Boolean);
  for (const dir of dirs) {
    const candidate = path.join(dir, command);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch (_) {
      // not here
    }
  }
  return null;
}

function installedClients() {
  return CLIENTS.map(([type, command]) => {
    const where = locate(command);
    return where ? { client_type: type, command, installed: true, path: where } : { client_type: type, command, installed: false };
  });
}

// A stand-in program for the client, in the connector's own bin folder.
function installClient(type) {
  const command = commandOf(type);
  if (!command) return false;
  fs.mkdirSync(binDir(), { recursive: true, mode: 0o700 });
  const target = path.join(binDir(), command);
  fs.writeFileSync(target, `#!/bin/sh\necho "${command} 1.0.0 (stand-in)"\n`, { mode: 0o755 });
  fs.chmodSync(target, 0o755);
  return true;
}

module.exports = { CLIENTS, commandOf, locate, installedClients, installClient };
