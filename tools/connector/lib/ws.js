'use strict';
// A small WebSocket client (RFC 6455): text frames, ping/pong, close. Frames
// from the client are masked; a frame over 1 MB closes the link.
const crypto = require('crypto');
const net = require('net');
const tls = require('tls');
const { EventEmitter } = require('events');

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const MAX_FRAME = 1024 * 1024;

class WebSocketLink extends EventEmitter {
  constructor(url) {
    super();
    this.url = new URL(url);
    this.open = false;
    this.closed = false;
    this.buffer = Buffer.alloc(0);
    this.key = crypto.randomBytes(16).toString('base64');
    const secure = this.url.protocol === 'wss:';
    if (!secure && this.url.protocol !== 'ws:') throw new Error(`not a WebSocket URL: ${url}`);
    const port = Number(this.url.port) || (secure ? 443 : 80);
    const host = this.url.hostname.replace(/^\[|\]$/g, '');
    this.socket = secure
      ? tls.connect({ host, port, servername: host }, () => this.handshake())
      : net.connect({ host, port }, () => this.handshake());
    this.socket.setTimeout(30000, () => this.socket.destroy(new Error('timed out')));
    this.socket.on('data', (chunk) => this.onData(chunk));
    this.socket.on('error', (error) => this.emit('error', error));
    this.socket.on('close', () => this.finish());
  }

  handshake() {
    const target = `${this.url.pathname || '/'}${this.url.search || ''}`;
    this.socket.write(
      `GET ${target} HTTP/1.1\r\nHost: ${this.url.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        `Sec-WebSocket-Key: ${this.key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
    );
  }

  onData(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    if (!this.open) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) {
        if (this.buffer.length > 16384) this.socket.destroy(new Error('handshake too long'));
        return;
      }
      const head = this.buffer.subarray(0, end).toString('latin1');
      this.buffer = this.buffer.subarray(end + 4);
      const accept = crypto.createHash('sha1').update(this.key + GUID).digest('base64');
      if (!/^HTTP\/1\.1 101/.test(head) || !head.toLowerCase().includes(`sec-websocket-accept: ${accept.toLowerCase()}`)) {
        this.socket.destroy(new Error('the server refused the WebSocket'));
        return;
      }
      this.open = true;
      this.socket.setTimeout(0);
      this.emit('open');
    }
    this.readFrames();
  }

  readFrames() {
    for (;;) {
      if (this.buffer.length < 2) return;
      const opcode = this.buffer[0] & 0x0f;
      let length = this.buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return;
        length = Number(this.buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (length > MAX_FRAME) {
        this.close();
        return;
      }
      if (this.buffer.length < offset + length) return;
      const payload = this.buffer.subarray(offset, offset + length);
      this.buffer = this.buffer.subarray(offset + length);
      if (opcode === 0x1) this.emit('message', payload.toString('utf8'));
      else if (opcode === 0x9) this.sendFrame(0xa, payload);
      else if (opcode === 0x8) this.close();
    }
  }

  sendFrame(opcode, payload) {
    if (!this.open || this.closed) return;
    const mask = crypto.randomBytes(4);
    let header;
    if (payload.length < 126) {
      header = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
    } else if (payload.length < 65536) {
      header = Buffer.alloc(4);
      header[0] = 0x80 | opcode;
      header[1] = 0x80 | 126;
      header.writeUInt16BE(payload.length, 2);
    } else {
      header = Buffer.alloc(10);
      header[0] = 0x80 | opcode;
      header[1] = 0x80 | 127;
      header.writeBigUInt64BE(BigInt(payload.length), 2);
    }
    const masked = Buffer.alloc(payload.length);
    for (let i = 0; i < payload.length; i++) masked[i] = payload[i] ^ mask[i % 4];
    this.socket.write(Buffer.concat([header, mask, masked]));
  }

  send(text) {
    this.sendFrame(0x1, Buffer.from(text, 'utf8'));
  }

  close() {
    if (this.closed) return;
    this.sendFrame(0x8, Buffer.alloc(0));
    this.socket.end();
    this.finish();
  }

  finish() {
    if (this.closed) return;
    this.closed = true;
    this.open = false;
    this.emit('close');
  }
}

module.exports = { WebSocketLink };
