#!/usr/bin/env node
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const home = require('../lib/home');
const { Connector, spawnDetached, VERSION } = require('../lib/server');

function runningPid() {
  try {
    const pid = Number.parseInt(fs.readFileSync(home.file('connector.pid'), 'utf8'), 10);
    if (pid > 0) {
      process.kill(pid, 0);
      return pid;
    }
  } catch (_) {
    // none
  }
  return 0;
}

function healthAnswers() {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port: home.ports().health, path: '/healthz', timeout: 1000 }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(false));
  });
}

async function serve() {
  const connector = new Connector();
  await connector.listen();
  const stop = () => connector.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

async function main() {
  const command = process.argv[2] || '';
  if (command === '--version' || command === 'version' || command === '-v') {
    console.log(VERSION);
    return;
  }
  if (command === 'serve') return serve();
  if (command === 'start') {
    // A stand-in of a connector whose start stays in the foreground.
    if (process.env.NOLU_CONNECTOR_FOREGROUND_START === '1') return serve();
    if (runningPid() && (await healthAnswers())) {
      console.log('nolu-connector is already running');
      return;
    }
    home.ensureHome();
    const child = spawnDetached(process.execPath, [path.join(__dirname, 'nolu-connector.js'), 'serve'], home.file('connector.log'));
    console.log(`nolu-connector ${VERSION} started (pid ${child.pid})`);
    return;
  }
  if (command === 'stop') {
    const pid = runningPid();
    if (pid) process.kill(pid, 'SIGTERM');
    return;
  }
  console.error('usage: nolu-connector start|serve|stop|--version');
  process.exitCode = 2;
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
