'use strict';
// Where the connector keeps its state: the identity token, the pid file,
// the registered agents and the log, in a folder only this user can open.
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

function homeDir() {
  return process.env.NOLU_CONNECTOR_HOME || path.join(os.homedir(), '.nolu-connector');
}

function ensureHome() {
  const dir = homeDir();
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dir, 0o700);
  return dir;
}

function file(name) {
  return path.join(homeDir(), name);
}

// Writes a private file whole (a new file renamed over the old one).
function writePrivate(name, text) {
  ensureHome();
  const target = file(name);
  const temp = `${target}.${process.pid}.${crypto.randomBytes(4).toString('hex')}`;
  const fd = fs.openSync(temp, 'wx', 0o600);
  try {
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temp, target);
}

// A fresh token for this run: proves to clients that the program on the
// ports is this connector (see identity in server.js).
function newToken() {
  const token = crypto.randomBytes(32).toString('hex');
  writePrivate('auth-token', `${token}\n`);
  return token;
}

function readJson(name, fallback) {
  try {
    return JSON.parse(fs.readFileSync(file(name), 'utf8'));
  } catch (_) {
    return fallback;
  }
}

function ports() {
  const port = (name, fallback) => {
    const value = Number.parseInt(process.env[name] || '', 10);
    return value > 0 && value < 65536 ? value : fallback;
  };
  return {
    health: port('NOLU_CONNECTOR_HEALTH_PORT', 19579),
    api: port('NOLU_CONNECTOR_API_PORT', 19580),
  };
}

module.exports = { homeDir, ensureHome, file, writePrivate, newToken, readJson, ports };
