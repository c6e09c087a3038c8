// TLS WebSocket echo server on the npm package ws, an independent peer for the client tests.
// Usage: node ws_echo_server.js <cert.pem> <key.pem>; prints "PORT <n>", ends when stdin closes.
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

const [certFile, keyFile] = process.argv.slice(2);
const server = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) });

// A client that sends "X-Refuse: <status>" is refused with that HTTP status.
const wss = new WebSocketServer({
  server,
  verifyClient: (info, done) => {
    const refuse = info.req.headers['x-refuse'];
    if (refuse) done(false, Number(refuse));
    else done(true);
  },
});

wss.on('connection', (socket, request) => {
  // The first message tells the client what the upgrade request carried.
  socket.send(JSON.stringify({ url: request.url, headers: request.headers }));
  socket.on('message', (data, isBinary) => {
    if (!isBinary && data.toString() === 'close') {
      socket.close(4000, 'bye');
      return;
    }
    socket.send(data, { binary: isBinary });
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
